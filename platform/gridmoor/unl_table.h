// CunlTable: a table of unl text rows, the template over CunlRecord and CTableFile.
#pragma once

#include "framework/table.h"
#include "platform/gridmoor/export.h"
#include "platform/gridmoor/table_file.h"
#include "platform/gridmoor/unl_record.h"

// The template's instance is compiled once, here, with its type information exported.
extern template class CTable<CunlRecord, CTableFile>;

class GRIDMOOR_API CunlTable : public CTable<CunlRecord, CTableFile> {
  public:
    CunlTable() {}
    ~CunlTable() override;
};
