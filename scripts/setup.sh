# Shared by run.sh, test.sh and CI: installs what the project needs on Debian 12 and
# configures and builds it. Source it; it defines functions only.

# What building and starting the program needs.
zavrine_program_packages=(
  g++ cmake make pkg-config
  libpng-dev
  qt6-base-dev
  fonts-liberation        # Liberation Sans: metric-compatible with Arial, the window's font
)
# What the tests and benchmarks need on top.
zavrine_test_packages=(
  libgtest-dev libbenchmark-dev
  locales                 # to generate a decimal-comma locale for the caption tests
  xvfb xauth              # a real X window without a display
  desktop-file-utils      # desktop-file-validate for the installed launcher
  appstream               # appstreamcli validates the software centres' metadata
  dpkg-dev lintian        # the Debian package: its Depends (dpkg-shlibdeps), and lintian's check
)
# What CI needs on top: a second compiler.
zavrine_ci_packages=(
  clang
)

zavrine_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# zavrine_install_packages LIST... (program, tests, ci): installs what is missing of
# those lists, with one apt-get update.
zavrine_install_packages() {
  local missing=() wanted=()
  for list in "$@"; do
    local -n packages="zavrine_${list}_packages"
    wanted+=("${packages[@]}")
  done
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zavrine_as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive zavrine_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# The caption tests read a decimal comma from de_DE.UTF-8.
zavrine_generate_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  zavrine_as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8"
}

# zavrine_build_program DIR: builds the program alone. A folder configured before (by
# test.sh, say) is built as it is; a new one leaves the tests and benchmarks out, so
# their libraries are not needed.
zavrine_build_program() {
  local dir=$1
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZAVRINE_BUILD_TESTS=OFF -DZAVRINE_BUILD_BENCH=OFF
  fi
  cmake --build "$dir" --target Zavrine -j "$(nproc)"
}

# zavrine_build DIR [cmake options...]: everything, the tests and benchmarks included.
zavrine_build() {
  local dir=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZAVRINE_WERROR="$werror" -DZAVRINE_BUILD_TESTS=ON \
    -DZAVRINE_BUILD_BENCH=ON "$@"
  cmake --build "$dir" -j "$(nproc)"
}
