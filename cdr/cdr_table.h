// CcdrTable: a call-record file as a table: the table template over the call-record class and
// the record library's table file. The rows are the 121-column text rows of CcdrRecord; the
// table is filtered by a query over any columns and sorted by any column through the record's
// filter and sort columns.
#pragma once

#include "cdr/cdr_record.h"
#include "cdr/export.h"
#include "framework/table.h"
#include "platform/gridmoor/table_file.h"

// The template's instance is compiled once, in Tessmark, with its type information exported.
extern template class TESSMARK_API CTable<CcdrRecord, CTableFile>;

class TESSMARK_API CcdrTable : public CTable<CcdrRecord, CTableFile> {
  public:
    CcdrTable() {}
    ~CcdrTable() override;
};
