// Test helper: a registry file of the test's own. While a TestRegistry lives, the Windows layer's
// registry is the file it last wrote (KORVANTA_REGISTRY names it); afterwards it is the default
// one again.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/test_folder.h"

namespace win32 {
namespace testing_support {

class TestRegistry {
  public:
    TestRegistry() {}
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;
    ~TestRegistry() {
        unsetenv("KORVANTA_REGISTRY");
        win32::ReloadRegistry();
    }
    // Writes text to path and makes it the registry: false when the file cannot be written.
    bool Use(const std::string& path, const std::string& text) {
        if (!WriteText(path, text)) {
            return false;
        }
        setenv("KORVANTA_REGISTRY", path.c_str(), 1);
        win32::ReloadRegistry();
        return true;
    }
};

}  // namespace testing_support
}  // namespace win32
