#!/usr/bin/env bash
# Starts the built program on a real X server (Xvfb) with a fresh home folder
# and checks that its main window appears with the default project's title
# and that the default project file was written.  Usage: XvfbSmoke.sh BINARY
set -euo pipefail
binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset QT_QPA_PLATFORM

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" & pid=$!
  found=0
  for _ in $(seq 1 200); do
    if xwininfo -root -tree | grep -q "\"IDLE Start.kvprj @ Kavoret\""; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$found" = 1 ] || { echo "no window titled \"IDLE Start.kvprj @ Kavoret\" appeared"; exit 1; }
' smoke "$binary"

if [ ! -s "$home/Kavoret/Start/Start.kvprj" ]; then
  echo "the default project $home/Kavoret/Start/Start.kvprj was not written"
  exit 1
fi
echo "main window shown on Xvfb; default project written"
