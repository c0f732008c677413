#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests quastrell.
#   ./quastrell.sh play        build and start the game
#   ./quastrell.sh test        build and run the whole test suite
#   ./quastrell.sh sanitize    the test suite once more under AddressSanitizer and UBSan
#   ./quastrell.sh bench       build and run the benchmarks
#   ./quastrell.sh soak [N]    N passes of random play (default 10,000,000), plain build
#   ./quastrell.sh fuzz [N]    N inputs (default 200,000) for the key-file fuzzer, clang-14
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

jobs=${QUASTRELL_JOBS:-$(nproc 2>/dev/null || echo 2)}  # QUASTRELL_JOBS=N: builds and tests on N cores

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
  soak)
    install_deps
    build build
    QUASTRELL_SOAK_PASSES="${2:-10000000}" ./build/quastrell_soak
    ;;
  fuzz)
    install_deps
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DQUASTRELL_FUZZ=ON -DQUASTRELL_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target key_script_fuzz
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    cp tests/data/*.keys "$corpus"
    ./build-fuzz/key_script_fuzz -runs="${2:-200000}" -seed=1 -max_len=4096 "$corpus"
    ;;
  *)
    echo "usage: $0 [play|test|sanitize|bench|soak|fuzz|deps]" >&2
    exit 2
    ;;
esac
