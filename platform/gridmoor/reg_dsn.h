// The database connection from the registry: gfGetRegDSN and gfGetReleaseDBName.
//
// The connection lives in one section of the registry (HKEY_LOCAL_MACHINE\Software\Korvanta,
// section "Informix"), whose REG_SZ values are:
//   "Connect"   connection part 1: a connection text to which a database name is appended
//               ("Driver=SQLite3;Database=/var/lib/korvanta/");
//   "Database"  connection part 2: the main database's name ("exchange.db");
//   "Node<n>"   the database name of node n (n in decimal).
// A database name goes onto part 1 only when it is a plain name: no ';', '{', '}' or '=' and no
// control character, so that it cannot add connection attributes.
//
// Results: 0; -6 a null argument; -9 a database name that is not a plain name; -11 no memory;
// otherwise the registry editor's negative code (-2 the key or the value is missing). On failure
// the outputs keep what they held. The texts are never logged: part 1 may hold a password.
#pragma once

#include "platform/gridmoor/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

class CSQLTable;

// text := part 1 followed by database, or by part 2 when database is null or empty.
GRIDMOOR_API int gfGetRegDSN(HKEY root, const char* keyPath, const char* section, CSString& text,
                             const char* database);
// part1 and part2 := the two parts, as the registry holds them.
GRIDMOOR_API int gfGetRegDSN(HKEY root, const char* keyPath, const char* section, CSString& part1,
                             CSString& part2);
// name := the database name of node ("Node<node>" of the section).
GRIDMOOR_API int gfGetReleaseDBName(HKEY root, const char* keyPath, const char* section, int node,
                                    CSQLTable* table, CSString& name);
// The same, from HKEY_LOCAL_MACHINE\Software\Korvanta, section "Informix". The table is not used.
GRIDMOOR_API int gfGetReleaseDBName(int node, CSQLTable* table, CSString& name);

// True when name may go onto a connection text as a database name.
GRIDMOOR_API bool gfIsPlainDBName(const char* name);
