#!/bin/sh
# Runs a program on a private X server of its own. The server takes a
# display number picked at random from a high range, far from the ones that
# other servers (and other test runs) start from, and names it on a pipe
# only once it accepts clients; a number already taken ends that server and
# the next try takes another.
set -u
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
for try in 1 2 3 4 5; do
  rm -f "$dir/display"
  mkfifo "$dir/display" || exit 1
  number=$(( $(od -An -N2 -tu2 /dev/urandom) % 5000 + 1000 ))
  Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp \
    3>"$dir/display" 2>"$dir/server.log" &
  server=$!
  display=$(timeout 60 head -n 1 "$dir/display")
  if [ -n "$display" ]; then
    DISPLAY=":$display" "$@"
    status=$?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    exit "$status"
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
done
echo "no X server started after $try tries:"
cat "$dir/server.log"
exit 1
