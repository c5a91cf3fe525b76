// Velmora's control functions: plain C exports that keep two process-wide objects, the line-test
// object (Cltu) and the suspension manager, and forward to one member of them. Every function
// but the four that make or delete an object returns -6 while its object does not exist;
// ExitLTU and ExitSuspendManager return 0 always. Everything runs on the caller's thread; the
// host calls from one thread.
#pragma once

#include <stdint.h>

#include "linetest/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

class Cltu;
class CSuspendManager;

// The two objects (null while they do not exist), for the library's own use.
Cltu* VelmoraLtu();
VELMORA_API CSuspendManager* VelmoraSuspendManager();

extern "C" {
// Deletes the line-test object, makes a new one and reads its connection texts (Cltu::GetRegDSN
// with the three arguments): that result; -6 when no object can be made.
VELMORA_API int InitLTU(HKEY root, const char* keyPath, const char* valueName);
VELMORA_API int ExitLTU();
VELMORA_API int InitCmdParser(HKEY root);
VELMORA_API int TestFromIVCFile(const char* path);
VELMORA_API int LoadIVCRqTable();
VELMORA_API int ExportLTUResult(const char* path);

// Deletes the suspension manager and makes a new one with its defaults: 0; -6 when it cannot.
VELMORA_API int InitSuspendManager();
VELMORA_API int ExitSuspendManager();
// The first argument is not used; only the owner window goes on.
VELMORA_API int Init(intptr_t unused, HWND owner);
VELMORA_API int Off(const char* list);
VELMORA_API int On(const char* list);
VELMORA_API int ReadSuspendFile(char* path, CSString* out);
VELMORA_API int gfReadRawSusFile(char* source, char* target, char* prefixes, int field);
VELMORA_API int GetFeaturesTbl();
VELMORA_API int SetFeaturesFromFile(char* path, int id);
VELMORA_API int SetFeaturesFromStr(char* list, int id);
VELMORA_API int SuspendOnTimer();
VELMORA_API int ResumeOnTimer();
VELMORA_API int SuspendOnIVCFile(char* path);
}
