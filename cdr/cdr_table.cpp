/*
 * Instantiates the table template once and holds CcdrTable's out-of-line destructor.
 */
#include "cdr/cdr_table.h"

template class CTable<CcdrRecord, CTableFile>;

CcdrTable::~CcdrTable() {}
