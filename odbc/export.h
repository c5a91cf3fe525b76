// Kestrolan's exported C functions: the only names the shared library gives out.
#pragma once

#define KESTROLAN_API extern "C" __attribute__((visibility("default")))
