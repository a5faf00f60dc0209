#!/bin/sh
# orvolink-reg as a user runs it: register the library file, show it, then
# unregister it, in a private per-user data folder.
#   orvolinkreg_test.sh ORVOLINK_REG LIBRARY
set -eu
reg=$1
library=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$reg" show > "$home/show0" || fail "show before registering"
grep -q '^OrvoLink.OrvoComm is not registered' "$home/show0" || fail "show claims a registration"
grep -q '0x6003006F  method OrvoComm_Output(ByRef printdata As String)' "$home/show0" || fail "show lacks OrvoComm_Output"
grep -q '      OC_9600 = 2' "$home/show0" || fail "show lacks OC_9600 = 2"
grep -q 'enumeration CutTypes' "$home/show0" || fail "show lacks CutTypes"

"$reg" register "$library" || fail "register"
"$reg" show > "$home/show1"
grep -q "^OrvoLink.OrvoComm is registered, served by /" "$home/show1" || fail "show after register: $(head -2 "$home/show1")"
"$reg" unregister "$library" || fail "unregister"
[ ! -e "$home/data/orvolink/registry.ini" ] || fail "unregister left the registry file"

# Mistakes end in a message and a failure status.
if "$reg" register "$home/no-such-library.so" 2> "$home/err"; then fail "registered a missing file"; fi
grep -q "cannot load" "$home/err" || fail "no reason for a missing file: $(cat "$home/err")"
if "$reg" register /bin/sh 2> "$home/err"; then fail "registered a program"; fi
if "$reg" frobnicate 2> "$home/err"; then fail "accepted an unknown command"; fi
grep -q "usage:" "$home/err" || fail "no usage for an unknown command"
# A registry that is no regular file (a FIFO nobody writes to) is refused at
# once, and stays what it was.
mkdir -p "$home/data/orvolink"
mkfifo "$home/data/orvolink/registry.ini"
for command in show "register $library" "unregister $library"; do
    status=0
    # shellcheck disable=SC2086
    timeout 20 "$reg" $command > /dev/null 2> "$home/err" || status=$?
    [ "$status" -ne 124 ] || fail "$command waited on a FIFO registry"
    [ "$status" -ne 0 ] || fail "$command took a FIFO for the registry"
    grep -q "not a regular file" "$home/err" || fail "$command gave no reason for a FIFO: $(cat "$home/err")"
    [ -p "$home/data/orvolink/registry.ini" ] || fail "$command replaced the FIFO"
done
rm "$home/data/orvolink/registry.ini"
# --version names the program and the loaded library's version, alone.
"$reg" --version > "$home/version" || fail "--version"
grep -qE '^orvolink-reg [0-9]+\.[0-9]+ \(liborvolink [0-9]+\.[0-9]+\.[0-9]+\)$' "$home/version" ||
    fail "--version says $(cat "$home/version")"
[ "$(wc -l < "$home/version")" -eq 1 ] || fail "--version wrote more than one line"
for extra in show --help; do
    status=0
    "$reg" --version "$extra" > /dev/null 2> "$home/err" || status=$?
    [ "$status" -eq 2 ] || fail "--version $extra: status $status, not a usage error"
done
echo "orvolink-reg: 1 passed, 0 failed"
