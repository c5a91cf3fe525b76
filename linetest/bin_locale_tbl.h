// CBinLocaleTbl: the record library's table of module locales ("ModLocale.unl" in
// "rtdb\config\alarm"): unl rows "VirtTG|Locale|Proto|ModSi|Node|TrCount|Weight|", looked up by
// the integer value of one column.
//
// Its reading and its lookup belong to the subscriber lookup, which this build does not do yet:
// both members log one line to the line-test log and return VELMORA_NOT_AVAILABLE.
#pragma once

#include "linetest/export.h"
#include "platform/gridmoor/unl_table.h"
#include "platform/vantilo/sstring.h"

class VELMORA_API CBinLocaleTbl : public CunlTable {
  public:
    CBinLocaleTbl() {}
    ~CBinLocaleTbl() override;

    // Reads the unl file path (rows of at most maxRow characters), failures logged to log.
    int Read(const char* path, const char* log, int maxRow);
    // row := the first row whose column `column` has the integer value key.
    int RowByIntKey(int key, int column, CSString& row);

    CSString m_strName;  // the table's own name text, quoted by the lookup's messages
};
