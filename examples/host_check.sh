#!/usr/bin/env bash
# The host as an operator and a cron job run it: the example registry file (as it is, and as a
# regedit "Version 5.00" export in UTF-16LE), a DSN of odbc.ini, the exit code of every outcome,
# the lock of the working folder, SIGTERM during a long run, the log folder setting and the log
# lines on a UTF-8 terminal.
#   examples/host_check.sh HOST WORK
set -uo pipefail
host="$1"
work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/sqlite_dsn.sh"
use_sqlite_dsn "$work"
unset KORVANTA_LOG_DIR

# The sample tables through the DSN the example names.
for table in calls calls2; do
    "$host" sample "DSN=billing;Database=korvanta.db" "$table" >/dev/null || fail "sample $table"
done
# The example file as it is, with a password of this test's own appended.
cp "$here/registry.reg" registry.reg
printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\n"diff"="check pass"\n' >>registry.reg
chmod 600 registry.reg
export KORVANTA_REGISTRY="$work/registry.reg"

# run EXPECTED NAME ARGS...: runs the host, its output in NAME.out and NAME.err.
run() {
    local expected="$1" name="$2"
    shift 2
    "$host" "$@" >"$name.out" 2>"$name.err"
    local rc=$?
    [ "$rc" -eq "$expected" ] || fail "$name: exit $rc, expected $expected: $(cat "$name.out" "$name.err")"
}
has() {  # has NAME.out|NAME.err TEXT
    grep -qF -- "$2" "$1" || fail "$1 has no \"$2\": $(cat "$1")"
}

# Usage: nothing connects, nothing is locked or logged.
run 0 help --help
has help.out "exit codes:"
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    eval "run 2 usage_$name $args"
    has "usage_$name.err" "usage: korvanta_host"
done <<'EOF'
unknown|bogus
no_command|
count|cdr-sample f.ama abc
header|export "DSN=billing" "SELECT 1" f.unl headr
decode_header|decode f.ama f.unl headr
option|unload --headr
month|unload --from 2026-13-01 --to 2026-12-31
no_to|unload --from 2026-12-01
mask|unload --meters abc
two_windows|unload --night --hotel
delete|unload --delete
day|unload --day 2026-12-01
suspend|suspend
line_test|line-test
seconds|line-test cmd.txt out.unl --after soon
EOF
[ ! -e korvanta_host.lock ] && [ ! -e Log ] || fail "a usage error left a lock or a log"

# A failed export and a failed connect give the driver's SQLSTATE and text, not only a code.
run 1 export_failed export "DSN=billing;Database=korvanta.db" "SELECT * FROM nowhere" f.unl
has export_failed.err "SQLSTATE"
has export_failed.err "no such table: nowhere"
run 1 connect_failed export "DSN=no_such_dsn" "SELECT 1" f.unl
has connect_failed.err "SQLSTATE IM002"
[ ! -e f.unl ] || fail "a failed export left a file"

# A missing registry file is named.
KORVANTA_REGISTRY="$work/nowhere.reg" run 3 no_registry unload
has no_registry.err "$work/nowhere.reg"

# Velmora's jobs: a command file that is not there is a failure.
run 1 no_command_file suspend nowhere.txt
has no_command_file.err "nowhere.txt"
run 1 no_test_file line-test nowhere.txt results.unl

# A whole run: both tables, their archives (the password reaches 7z on its standard input).
run 0 good unload
for text in "unload run: task bits 0x8001" "12	calls unload Ok" "12	calls2 unload Ok" "owner told" \
    "store ($work/ama): 2 files" "archives ($work/backup): 2 files"; do
    has good.out "$text"
done
for archive in backup/*/*.7z; do
    printf 'check pass\n' | 7z t "$archive" >/dev/null 2>&1 || fail "archive $archive does not test"
done
# The next run lists its own files only, not the previous run's.
run 0 again unload --from 2026-12-01 --to "2026-12-31 23:59"
has again.out "unload run: task bits 0x1"
has again.out "store ($work/ama): 2 files"
has again.out "archives ($work/backup): 0 files"

# The same settings exported by regedit: "Windows Registry Editor Version 5.00", UTF-16LE.
{
    printf '\xff\xfe'
    sed -e '1s/.*/Windows Registry Editor Version 5.00/' -e 's/$/\r/' registry.reg | iconv -f CP1251 -t UTF-16LE
} >registry5.reg
KORVANTA_REGISTRY="$work/registry5.reg" run 0 version5 unload
has version5.out "12	calls2 unload Ok"
has version5.out "archives ($work/backup): 2 files"
[ "$(head -c 2 registry5.reg | od -An -tx1 | tr -d ' ')" = "fffe" ] || fail "the export lost its BOM"

# The second table is missing: the run's result says nothing of it, its log line does; the
# record set's log, placed by KORVANTA_LOG_DIR, gives the driver's text.
sqlite3 korvanta.db "DROP TABLE calls2"
KORVANTA_LOG_DIR="$work/logs" run 1 second_table unload
has second_table.out "calls2"
has second_table.err "SQLSTATE"
has second_table.err "no such table: calls2"
[ -s logs/Log/DravolinUnloadLog.txt ] || fail "no unload log in KORVANTA_LOG_DIR"
[ -s logs/Log/SQLlog.txt ] || fail "no record-set log in KORVANTA_LOG_DIR"
"$host" sample "DSN=billing;Database=korvanta.db" calls2 >/dev/null

# The archiver cannot start.
cp registry.reg noarchiver.reg
printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\n"Ext Archivator"="%s/no-such-7z"\n' "$work" >>noarchiver.reg
KORVANTA_REGISTRY="$work/noarchiver.reg" run 1 archiver unload

# The log cannot be written: a file stands where its folder should be.
mv Log Log.kept
touch Log
run 6 no_log unload
has no_log.err "cannot be written"
rm Log
mv Log.kept Log

# A second host on the same working folder: exits with 4, or waits with --wait.
flock korvanta_host.lock sleep 2 &
holder=$!
sleep 0.5
run 4 busy unload
has busy.err "another korvanta_host"
run 0 waited unload --wait
wait "$holder"

# SIGTERM during a long run: the run stops at its next row and the host exits 5 when it has
# ended, leaving no unl file of that run.
python3 - <<'PY'
import sqlite3
c = sqlite3.connect("korvanta.db")
c.executemany("INSERT INTO calls VALUES (?,?,?,?,?)",
              [(i, "4951234567", "2026-12-05 10:00:00.000", i % 300, 1.5) for i in range(300000)])
c.commit()
PY
rm -rf ama
"$host" unload >term.out 2>term.err &
pid=$!
for _ in $(seq 200); do
    tail -n 1 Log/DravolinUnloadLog.txt 2>/dev/null | grep -q "AMA unloading" && break
    sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 5 ] || fail "SIGTERM: exit $rc, expected 5: $(cat term.out term.err)"
has term.err "stopped by a signal"
[ -z "$(find ama -name '*.unl' 2>/dev/null)" ] || fail "SIGTERM left unl files: $(ls -l ama)"
# The same long run left alone: the host waits for its end however long it takes and gets the
# owner's end-of-run command.
run 0 long unload
has long.out "owner told"
has long.out "300012 rows"
sqlite3 korvanta.db "DELETE FROM calls WHERE rowid > 12"

# On a UTF-8 terminal the log lines' code page 1251 texts are shown in UTF-8.
cp registry.reg cyrillic.reg
printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\n"AMA Store Folder"="\xe0\xf0\xf5\xe8\xe2"\n' >>cyrillic.reg
KORVANTA_REGISTRY="$work/cyrillic.reg" LANG=C.UTF-8 LC_ALL= script -qec "$host unload" /dev/null >tty.out
grep -q "архив" tty.out || fail "no UTF-8 text on the terminal: $(cat tty.out)"

[ "$failures" -eq 0 ] || exit 1
cd / && rm -rf "$work"
