// Visibility of Tessmark's exported interface: its classes leave the library with their type
// information.
#pragma once

#define TESSMARK_API __attribute__((visibility("default")))
