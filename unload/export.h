// Visibility of Dravolin's exported interface: its classes leave the library with their type
// information.
#pragma once

#define DRAVOLIN_API __attribute__((visibility("default")))
