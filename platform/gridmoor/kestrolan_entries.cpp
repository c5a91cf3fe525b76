#include "platform/gridmoor/kestrolan_entries.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// A name that is not exported gives null without changing the result. The cast checks nothing, so
// the member's declared signature must match the exported function.
template <class F>
void Fill(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, name));
}

struct Loaded {
    KestrolanEntries entries = {};
    // Stays in place when the constructor returns early because the library did not open.
    int result = -6;

    Loaded() {
        const char* path = std::getenv("KORVANTA_KESTROLAN");
        if (path == nullptr || *path == '\0') {
            path = "libkestrolan.so";
        }
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        KestrolanEntries& e = entries;
        Fill(library, "InitSQL", e.InitSQL);
        Fill(library, "ExitSQL", e.ExitSQL);
        Fill(library, "DriverConnect", e.DriverConnect);
        Fill(library, "DisConnect", e.DisConnect);
        Fill(library, "IsConnected", e.IsConnected);
        Fill(library, "SetOwner", e.SetOwner);
        Fill(library, "SetLogDir", e.SetLogDir);
        Fill(library, "FirstSQLExecute", e.FirstSQLExecute);
        Fill(library, "ExecuteSQLDirect", e.ExecuteSQLDirect);
        Fill(library, "InitSQLHeader", e.InitSQLHeader);
        Fill(library, "Fetch", e.Fetch);
        Fill(library, "Header2Unl", e.Header2Unl);
        Fill(library, "NonBindRow2Unl", e.NonBindRow2Unl);
        Fill(library, "SetDateFieldFormats", e.SetDateFieldFormats);
        Fill(library, "InsertMoreRow", e.InsertMoreRow);
        Fill(library, "SetMoreFields", e.SetMoreFields);
        Fill(library, "MultiSetFields", e.MultiSetFields);
        Fill(library, "DelMoreFields", e.DelMoreFields);
        Fill(library, "SelectWhereDate", e.SelectWhereDate);
        Fill(library, "DeleteWhereDate", e.DeleteWhereDate);
        Fill(library, "Export", e.Export);
        Fill(library, "GetFetchedRows", e.GetFetchedRows);
        Fill(library, "GetBindBufferSize", e.GetBindBufferSize);
        Fill(library, "BeginTransaction", e.BeginTransaction);
        Fill(library, "CommitTransaction", e.CommitTransaction);
        Fill(library, "RollbackTransaction", e.RollbackTransaction);
        Fill(library, "GetAffectedRows", e.GetAffectedRows);
        Fill(library, "GetDBMSName", e.GetDBMSName);
        Fill(library, "SetQueryTimeout", e.SetQueryTimeout);
        result = 0;
        // The library stays loaded for the life of the process.
    }
};

}  // namespace

const KestrolanEntries& gfKestrolanEntries(int* result) {
    // The language runs this initialisation once, even with concurrent first calls, so the path
    // variable must be set before the first one.
    static const Loaded loaded;
    if (result != nullptr) {
        *result = loaded.result;
    }
    return loaded.entries;
}
