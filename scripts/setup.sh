# Shared by run.sh, test.sh and CI: installs what the project needs on Debian 12 and
# configures and builds it. Source it; it defines functions only.

# What building and starting the program needs.
zavrine_program_packages=(
  g++ cmake make pkg-config
  zlib1g-dev              # the tool's PNG writer deflates with zlib
  qt6-base-dev
  libxcb1-dev             # the program asks the X server before Qt starts
  fonts-liberation        # Liberation Sans: metric-compatible with Arial, the window's font
)
# What the tests and benchmarks need on top.
zavrine_tests_packages=(
  libgtest-dev libbenchmark-dev
  git                     # the test of the source commit makes repositories of its own
  libbenchmark-tools python3-scipy  # compare.py, which reads run --export-gbench, and its statistics
  libpng-dev              # the tests read the tool's PNGs back with libpng
  locales                 # to generate a decimal-comma locale for the caption tests
  xvfb xauth x11-utils    # a real X window without a display, and xwininfo to find it
  xdotool                 # mouse gestures made by the X server itself (XTEST)
  desktop-file-utils      # desktop-file-validate for the installed launcher
  appstream               # appstreamcli validates the software centres' metadata
  file dpkg-dev           # the Debian package: cpack's DEB generator runs file and dpkg-shlibdeps
  lintian                 # and lintian checks the package
)
# What CI needs on top: a second compiler, the format check, and a fresh Debian root.
zavrine_ci_packages=(
  clang clang-format
  debootstrap
)

zavrine_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# zavrine_install_packages LIST... (program, tests, ci): installs what is missing of
# those lists, with one apt-get update. An unknown list stops the calling script.
zavrine_install_packages() {
  local missing=() wanted=() list package
  for list in "$@"; do
    if ! declare -p "zavrine_${list}_packages" >/dev/null 2>&1; then
      echo "zavrine_install_packages: no package list '$list' (program, tests, ci)" >&2
      exit 2
    fi
    local -n packages="zavrine_${list}_packages"
    wanted+=("${packages[@]}")
    unset -n packages
  done
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zavrine_as_root apt-get update -q
    zavrine_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# The caption tests read a decimal comma from de_DE.UTF-8.
zavrine_generate_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  zavrine_as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8"
}

# zavrine_configured DIR: whether DIR holds a build system that configured to the end.
# A configure that failed leaves a cache and no Makefile.
zavrine_configured() {
  [ -f "$1/CMakeCache.txt" ] && [ -f "$1/Makefile" ]
}

# zavrine_build_program DIR: builds the program alone. A folder configured before (by
# test.sh, say) is built as it is; a new one, or one whose configure failed, leaves the
# tests and benchmarks out, so their libraries are not needed.
zavrine_build_program() {
  local dir=$1
  if ! zavrine_configured "$dir"; then
    cmake --preset release -B "$dir" -DZAVRINE_BUILD_TESTS=OFF -DZAVRINE_BUILD_BENCH=OFF || return
  fi
  cmake --build "$dir" --target Zavrine -j "$(nproc)"
}

# zavrine_build PRESET [cmake options...]: configures and builds a preset of
# CMakePresets.json; in CI warnings are errors.
zavrine_build() {
  local preset=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake --preset "$preset" -DZAVRINE_WERROR="$werror" "$@" && cmake --build --preset "$preset" -j "$(nproc)"
}
