#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests quastrell.
#   ./quastrell.sh play [options]   build the game and start it (options go to the game)
#   ./quastrell.sh test        build everything and run the whole test suite
#   ./quastrell.sh clang       the test suite once more, built with clang++-14
#   ./quastrell.sh sanitize    the test suite once more under AddressSanitizer and UBSan
#   ./quastrell.sh bench       build and run the benchmarks
#   ./quastrell.sh soak [N]    N passes of random play (default 10,000,000), plain build
#   ./quastrell.sh fuzz [N]    N inputs (default 30,000) for the key-file fuzzer, clang-14
#   ./quastrell.sh package     the Debian package from debian/, built twice in build-package/
#                              (umask 022 and 002, byte-identical), checked with lintian and
#                              the desktop validators, its programs tried in a scratch root
#   ./quastrell.sh package --autopkgtest  the same, then its autopkgtest in a fresh Debian 12
#                              root (debootstrap and apt; needs root or sudo)
#   ./quastrell.sh web [--port N]  build the page into build-web/ and serve it on 127.0.0.1
#   ./quastrell.sh web --build-only  only build it
#   ./quastrell.sh web --check       build it, then check it in headless Chromium and the
#                                    runner built for node against the native one
#   ./quastrell.sh deps        only install the Debian packages the tests need
# QUASTRELL_JOBS=N builds and tests on N cores (default: all of them).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

# What the game needs to build and run: the player's path installs only these.
play_packages=(g++ make cmake pkg-config libsdl2-dev libfreetype-dev libpng-dev
  fonts-pc fonts-pc-extra)
# What the tests, benchmarks, fuzzer and the desktop checks add (groff-base renders the manual
# pages for their test, reuse checks that every file says its licence). llvm-14 brings the
# sanitizers' symbolizer: without it they name no function in a report, and warn so into the
# output of every program that reports a suppressed leak.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils
  clang-14 libclang-rt-14-dev llvm-14 desktop-file-utils appstream pulseaudio pulseaudio-utils
  groff-base reuse)
# What making and checking the Debian package adds (debian/control's Build-Depends are
# installed from there).
package_packages=(dpkg-dev debhelper file lintian desktop-file-utils appstream)

install_deps() {  # install_deps PACKAGE...: those not installed yet
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "$0: needs root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # apt's and dpkg's own lines only when something goes wrong.
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$0: could not install: ${missing[*]}" >&2
    exit 1
  fi
  rm -f "$log"
}

jobs=${QUASTRELL_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The build folders and their options are CMakePresets.json's: play, test, bench, clang,
# sanitize, fuzz, package and web.
configure() {  # configure PRESET [cmake options...]
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null
}

build() {  # build PRESET [cmake --build options...]
  local preset=$1; shift
  cmake --build --preset "$preset" -j "$jobs" "$@"
}

run_tests() {  # run_tests PRESET [ctest options...]
  local preset=$1; shift
  ctest --preset "$preset" -j "$jobs" "$@"
}

# The page: the native make_font and runner first (FreeType is not built for wasm), then the
# same CMake project for Debian's emscripten (the web preset), whose node finds its modules
# only through NODE_PATH.
build_web() {
  install_deps "${play_packages[@]}" emscripten python3
  configure play
  cmake --build build -j "$jobs" --target make_font make_icons quastrell-run
  export NODE_PATH=/usr/share/nodejs
  # The page was once a CMake project of its own: a tree of it is made afresh.
  if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/src/host/web$' build-emscripten/CMakeCache.txt; then
    rm -rf build-emscripten
  fi
  configure web
  build web
}

command=${1:-play}
shift || true
case "$command" in
  deps) install_deps "${play_packages[@]}" "${test_packages[@]}" ;;
  play)
    install_deps "${play_packages[@]}"
    # Leaves the tree's options as they are: after a test run it stays a test tree.
    configure play
    build play
    exec ./build/quastrell "$@"
    ;;
  test)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure test
    build test
    run_tests test
    ;;
  clang)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure clang
    build clang
    run_tests clang
    ;;
  sanitize)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    # With clang, so that CI's one sanitizer build is also its clang build.
    configure sanitize
    build sanitize
    run_tests sanitize
    ;;
  bench)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure bench
    build bench
    ./build/quastrell_bench "$@"
    ;;
  soak)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure test
    cmake --build build -j "$jobs" --target quastrell_soak
    QUASTRELL_SOAK_PASSES="${1:-10000000}" ./build/quastrell_soak
    ;;
  fuzz)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure fuzz
    build fuzz
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    cp tests/data/*.keys "$corpus"
    ./build-fuzz/key_script_fuzz -runs="${1:-30000}" -seed=1 -max_len=4096 "$corpus"
    ;;
  package)
    install_deps "${play_packages[@]}" "${package_packages[@]}"
    # The rest of debian/control's Build-Depends, as dpkg-checkbuilddeps names them.
    unmet=$({ dpkg-checkbuilddeps 2>&1 || true; } | sed -n 's/.*Unmet build dependencies: //p' |
      sed 's/([^)]*)//g; s/|[^ ]*//g')
    # shellcheck disable=SC2086 # one package name a word
    [ -z "$unmet" ] || install_deps $unmet
    rm -rf build-package
    tools/make_package.sh build-package
    [ "${1:-}" = --autopkgtest ] || exit 0
    # The package's own test (debian/tests) installed by apt in a fresh Debian 12 root.
    install_deps autopkgtest debootstrap
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" rm -rf build-autopkgtest
    mkdir -p build-autopkgtest
    echo "autopkgtest: a fresh root (debootstrap --variant=minbase bookworm) in build-autopkgtest/"
    "${as_root[@]}" debootstrap --variant=minbase bookworm build-autopkgtest/root \
      "${QUASTRELL_MIRROR:-http://deb.debian.org/debian}" >build-autopkgtest/debootstrap.log 2>&1 ||
      { tail -20 build-autopkgtest/debootstrap.log >&2; echo "$0: debootstrap failed" >&2; exit 1; }
    tree=$(ls -d build-package/a/quastrell-*/)
    "${as_root[@]}" autopkgtest --output-dir build-autopkgtest/out build-package/a/quastrell_*.deb \
      "$tree" -- chroot "$PWD/build-autopkgtest/root" >build-autopkgtest/log 2>&1 ||
      { cat build-autopkgtest/log >&2; echo "$0: the autopkgtest failed" >&2; exit 1; }
    echo "autopkgtest: $(cat build-autopkgtest/out/summary)"
    "${as_root[@]}" rm -rf build-autopkgtest/root
    ;;
  web)
    # The options first, in one line each before anything is built: a bad one, or a port
    # that is taken, never gets as far as a URL.
    web_mode=serve port=8000
    while [ $# -gt 0 ]; do
      case "$1" in
        --build-only | --check) web_mode=${1#--} ;;
        --port)
          [ $# -ge 2 ] || { echo "$0 web: --port needs a number" >&2; exit 2; }
          port=$2
          shift
          ;;
        --port=*) port=${1#--port=} ;;
        *) echo "$0 web: unknown option '$1' (--port N, --build-only or --check)" >&2; exit 2 ;;
      esac
      shift
    done
    if ! [[ $port =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
      echo "$0 web: bad --port '$port': expected a number from 1 to 65535" >&2
      exit 2
    fi
    # The page's server binds its port before it says where the game is; a port in use is
    # one line, checked once before the build and again when serving.
    serve='
import functools, http.server, sys
port, folder, check = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "check"
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as e:
    print(f"{sys.argv[4]} web: cannot serve on 127.0.0.1:{port}: {e.strerror}", file=sys.stderr)
    sys.exit(1)
if check:
    sys.exit(0)
print(f"quastrell: the game is at http://127.0.0.1:{port}/ (serving {folder}/; Ctrl+C stops)",
      flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
'
    if [ "$web_mode" = serve ]; then
      command -v python3 >/dev/null || install_deps python3
      python3 -c "$serve" "$port" build-web check "$0" || exit 1
    fi
    build_web
    case "$web_mode" in
      build-only) exit 0 ;;
      check)
        install_deps chromium
        tests/web/check_node_runner.sh build/quastrell-run build-emscripten/quastrell-run.js
        exec python3 -B tests/web/check_page.py build-web build/quastrell-run
        ;;
    esac
    exec python3 -c "$serve" "$port" build-web serve "$0"
    ;;
  *)
    echo "usage: $0 [play|test|clang|sanitize|bench|soak|fuzz|package|web|deps]" >&2
    exit 2
    ;;
esac
