#!/bin/sh
# Runs a program on a private X server of its own. The server picks a free
# display and names it once it accepts clients, so two runs at once never
# meet and none starts before its server is ready.
set -u
dir=$(mktemp -d) || exit 1
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
display=$(timeout 60 head -n 1 "$dir/display")
if [ -z "$display" ]; then
  echo "the X server did not start within 60 seconds:"
  cat "$dir/server.log"
  kill "$server" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
