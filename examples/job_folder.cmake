# The checks' common start: a fresh folder WORK, an SQLite driver list when the environment gives
# none, and the connection text of the database korvanta.db there.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(NOT DEFINED ENV{ODBCSYSINI} OR "$ENV{ODBCSYSINI}" STREQUAL "")
  file(WRITE ${WORK}/odbcinst.ini
       "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n")
  file(WRITE ${WORK}/odbc.ini "")
  set(ENV{ODBCSYSINI} ${WORK})
endif()
set(connect "Driver=SQLite3;Database=${WORK}/korvanta.db")
