// Visibility of the record library's interface.
#pragma once

#define GRIDMOOR_API __attribute__((visibility("default")))
