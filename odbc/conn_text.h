// Connection texts as they may be shown: every password attribute's value blanked.
#pragma once

#include "platform/vantilo/sstring.h"

// Copies the ODBC connection text into out with the value of every PWD or PASSWORD attribute
// (names compared case-insensitively, blanks, line breaks and other control characters around
// the name allowed) emptied, a braced value ("PWD={a;b}") included, so "DSN=x;PWD=secret;UID=u"
// becomes "DSN=x;PWD=;UID=u". A password attribute inside another attribute's braces, which a
// driver that takes no braces would read, is emptied too. A null text gives "". Returns the
// length of out, or a negative CSString code (memory).
int BlankConnectPasswords(const char* text, CSString& out);
