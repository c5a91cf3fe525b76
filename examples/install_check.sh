#!/usr/bin/env bash
# The installed tree: cmake --install into a temporary prefix puts the libraries, their headers
# and the host there, each finding the others through its RUNPATH relative to itself; an unload
# runs from it with the installed example registry file, its logs in KORVANTA_LOG_DIR.
#   examples/install_check.sh CMAKE BUILD WORK
set -uo pipefail
cmake="$1"
build="$2"
work="$3"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/run"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { echo "cmake --install failed (is the whole tree built?): $(cat "$work/install.log")" >&2; exit 1; }

host="$prefix/bin/korvanta_host"
[ -x "$host" ] || fail "no host in $prefix/bin"
libdir="$(dirname "$(find "$prefix" -name libkestrolan.so | head -n 1)")"
for lib in winapi vantilo gridmoor tessmark kestrolan dravolin velmora; do
    [ -f "$libdir/lib$lib.so" ] || fail "lib$lib.so is not installed"
done
for header in odbc/kestrolan.h unload/ama_manager.h linetest/velmora.h cdr/cdr_record.h \
    platform/win32/types.h platform/vantilo/sstring.h framework/table.h; do
    [ -f "$prefix/include/korvanta/$header" ] || fail "$header is not installed"
done
# Never the stand-ins of the exchange's tools, nor a test's helper.
leftovers="$(find "$prefix" \( -iname 'ltu_cln*' -o -iname 'irtsql*' -o -name '*_test*' \
    -o -name 'test_*' -o -name 'recording_window.h' \) -print)"
[ -z "$leftovers" ] || fail "installed but not for installing: $leftovers"
# RUNPATHs relative to the files themselves; every library of the system resolves inside the
# prefix, none from the build tree.
readelf -d "$host" | grep -q 'RUNPATH.*\[\$ORIGIN/' || fail "the host's RUNPATH: $(readelf -d "$host" | grep -i path)"
readelf -d "$libdir/libgridmoor.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
    fail "the record library's RUNPATH (it loads libkestrolan.so at run time): $(readelf -d "$libdir/libgridmoor.so" | grep -i path)"
unset LD_LIBRARY_PATH KORVANTA_KESTROLAN KORVANTA_LOG_DIR
while read -r name _ path _; do
    case "$name" in
    lib{winapi,vantilo,gridmoor,tessmark,kestrolan,dravolin,velmora}.so)
        case "$path" in
        "$prefix"/*) ;;
        *) fail "$name resolves to $path" ;;
        esac
        ;;
    esac
done < <(ldd "$host")

# An unload from the installed tree, in a working folder of its own.
cd "$work/run" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/sqlite_dsn.sh"
use_sqlite_dsn "$work/run"
export KORVANTA_LOG_DIR="$work/logs"
cp "$prefix/share/korvanta/registry.reg" registry.reg || fail "no example registry file installed"
printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\n"diff"="install pass"\n' >>registry.reg
export KORVANTA_REGISTRY="$work/run/registry.reg"
for table in calls calls2; do
    "$host" sample "DSN=billing;Database=korvanta.db" "$table" >/dev/null || fail "sample $table"
done
"$host" unload >unload.out 2>unload.err
rc=$?
[ "$rc" -eq 0 ] || fail "unload: exit $rc: $(cat unload.out unload.err)"
grep -qF "12	calls2 unload Ok" unload.out || fail "no second table: $(cat unload.out)"
grep -qF "archives ($work/run/backup): 2 files" unload.out || fail "no archives: $(cat unload.out)"
# Every log went to KORVANTA_LOG_DIR: the manager's, and the record set's (the sample's first
# DROP TABLE of a table not yet there wrote it), none beside the installed host.
# ("Log" and "log" name one folder, whichever was made first.)
for log in DravolinUnloadLog.txt kestrolan.log; do
    [ -n "$(find "$work/logs" -ipath "$work/logs/log/$log" -size +0)" ] ||
        fail "no $log in KORVANTA_LOG_DIR: $(find "$work/logs")"
done
[ -z "$(find "$prefix/bin" -mindepth 1 -not -name korvanta_host)" ] || fail "logs beside the host: $(find "$prefix/bin")"
[ ! -e Log ] || fail "logs in the working folder"

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
