# Sourced by the host's checks: a private ODBC driver list in folder $1 with the SQLite driver and
# a DSN "billing" on it (ODBCSYSINI names the folder), and the leak checker of a sanitizer build
# told about the SQLite driver's own bytes.
use_sqlite_dsn() {
    local folder="$1" driver
    driver="$(dpkg -L libsqliteodbc 2>/dev/null | grep -m1 '/libsqlite3odbc.so$')"
    printf '[SQLite3]\nDriver=%s\n' "${driver:-/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so}" \
        >"$folder/odbcinst.ini"
    printf '[billing]\nDriver=SQLite3\n' >"$folder/odbc.ini"
    export ODBCSYSINI="$folder"
    # The SQLite driver keeps the bytes of a DSN's settings that it reads through the driver
    # manager's ini reader, which is unloaded before the leak checker of a sanitizer build looks:
    # that checker is told so, and unwinds fully to see the driver in the stack (other builds
    # ignore both).
    printf 'leak:libsqlite3odbc.so\n' >"$folder/lsan.supp"
    export LSAN_OPTIONS="suppressions=$folder/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
}
