// CcisRecord: the record class of subscriber text reports. A report (CP1251 text) is turned into
// a unl file before it is loaded: its data lines (those beginning with '|') get the report's date
// as their first field and the subscriber of the section they stand in as their second and third
// ("<number>|0|").
#pragma once

#include "platform/gridmoor/unl_record.h"
#include "unload/export.h"

class DRAVOLIN_API CcisRecord : public CunlRecord {
  public:
    CcisRecord() {}
    ~CcisRecord() override;

    // Slot 39: writes the unl file of the report file (its name with the extension ".unl"),
    // created anew before the report is read, so a report without data lines gives an empty
    // file. The unl file's name (in the record's row buffer); the given name when the report
    // cannot be opened or is empty.
    //
    // A line "y/m/d" sets the date ("%04d-%02d-%02d"; "Дата" and blanks while no date with three
    // positive numbers is known); a line with the key "Абонент \"А\":" sets the subscriber; a
    // line with "Набор:" clears it. A data line gets the date put before it, the subscriber
    // inserted as field 1 when there is one, and the blanks from position 19 up to field 4
    // removed.
    const char* PreConvert(const char* file) override;
};
