# Shared by run.sh and test.sh: installs what the project needs on Debian 12 and
# configures and builds it into build/. Source it; it defines functions only.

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

# zavrine_build DIR [cmake options...]
zavrine_build() {
  local dir=$1
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZAVRINE_WERROR="$werror" "$@"
  cmake --build "$dir" -j "$(nproc)"
}
