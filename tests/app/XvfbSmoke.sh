#!/usr/bin/env bash
# Starts the built program on a real X server (Xvfb) with a fresh home folder
# and checks that its main window appears with the default project's title
# and that the default project file was written.  Usage: XvfbSmoke.sh BINARY
#
# The server picks a free display itself and says which once it accepts
# clients (-displayfd), so runs side by side never share one.  The script
# waits for the window however long a loaded machine (or a sanitizer build)
# takes to show it, and stops at once when the program has ended; the
# deadlines are only a safety net below CTest's timeout.
set -euo pipefail
binary=$1
home=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -z "$app" ] || { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home
unset QT_QPA_PLATFORM

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$home/xvfb.log")
xvfb=$!
if ! read -r -t 600 display <&3 || [ -z "$display" ]; then
  echo "Xvfb did not start:"
  cat "$home/xvfb.log"
  exit 1
fi
export DISPLAY=:$display

"$binary" &
app=$!
title="IDLE Start.kvprj @ Kavoret"
found=0
deadline=$((SECONDS + 600))
while [ "$SECONDS" -lt "$deadline" ]; do
  windows=$(xwininfo -root -tree 2>/dev/null || true)
  if grep -qF "\"$title\"" <<<"$windows"; then found=1; break; fi
  kill -0 "$app" 2>/dev/null || { echo "the program ended before its window appeared"; break; }
  sleep 0.2
done
[ "$found" = 1 ] || { echo "no window titled \"$title\" appeared on display :$display"; exit 1; }

if [ ! -s "$home/Kavoret/Start/Start.kvprj" ]; then
  echo "the default project $home/Kavoret/Start/Start.kvprj was not written"
  exit 1
fi
echo "main window shown on Xvfb; default project written"
