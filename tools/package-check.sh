#!/usr/bin/env bash
# The packages as a shop technician and a POS programmer meet them (CI runs
# this as root on a scratch machine): build them (tools/package.sh), install
# them with apt-get, run the programs and read a manual page, build a C
# host with pkg-config and a CMake project with find_package(OrvoLink)
# against the installed files, run both, a Python and a Node.js program
# against the installed qvprinter and check what it decoded, install again,
# then purge the packages and check that no file of theirs is left.
#   tools/package-check.sh [--prebuilt | --fresh-root] [FOLDER]
# FOLDER holds the packages (default build-packages/debs); with --prebuilt
# the packages already there are checked and none are built. With
# --fresh-root they are built on a fresh minimal Debian root
# (tools/fresh-root.sh) that has nothing but what tools/package.sh installs
# there, debian/control's list, so that a build dependency missing from that
# list fails the check even when this machine has the package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=here
case "${1:-}" in
  --prebuilt) build=no; shift ;;
  --fresh-root) build=fresh-root; shift ;;
esac
debs="${1:-$root/build-packages/debs}"
packages=(liborvolink0 liborvolinkwidgets0 liborvolink-dev qvswitch qvprinter python3-orvolink node-orvolink)
triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

step() { echo "package-check: $*" >&2; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes packages"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    fail "$p is installed already; this check installs and purges the packages itself"
  fi
done

work="$(mktemp -d)"
printer_pid=""
installed=false
cleanup() {
  if [ -n "$printer_pid" ]; then kill "$printer_pid" 2>/dev/null || true; fi
  # A failed check leaves no package of ours behind.
  if $installed; then apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

case "$build" in
  here)
    step "building the packages"
    tools/package.sh "$debs"
    ;;
  fresh-root)
    step "building the packages on a fresh minimal Debian root"
    tools/fresh-root.sh --bring build-packages/debs tools/package.sh
    if [ "$debs" != "$root/build-packages/debs" ]; then
      mkdir -p "$debs"
      cp build-packages/debs/*.deb "$debs"/
    fi
    ;;
esac
compgen -G "$debs/*.deb" >/dev/null || fail "no packages in $debs"

# What the file system holds where the packages install, before them.
watched=(/usr/bin /usr/include /usr/lib/"$triplet" /usr/lib/node
         /usr/share/man /usr/share/applications /usr/share/icons/hicolor /usr/share/doc)
# /usr/lib/node is there only while node-orvolink makes it.
snapshot() {
  for folder in "${watched[@]}"; do
    if [ -e "$folder" ]; then find "$folder" -xdev; fi
  done | grep -v -E '/(icon-theme|mimeinfo)\.cache$' | sort
}
snapshot > "$work/before"

step "installing them: apt-get install ./*.deb"
export DEBIAN_FRONTEND=noninteractive
installed=true
(cd "$debs" && apt-get install -y -qq --no-install-recommends ./*.deb >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }

files_on_disk() {
  for p in "${packages[@]}"; do
    dpkg -L "$p" | while read -r f; do
      [ -e "$f" ] || [ -L "$f" ] || echo "missing after install: $f ($p)"
    done
  done
}
problems="$(files_on_disk)"
[ -z "$problems" ] || fail "$problems"

step "the installed programs and manual pages"
for program in qvswitch qvprinter orvolink-reg; do
  line="$("$program" --version)" || fail "$program --version exits with status $?"
  echo "  $line" >&2
  [[ "$line" =~ ^$program\ [0-9]+\.[0-9]+\ \(liborvolink\ [0-9]+\.[0-9]+\.[0-9]+\)$ ]] ||
    fail "$program --version says '$line'"
done
status=0
qvswitch --version extra >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "qvswitch --version with another argument exits with $status, not 2"
for page in qvswitch qvprinter orvolink-reg orvolink.3; do
  where="$(man -w "$page")" || fail "man -w $page finds no page"
  case "$where" in /usr/share/man/*) ;; *) fail "man -w $page names $where" ;; esac
done
echo "  man -w qvswitch: $(man -w qvswitch)" >&2
desktop-file-validate /usr/share/applications/qvswitch.desktop || fail "the desktop entry"

step "building a C host with pkg-config and a CMake project with find_package(OrvoLink)"
cp tests/package/host.c tests/package/panelhost.cpp tests/package/CMakeLists.txt "$work/"
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/host-pc" "$work/host.c" $(pkg-config --cflags --libs orvolink) ||
  fail "building the C host with pkg-config"
cmake -S "$work" -B "$work/build" >"$work/cmake.log" 2>&1 && cmake --build "$work/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "building the CMake project"; }

step "running both against the installed qvprinter"
# The control's TCPPort is a 16-bit property: the printer listens below 32768.
mkdir "$work/state"
for _ in $(seq 1 50); do
  port=$((20000 + RANDOM % 12000))
  qvprinter --tcp "127.0.0.1:$port" --json --state "$work/state/switches" \
    >"$work/reports" 2>"$work/messages" &
  printer_pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on tcp 127.0.0.1:$port" "$work/messages" && break 2
    kill -0 "$printer_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$printer_pid" 2>/dev/null || true
  wait "$printer_pid" 2>/dev/null || true
  printer_pid=""
done
[ -n "$printer_pid" ] || { cat "$work/messages" >&2; fail "starting qvprinter"; }

"$work/host-pc" "$port" "Hello from C" || fail "the pkg-config host"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/build/panelhost" "$port" "Hello from CMake" ||
  fail "the CMake project's panel host"
"$work/build/host" "$port" "Hello again from C" || fail "the CMake project's C host"
# The system's Python, with the package from python3-orvolink alone.
(cd / && env -u PYTHONPATH -u ORVOLINK_LIBRARY /usr/bin/python3 - "$port" <<'PYTHON'
import sys
import orvolink
with orvolink.OrvoComm() as printer:
    printer.protocol = orvolink.Protocol.TCP_IP
    printer.printer_ip = "127.0.0.1"
    printer.tcp_port = int(sys.argv[1])
    printer.initialise_print_job()
    printer.output("Hello from Python\n")
    printer.print(wait=True)
print("  python3-orvolink", orvolink.__version__, "sent its job", file=sys.stderr)
PYTHON
) || fail "the Python host"
# The system's node, with the package from node-orvolink alone: require()
# finds it without NODE_PATH, whichever node this machine has.
(cd / && env -u NODE_PATH -u ORVOLINK_LIBRARY node - "$port" "/usr/lib/$triplet/nodejs/orvolink/index.js" <<'NODE'
'use strict';
const orvolink = require('orvolink');
const { OrvoComm, Protocol, Command } = orvolink;
(async () => {
  const where = require.resolve('orvolink');
  if (where !== process.argv[3]) throw new Error(`require('orvolink') found ${where}, not ${process.argv[3]}`);
  const printer = new OrvoComm();
  printer.protocol = Protocol.TCP_IP;
  printer.printerIp = '127.0.0.1';
  printer.tcpPort = Number(process.argv[2]);
  printer.initialisePrintJob();
  printer.output('Café au lait      2.50\n');
  printer.command(Command.FEED_FULL_CUT);
  await printer.print();
  await printer.close();
  console.error(`  node-orvolink in node ${process.version} sent its job through ${orvolink.libraryPath}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
NODE
) || fail "the Node.js host"
# The README's Node.js start as it is written, taken from the README itself,
# in a folder of its own with nothing linked: an ES module that loads the
# globally installed package; only the printer's port is this machine's.
mkdir "$work/till"
awk '/<!-- example: node as hello.mjs/ { taking = 1; next }
     taking && /^<!--/ { exit }
     taking { sub(/^    /, ""); print }' "$root/README.md" |
  sed -e "s/tcpPort = 9100;/tcpPort = $port;/" >"$work/till/hello.mjs"
grep -q "tcpPort = $port;" "$work/till/hello.mjs" || fail "the README's Node.js start was not found"
(cd "$work/till" && env -u NODE_PATH -u ORVOLINK_LIBRARY node hello.mjs) || fail "the README's Node.js start"
echo "  the README's Node.js start ran as written against the installed package" >&2
wait_reports() {
  for _ in $(seq 1 200); do
    [ "$(wc -l < "$work/reports")" -ge 6 ] && return 0
    sleep 0.1
  done
  return 1
}
wait_reports || { cat "$work/messages" >&2; fail "qvprinter reported $(wc -l < "$work/reports") of 6 jobs"; }
kill "$printer_pid"
wait "$printer_pid" 2>/dev/null || true
printer_pid=""
expect() {
  local line=$1 text=$2
  sed -n "${line}p" "$work/reports" | grep -qF "$text" ||
    fail "job $line: qvprinter decoded no $text: $(sed -n "${line}p" "$work/reports")"
}
expect 1 '{"offset": 2, "event": "text", "text": "Hello from C\n"}'
expect 1 '{"offset": 15, "event": "set", "switch": "2", "mask": "0400"}'
expect 1 '"Paper Width": "58mm"'
expect 2 '{"offset": 2, "event": "text", "text": "Hello from CMake\n"}'
expect 2 '"unknown": []'
expect 3 '"text": "Hello again from C\n"'
expect 4 '"text": "Hello from Python\n"'
# The Node.js job byte for byte: the string through code page 437 (é is 82),
# then the feed-and-cut command, ESC d 2.
node_job="$work/node-job"
printf 'Caf\202 au lait      2.50\n\033d2' >"$node_job"
expect 5 "\"bytes\": $(stat -c %s "$node_job"), \"sha256\": \"$(sha256sum "$node_job" | cut -d' ' -f1)\""
readme_job="$work/readme-job"
printf 'Hello from Node.js\n\033d2' >"$readme_job"
expect 6 "\"bytes\": $(stat -c %s "$readme_job"), \"sha256\": \"$(sha256sum "$readme_job" | cut -d' ' -f1)\""
echo "  qvprinter decoded the six jobs (text, switch 2 mask 0400, Paper Width 58mm, Node.js's bytes, the README's start)" >&2

step "installing again over the installed packages"
(cd "$debs" && apt-get install -y -qq --reinstall --no-install-recommends ./*.deb >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log" >&2; fail "apt-get install --reinstall"; }
problems="$(files_on_disk)"
[ -z "$problems" ] || fail "$problems"

step "purging the packages"
apt-get purge -y -qq "${packages[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed=false
snapshot > "$work/after"
# Anything new that no other package owns was left by ours.
stray=""
while read -r path; do
  dpkg -S "$path" >/dev/null 2>&1 || stray+="$path"$'\n'
done < <(comm -13 "$work/before" "$work/after")
[ -z "$stray" ] || fail "left after purging: $stray"
# A host built against the library, now gone, gets the loader's plain error.
status=0
"$work/host-pc" 1 x 2>"$work/loader" || status=$?
[ "$status" -ne 0 ] && grep -q 'liborvolink.so.0: cannot open shared object file' "$work/loader" ||
  fail "the host without its library: status $status, $(cat "$work/loader")"
# And node no longer finds the package.
status=0
(cd / && env -u NODE_PATH node -e "require('orvolink')" 2>"$work/loader") || status=$?
[ "$status" -ne 0 ] && grep -q "Cannot find module 'orvolink'" "$work/loader" ||
  fail "node after purging: status $status, $(cat "$work/loader")"
step "passed"
