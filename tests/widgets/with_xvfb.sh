#!/bin/sh
# Runs a program on a private X server of its own. The server picks a free
# display number itself (its lock file decides, so two servers never share
# one) and names it on a pipe; the program starts only once a client has
# connected to that display, so that it never meets a server that is not
# there yet or has gone. -noreset: by default the server starts over each
# time its last client leaves, and a program connecting meanwhile (right
# after the check's client left) is turned away.
set -u
dir=$(mktemp -d) || exit 1
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "with_xvfb.sh: $1" >&2
  echo "with_xvfb.sh: the X server's log ($dir/server.log):" >&2
  cat "$dir/server.log" >&2
  exit 1
}

mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -dpi 96 -nolisten tcp \
  3>"$dir/display" 2>"$dir/server.log" &
server=$!
number=$(timeout 60 head -n 1 "$dir/display")
case "$number" in
  ''|*[!0-9]*) fail "the X server named no display within 60 s (it said '$number')" ;;
esac

# The server's word is not proof: ask it as a client would, until a deadline.
tries=0
until xdpyinfo -display ":$number" >/dev/null 2>"$dir/client.log"; do
  if ! kill -0 "$server" 2>/dev/null; then
    fail "the X server of display :$number ended before a client could connect"
  fi
  tries=$((tries + 1))
  if [ "$tries" -ge 300 ]; then
    cat "$dir/client.log" >&2
    fail "no client could connect to display :$number within 30 s"
  fi
  sleep 0.1
done

DISPLAY=":$number" "$@"
status=$?
exit "$status"
