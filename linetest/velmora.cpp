/*
 * Turns each exported call into a null check and one member call on an object held by a file-local
 * pointer. InitLTU or InitSuspendManager has to run before the calls that use its object, and
 * running it again replaces the object together with its state. The pointers have no lock and
 * depend on the host calling from one thread.
 */
#include "linetest/velmora.h"

#include <new>

#include "linetest/ltu.h"
#include "linetest/suspend_manager.h"

namespace {

// Owning pointers, assigned only by the Init and Exit functions of their object; null is what
// makes the other exports return -6.
Cltu* g_pLtu = nullptr;
CSuspendManager* g_pManager = nullptr;

}  // namespace

// The caller borrows the object: the pointer goes stale at the next InitLTU or ExitLTU, so it
// should be fetched anew rather than kept.
Cltu* VelmoraLtu() {
    return g_pLtu;
}

CSuspendManager* VelmoraSuspendManager() {
    return g_pManager;
}

extern "C" {

int InitLTU(HKEY root, const char* keyPath, const char* valueName) {
    // Deleting null does nothing, so the first call needs no special case. If the allocation then
    // fails, the pointer becomes null instead of keeping the deleted object's address.
    delete g_pLtu;
    g_pLtu = new (std::nothrow) Cltu();
    if (g_pLtu == nullptr) {
        return -6;
    }
    // A failed read keeps the new object: the host may still set it up.
    return g_pLtu->GetRegDSN(root, keyPath, valueName);
}

int ExitLTU() {
    delete g_pLtu;
    // Without this reset a second ExitLTU would delete the same object twice.
    g_pLtu = nullptr;
    return 0;
}

int InitCmdParser(HKEY root) {
    return g_pLtu != nullptr ? g_pLtu->InitCmdParser(root) : -6;
}

int TestFromIVCFile(const char* path) {
    return g_pLtu != nullptr ? g_pLtu->TestFromIVCFile(path) : -6;
}

int LoadIVCRqTable() {
    return g_pLtu != nullptr ? g_pLtu->LoadIVCRqTable() : -6;
}

int ExportLTUResult(const char* path) {
    return g_pLtu != nullptr ? g_pLtu->ExportLTUResult(path) : -6;
}

int InitSuspendManager() {
    delete g_pManager;
    g_pManager = new (std::nothrow) CSuspendManager();
    return g_pManager != nullptr ? 0 : -6;
}

int ExitSuspendManager() {
    delete g_pManager;
    g_pManager = nullptr;
    return 0;
}

// Does not create the manager: InitSuspendManager must have done so before the owner window can be
// handed on.
int Init(intptr_t, HWND owner) {
    return g_pManager != nullptr ? g_pManager->Init(owner) : -6;
}

int Off(const char* list) {
    return g_pManager != nullptr ? g_pManager->Off(list) : -6;
}

int On(const char* list) {
    return g_pManager != nullptr ? g_pManager->On(list) : -6;
}

int ReadSuspendFile(char* path, CSString* out) {
    return g_pManager != nullptr ? g_pManager->ReadSuspendFile(path, out) : -6;
}

int gfReadRawSusFile(char* source, char* target, char* prefixes, int field) {
    return g_pManager != nullptr ? g_pManager->gfReadRawSusFile(source, target, prefixes, field)
                                 : -6;
}

int GetFeaturesTbl() {
    return g_pManager != nullptr ? g_pManager->GetFeaturesTbl() : -6;
}

int SetFeaturesFromFile(char* path, int id) {
    return g_pManager != nullptr ? g_pManager->SetFeaturesFromFile(path, id) : -6;
}

int SetFeaturesFromStr(char* list, int id) {
    return g_pManager != nullptr ? g_pManager->SetFeaturesFromStr(list, id) : -6;
}

int SuspendOnTimer() {
    return g_pManager != nullptr ? g_pManager->SuspendOnTimer() : -6;
}

int ResumeOnTimer() {
    return g_pManager != nullptr ? g_pManager->ResumeOnTimer() : -6;
}

int SuspendOnIVCFile(char* path) {
    return g_pManager != nullptr ? g_pManager->SuspendOnIVCFile(path) : -6;
}

}  // extern "C"
