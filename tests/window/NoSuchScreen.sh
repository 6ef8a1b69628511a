#!/usr/bin/env bash
# Runs inside xvfb-run, whose server has one screen: DISPLAY naming a screen it does not
# have (the second, or a negative one) must get the program's one line on stderr,
# nothing on stdout and status 1, not Qt's lines and an abort or a crash.
set -u
program=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
failed=0
for screen in 1 -1; do
  display="${DISPLAY%.*}.$screen"
  output=$(DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" 2>"$errors")
  status=$?
  wanted="Zavrine: no display: no X server answers at DISPLAY=$display"
  if [ "$status" -ne 1 ] || [ -n "$output" ] || [ "$(wc -l <"$errors")" -ne 1 ] ||
    [ "$(head -c ${#wanted} "$errors")" != "$wanted" ]; then
    echo "DISPLAY=$display: status $status, wanted 1 and the one line '$wanted'; stderr:" >&2
    cat "$errors" >&2
    echo "stdout: $output" >&2
    failed=1
  else
    echo "DISPLAY=$display: $(cat "$errors")"
  fi
done
exit "$failed"
