// CTabMeters: an exchange meters file as a table (the table template over the meters record and
// the record library's table file), converted into the billing centre's IVC file.
//
// Configuration files, under the working folder: "rtdb\config\fakens.unl" (lines "%d %d"; the
// first number is a subscriber left out of the IVC file) and "rtdb\config\MetersFields.unl" (a
// unl table whose given column holds the meter column numbers that go into the IVC file).
#pragma once

#include "framework/table.h"
#include "framework/vector.h"
#include "platform/gridmoor/table_file.h"
#include "platform/vantilo/sstring.h"
#include "unload/export.h"
#include "unload/meters_record.h"

// One line of the fake-numbers list; only the first number is compared.
struct TagFaken {
    int nFirst;
    int nSecond;
};

// The template's instance is compiled once, in Dravolin, with its type information exported.
extern template class DRAVOLIN_API CTable<CMetersRecord, CTableFile>;

class DRAVOLIN_API CTabMeters : public CTable<CMetersRecord, CTableFile> {
  public:
    CSString m_strAreaCode;       // "Area Code" of "AMA Manager"
    CSString m_strType;           // "Type" of "AMA Manager": the IVC record type, 0 to 99
    CSString m_strFileName;       // the file last loaded
    CSVector<TagFaken> m_Fakens;  // the fake-numbers list, sorted by its first number

    using CTable<CMetersRecord, CTableFile>::SetColNames;

    CTabMeters() {}
    // Loads file (Load (file, 1000)).
    explicit CTabMeters(const char* file);
    ~CTabMeters() override;

    // Slot 110: nothing: the columns are fixed.
    void SetColNames() override {}

    // Reads the fake-numbers list anew, sorted by the first number. A line longer than 99
    // characters or one that does not read as two numbers is skipped (logged); the list ends at
    // the end of the file or at a line shorter than 3 characters. 0; -6 when the list cannot be
    // opened (the list is then empty).
    int LoadFakens();
    // Writes the IVC file output: for each row, the line "Type|AreaCode<selected>|" converted
    // into a 33-byte IVC record, where selected is the row's fields whose numbers are bits of
    // mask, each followed by '|' (the area code goes directly before the first one). With
    // leaveOutFakes, the subscribers of the fake-numbers list are left out. A row the IVC
    // converter refuses is left out (logged there). 0; -2 when output cannot be created or
    // written; -5 when "Type" is empty, not a number or outside 0 to 99 (logged; nothing is
    // created).
    int Mervo2Ivc(const char* output, int mask, bool leaveOutFakes);
    // Sets bit n of mask for the number n in the given column of every row of the unl table
    // file; a number outside 0 to 8 is refused (logged). The open result (the row count); 0 for
    // an empty file and negative for one that cannot be read: both mean there is no mask.
    int GetFieldMask(const char* file, int& mask, int column);

    // Slot 181: opens file with the given frame size and remembers its name. GetDocSize, or
    // the open result when that is negative.
    virtual int Load(const char* file, int frameSize);
    // Slot 182: the row count.
    virtual int GetDocSize();
};
