#!/usr/bin/env bash
# Builds Zavrine and runs every test, installing what a fresh Debian 12 machine lacks.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
zavrine_install_packages program tests
zavrine_generate_locale
zavrine_build release
ctest --preset release -j "$(nproc)"
