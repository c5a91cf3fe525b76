// Framework classes are compiled into every library that uses them. They keep default
// visibility so that their virtual tables and type information are one per process: an object
// made in one library can be released, compared or cast in another.
#pragma once

#define FRAMEWORK_API __attribute__((visibility("default")))
