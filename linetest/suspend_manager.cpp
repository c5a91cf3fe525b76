#include "linetest/suspend_manager.h"

#include <cstring>

#include "linetest/not_available.h"

CSuspendManager::CSuspendManager() : m_strVoiceDN("300106") {
    std::memset(m_szResult, 0, sizeof m_szResult);
}

CSuspendManager::~CSuspendManager() {
    delete m_pTable;
}

// The suspension is not built yet.

int CSuspendManager::Init(HWND) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "Init()");
}
int CSuspendManager::InformixConnect() {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "InformixConnect()");
}
int CSuspendManager::Off(const char*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "Off()");
}
int CSuspendManager::On(const char*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "On()");
}
int CSuspendManager::BuildSetClause(const char*, const char*, CSString&) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "BuildSetClause()");
}
int CSuspendManager::SuspendOnTimer() {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "SuspendOnTimer()");
}
int CSuspendManager::ResumeOnTimer() {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "ResumeOnTimer()");
}
int CSuspendManager::SuspendOnIVCFile(const char*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "SuspendOnIVCFile()");
}
int CSuspendManager::SuspendFromFile(const char*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "SuspendFromFile()");
}
int CSuspendManager::ResumeFromFile(const char*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "ResumeFromFile()");
}
int CSuspendManager::ReadSuspendFile(const char*, CSString*) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "ReadSuspendFile()");
}
int CSuspendManager::gfReadRawSusFile(const char*, const char*, const char*, int) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "gfReadRawSusFile()");
}
int CSuspendManager::GetFeaturesTbl() {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "GetFeaturesTbl()");
}
int CSuspendManager::SetFeaturesFromStr(const char*, int) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "SetFeaturesFromStr()");
}
int CSuspendManager::SetFeaturesFromFile(const char*, int) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "SetFeaturesFromFile()");
}
int CSuspendManager::ReadSuspendPaths(CSString&, CSString&, CSString&, CSString&, CSString&,
                                      CSString&) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "ReadSuspendPaths()");
}
int CSuspendManager::MakeDatedListPath(const char*, const char*, const char*, CSString&,
                                       SYSTEMTIME&) {
    return LtuNotAvailable(SUSPEND_LOG_FILE, "MakeDatedListPath()");
}
