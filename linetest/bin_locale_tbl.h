// CBinLocaleTbl: the record library's table of module locales ("ModLocale.unl" in
// "rtdb\config\alarm"): unl rows "VirtTG|Locale|Proto|ModSi|Node|TrCount|Weight|", looked up by
// the integer value of one column.
#pragma once

#include "linetest/export.h"
#include "platform/gridmoor/unl_table.h"
#include "platform/vantilo/sstring.h"

class VELMORA_API CBinLocaleTbl : public CunlTable {
  public:
    CBinLocaleTbl() {}
    ~CBinLocaleTbl() override;

    // Reads the unl file path, which becomes the table's name; failures are logged to log. The
    // rows read (0 for an empty file), or negative: -6 a null path, -9 a row longer than maxRow
    // characters (no row is then kept: a cut row would give wrong fields), or the table's
    // reading result (a file that does not open).
    int Read(const char* path, const char* log, int maxRow);
    // row := the first row whose field `column` is the decimal integer key. The row's index, or
    // -7 when no row has it (row then emptied).
    int RowByIntKey(int key, int column, CSString& row);

    CSString m_strName;  // the table's own name text, quoted by the lookup's messages
};
