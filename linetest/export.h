// Visibility of Velmora's exported interface: the plain control functions and the line-test
// class with its bases' type information.
#pragma once

#define VELMORA_API __attribute__((visibility("default")))

// Result of a member whose work this build does not do yet: the member is declared with its
// final signature, logs one line naming itself and returns this code.
#define VELMORA_NOT_AVAILABLE (-40)
