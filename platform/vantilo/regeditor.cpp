#include "platform/vantilo/regeditor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vantilo/log.h"
#include "platform/win32/registry.h"

namespace {

constexpr LONG kInvalidData = 13;                   // ERROR_INVALID_DATA
constexpr char kRegistryLog[] = "RegistryLog.txt";  // refused settings, beside the other logs

// root\keyPath\section as a key name below the root.
std::string KeyName(const char* section, const char* keyPath) {
    // Trailing backslashes go first so that the join adds exactly one: "A\B\" with section "C"
    // gives "A\B\C", and with an empty section "A\B".
    std::string key = keyPath != nullptr ? keyPath : "";
    while (!key.empty() && key.back() == '\\') {
        key.pop_back();
    }
    if (section != nullptr && *section != '\0') {
        if (!key.empty()) {
            key += '\\';
        }
        key += section;
    }
    return key;
}

const char* RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) {
        return "HKEY_LOCAL_MACHINE";
    }
    if (root == HKEY_CURRENT_USER) {
        return "HKEY_CURRENT_USER";
    }
    if (root == HKEY_CLASSES_ROOT) {
        return "HKEY_CLASSES_ROOT";
    }
    if (root == HKEY_USERS) {
        return "HKEY_USERS";
    }
    // Reached for a key the caller opened and also for a null root, which is reported through Fail
    // too.
    return "<корневой ключ>";
}

// Reads one value whole into data; the registry code.
LONG QueryValue(HKEY key, const char* value, DWORD& type, std::vector<BYTE>& data) {
    // The value can grow between the size query and the read; ERROR_MORE_DATA then starts over
    // with a fresh size, at most four times in all.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, value, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // The spare byte keeps data.data() non-null for an empty value; with a null buffer the
        // second call would only report the size.
        data.assign(size + 1, 0);
        rc = RegQueryValueExA(key, value, nullptr, &type, data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            data.resize(size);
            return rc;
        }
        if (rc != ERROR_MORE_DATA) {
            return rc;
        }
    }
    return ERROR_MORE_DATA;
}

}  // namespace

CRegEditor::CRegEditor() {
    m_szError[0] = '\0';
}

int CRegEditor::SetOperationMode(int mode, const char* text) {
    (void)text;
    int previous = m_nMode;
    m_nMode = mode;
    return previous;
}

// Each format must take the value name, the key name and the code in this order, as %s, %s, %d.
// Codes come in positive and go out negated, so 2 becomes -2; a long message is cut to fit
// m_szError.
int CRegEditor::Fail(int code, const char* format, HKEY root, const char* keyName,
                     const char* value) {
    std::string key = RootName(root);
    if (keyName != nullptr && *keyName != '\0') {
        key += '\\';
        key += keyName;
    }
    snprintf(m_szError, sizeof(m_szError), format, value != nullptr ? value : "", key.c_str(),
             code);
    return -code;
}

int CRegEditor::ReadValue(HKEY root, const char* value, const std::string& name, DWORD& type,
                          std::vector<BYTE>& data) {
    // A null value name would mean the key's default value to the registry API; here it is refused
    // before any registry call.
    if (root == nullptr || value == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, "Неверный вызов чтения \"%s\" из ключа %s (%d)", root,
                    name.c_str(), value);
    }
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        return Fail(rc, "Нет значения \"%s\": нет ключа реестра %s (%d)", root, name.c_str(),
                    value);
    }
    rc = QueryValue(key, value, type, data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        return Fail(rc, "Нет значения \"%s\" в ключе реестра %s (%d)", root, name.c_str(), value);
    }
    return 0;
}

int CRegEditor::InitEditStr(HKEY root, const char* value, const char* section, const char* keyPath,
                            CSString& text) {
    std::string name = KeyName(section, keyPath);
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (int rc = ReadValue(root, value, name, type, data); rc != 0) {
        return rc;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return Fail(kInvalidData, "Значение \"%s\" в ключе реестра %s не текст (%d)", root,
                    name.c_str(), value);
    }
    // Stored text may lack a terminator or carry bytes after it, so it is first copied by length
    // and then cut at the first NUL.
    std::string read(reinterpret_cast<const char*>(data.data()), data.size());
    read = read.c_str();  // up to the terminator
    // Assign keeps the old text on failure, so the caller's default survives; either of its
    // negative codes becomes -8.
    if (text.Assign(read.c_str()) < 0) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, "Нет памяти для значения \"%s\" ключа реестра %s (%d)",
                    root, name.c_str(), value);
    }
    m_szError[0] = '\0';
    return 0;
}

int CRegEditor::InitIntStr(HKEY root, const char* value, const char* section, const char* keyPath,
                           int& number) {
    std::string name = KeyName(section, keyPath);
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (int rc = ReadValue(root, value, name, type, data); rc != 0) {
        return rc;
    }
    if (type != REG_DWORD || data.size() < sizeof(DWORD)) {
        // A number setting given as text ("8001") is not taken as decimal: a value exported as
        // text is as likely meant in hexadecimal, and either reading could select other tasks.
        int rc = Fail(kInvalidData, "Значение \"%s\" в ключе реестра %s не REG_DWORD (%d)", root,
                      name.c_str(), value);
        gfWriteLogItem(kRegistryLog, rc, "InitIntStr()", m_szError);
        std::fprintf(stderr, "registry: %s\n", m_szError);
        return rc;
    }
    DWORD v;
    memcpy(&v, data.data(), sizeof(v));
    number = static_cast<int>(v);
    m_szError[0] = '\0';
    return 0;
}

int CRegEditor::SaveEditStr(HKEY root, const char* value, const char* section, const char* keyPath,
                            const char* text) {
    std::string name = KeyName(section, keyPath);
    if (root == nullptr || value == nullptr || text == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, "Неверный вызов записи \"%s\" в ключ %s (%d)", root,
                    name.c_str(), value);
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        // The size counts the terminator: "ama_calls2" is stored as 11 bytes.
        rc = RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(strlen(text) + 1));
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        return Fail(rc, "Не удалось записать значение \"%s\" в ключ реестра %s (%d)", root,
                    name.c_str(), value);
    }
    m_szError[0] = '\0';
    return 0;
}
