// CRegEditor: reads and writes settings in the registry of the Windows layer.
//
// A setting is named by a root key (HKEY_LOCAL_MACHINE or a key the host opened), a key path
// ("SOFTWARE\Korvanta\Dravolin"), a section below it ("AMA Manager"; null or empty when the key
// path names the key itself) and a value name. Key and value names compare case-insensitively.
//
// Result codes: 0 on success; on failure the Windows code negated: -2 the key or the value is
// missing, -13 the value has the wrong type, -8 no memory, -29 the registry file could not be
// written, -87 a null argument. On failure the variable keeps the value it held (its default), and
// GetErrorText() names the key and the value that failed, never data: values hold passwords and
// connection texts. A successful call clears the error text.
#pragma once

#include <string>
#include <vector>

#include "platform/vantilo/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

class VANTILO_API CRegEditor {
  public:
    CRegEditor();

    // Sets the operation mode (the system sets 5 with a null text once, after construction) and
    // returns the previous one. Reads and writes work the same way in every mode.
    int SetOperationMode(int mode, const char* text);

    // text := the REG_SZ value `value` of root\keyPath\section.
    int InitEditStr(HKEY root, const char* value, const char* section, const char* keyPath,
                    CSString& text);
    // number := the REG_DWORD value. Any other type (a text "8001" too) is refused with -13: a
    // line naming the value and its key goes to "RegistryLog.txt" (in the working folder, or in
    // KORVANTA_LOG_DIR) and to standard error, and the default stays.
    int InitIntStr(HKEY root, const char* value, const char* section, const char* keyPath,
                   int& number);
    // Writes text as the REG_SZ value `value`, creating the key when missing.
    int SaveEditStr(HKEY root, const char* value, const char* section, const char* keyPath,
                    const char* text);

    // The error text of the last failed call ("" after a success).
    const char* GetErrorText() const { return m_szError; }

  private:
    int Fail(int code, const char* format, HKEY root, const char* keyName, const char* value);
    // Reads one value of the key name below root; 0, or the negative code of Fail with the error
    // text set.
    int ReadValue(HKEY root, const char* value, const std::string& name, DWORD& type,
                  std::vector<BYTE>& data);

    int m_nMode = 0;
    char m_szError[1024];
};
