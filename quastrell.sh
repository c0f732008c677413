#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests quastrell.
#   ./quastrell.sh play        build and start the game
#   ./quastrell.sh test        build and run the whole test suite
#   ./quastrell.sh sanitize    the test suite once more under AddressSanitizer and UBSan
#   ./quastrell.sh bench       build and run the benchmarks
#   ./quastrell.sh deps        only install the Debian packages
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libpng-dev
  fonts-pc fonts-pc-extra libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps
  clang-14 libclang-rt-14-dev)

install_deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-play}" in
  deps) install_deps ;;
  play)
    install_deps
    build build
    shift || true
    exec ./build/quastrell "$@"
    ;;
  test)
    install_deps
    build build
    ctest --test-dir build --output-on-failure -j "$jobs" -LE soak
    ;;
  sanitize)
    install_deps
    build build-sanitize -DQUASTRELL_SANITIZE=ON -DQUASTRELL_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
    ;;
  bench)
    install_deps
    build build -DQUASTRELL_BENCH=ON
    ./build/quastrell_bench "${@:2}"
    ;;
  *)
    echo "usage: $0 [play|test|sanitize|bench|deps]" >&2
    exit 2
    ;;
esac
