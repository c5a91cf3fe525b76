// CTabIVC: an IVC file as a table (the table template over the IVC record and the record
// library's table file), with calculations on whole files: Counter1 turned from seconds into whole
// minutes, the sum of Counter1, and the sum or difference of two files matched by national number.
#pragma once

#include <cstdint>

#include "framework/table.h"
#include "platform/gridmoor/table_file.h"
#include "platform/vantilo/sstring.h"
#include "unload/export.h"
#include "unload/ivc_record.h"

// The template's instance is compiled once, in Dravolin, with its type information exported.
extern template class DRAVOLIN_API CTable<CIVCRecord, CTableFile>;

class DRAVOLIN_API CTabIVC : public CTable<CIVCRecord, CTableFile> {
  public:
    CIVCRecord m_Converter;  // turns text rows into records

    using CTable<CIVCRecord, CTableFile>::SetColNames;

    CTabIVC() {}
    ~CTabIVC() override;

    // Slot 110: nothing: the columns are fixed.
    void SetColNames() override {}

    // The record of a text row "Type|National Number|Counter1|Counter2|..." into rec (see
    // CIVCRecord). 0; negative when the row is refused (logged; rec is left as it was, so the
    // caller writes nothing for that row).
    int Unl2Ivc(const char* unl, tagIVCrec& rec);
    // Opens file into table with a frame of 40000 rows. table's row count; 0 for an empty file;
    // negative when the file cannot be read, when a read fails or when its last record is cut
    // short (-3; the open result or the read stop).
    int Load(CTable<CIVCRecord, CTableFile>& table, const char* file);
    // Writes every row to output with Counter1 turned from seconds into minutes: 1 for 0 to 60
    // seconds, else the seconds / 60 rounded up. 0; -2 when output cannot be created or written;
    // -9 when output is this table's file.
    int CalcMin(const char* output);
    // The 64-bit sum of Counter1 over all rows; result gets it in decimal.
    uint64_t CalcSummaryMeters(CSString& result);
    // For each row of this table: when its national number is in the file other, the other
    // file's row with Counter1 := this row's Counter1 minus (subtract) or plus the other's;
    // otherwise this row unchanged (an empty other file matches nothing). Written to output. A
    // difference below 0 is written as 0, a sum beyond 13 digits as 9999999999999 (both logged).
    // 0; the load's negative result when other cannot be read; the sort's negative result when
    // it cannot be sorted; -2 when output cannot be created or written; -9 when output is this
    // table's file or other (nothing is written but in the -2 case).
    int CalcDifference(const char* other, const char* output, bool subtract);
    // CalcDifference (other, output, false).
    int CalcSumm(const char* other, const char* output);
    // Slot 181: the row count.
    virtual int GetDocSize();
};
