// Visibility of the utility library's interface.
#pragma once

#define VANTILO_API __attribute__((visibility("default")))
