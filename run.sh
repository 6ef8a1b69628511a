#!/usr/bin/env bash
# Builds Zavrine and starts it, installing what a fresh Debian 12 machine lacks to build
# the program (not the tests).
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on; without one, install the packages xvfb and xauth and run 'xvfb-run ./run.sh'" >&2
  exit 1
fi
source scripts/setup.sh
zavrine_install_packages program
zavrine_build_program build
exec build/Zavrine
