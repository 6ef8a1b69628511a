#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program on a real X server, waits for its window to
# show the first render's caption, and checks the window's size. The window has no
# way to be closed from outside but the window manager's, so it is ended by a signal.
# The wait is long (the test's own time-out is 60 s): a loaded machine starts slowly,
# and how fast the window comes up is not what this checks.
set -u
program=$1
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
deadline=$((SECONDS + 45))
while [ "$SECONDS" -lt "$deadline" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended by itself, with status $?" >&2
    exit 1
  fi
  # xwininfo: 0x400007 "31.2 milliseconds": ("Zavrine" "Zavrine")  497x529+0+0  +0+0
  line=$(xwininfo -root -tree | grep -E '"[0-9]+[.,][0-9] milliseconds": \("Zavrine"' | head -n 1)
  if [ -n "$line" ]; then
    echo "window: $line"
    if ! grep -q ' 497x529+' <<<"$line"; then
      echo "the window is not 497 x 529" >&2
      exit 1
    fi
    exit 0
  fi
  sleep 0.1
done
echo "no window with a caption of milliseconds within 45 s; the windows:" >&2
xwininfo -root -tree >&2
exit 1
