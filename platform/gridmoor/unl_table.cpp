/*
 * Compiles the text-row table template once, for other units to link against.
 */
#include "platform/gridmoor/unl_table.h"

template class CTable<CunlRecord, CTableFile>;

CunlTable::~CunlTable() {}
