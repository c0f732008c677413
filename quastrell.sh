#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests quastrell.
#   ./quastrell.sh play [options]   build the game and start it (options go to the game)
#   ./quastrell.sh test        build everything and run the whole test suite
#   ./quastrell.sh clang       the test suite once more, built with clang++-14
#   ./quastrell.sh sanitize    the test suite once more under AddressSanitizer and UBSan
#   ./quastrell.sh bench       build and run the benchmarks
#   ./quastrell.sh soak [N]    N passes of random play (default 10,000,000), plain build
#   ./quastrell.sh fuzz [N]    N inputs (default 30,000) for the key-file fuzzer, clang-14
#   ./quastrell.sh package     the Debian package (Release) in build-package/, checked with
#                              lintian and the desktop validators, and tried in a scratch root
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
# What the tests, benchmarks, fuzzer and the desktop checks add. llvm-14 brings the
# sanitizers' symbolizer: without it they name no function in a report, and warn so into the
# output of every program that reports a suppressed leak.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils
  clang-14 libclang-rt-14-dev llvm-14 desktop-file-utils appstream pulseaudio pulseaudio-utils)
# What making and checking the Debian package adds.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)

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

# Release (-O3): the headless runner plays two hours of play about 8% faster than at
# RelWithDebInfo's -O2 (docs/performance.md); play, the tests and the package build alike, so
# that play after a test run rebuilds nothing.
configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${build_type:-Release}" "$@" >/dev/null
}

# Our own builds: tests and benchmarks on, and every warning an error.
ours=(-DBUILD_TESTING=ON -DQUASTRELL_BENCH=ON -DQUASTRELL_WERROR=ON)

run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

# The page: the native make_font and runner first (FreeType is not built for wasm), then the
# page's own CMake project with Debian's emscripten, whose node finds its modules only through
# NODE_PATH.
build_web() {
  install_deps "${play_packages[@]}" emscripten python3
  configure build
  cmake --build build -j "$jobs" --target make_font quastrell-run
  export NODE_PATH=/usr/share/nodejs
  emcmake cmake -S src/host/web -B build-emscripten -DQUASTRELL_MAKE_FONT="$PWD/build/make_font" \
    -DQUASTRELL_WEB_OUT="$PWD/build-web" >/dev/null
  cmake --build build-emscripten -j "$jobs"
}

command=${1:-play}
shift || true
case "$command" in
  deps) install_deps "${play_packages[@]}" "${test_packages[@]}" ;;
  play)
    install_deps "${play_packages[@]}"
    # Leaves the tree's options as they are: after a test run it stays a test tree.
    configure build
    cmake --build build -j "$jobs" --target quastrell quastrell-run
    exec ./build/quastrell "$@"
    ;;
  test)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure build "${ours[@]}"
    cmake --build build -j "$jobs"
    run_tests build -LE soak
    ;;
  clang)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    build_type=Release configure build-clang "${ours[@]}" -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build build-clang -j "$jobs"
    run_tests build-clang -LE soak
    ;;
  sanitize)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    # With clang, so that CI's one sanitizer build is also its clang build.
    configure build-sanitize "${ours[@]}" -DQUASTRELL_SANITIZE=ON -DQUASTRELL_BENCH=OFF \
      -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build build-sanitize -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS="print_suppressions=0:suppressions=$PWD/tests/lsan.supp" run_tests build-sanitize
    ;;
  bench)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure build "${ours[@]}"
    cmake --build build -j "$jobs" --target quastrell_bench
    ./build/quastrell_bench "$@"
    ;;
  soak)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure build "${ours[@]}"
    cmake --build build -j "$jobs" --target quastrell_soak
    QUASTRELL_SOAK_PASSES="${1:-10000000}" ./build/quastrell_soak
    ;;
  fuzz)
    install_deps "${play_packages[@]}" "${test_packages[@]}"
    configure build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DQUASTRELL_FUZZ=ON -DQUASTRELL_WERROR=ON
    cmake --build build-fuzz -j "$jobs" --target key_script_fuzz
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    cp tests/data/*.keys "$corpus"
    ./build-fuzz/key_script_fuzz -runs="${1:-30000}" -seed=1 -max_len=4096 "$corpus"
    ;;
  package)
    install_deps "${play_packages[@]}" "${package_packages[@]}"
    # Debian's own flags with all of its hardening, as a package build has them (CPPFLAGS go
    # with the compiler's: CMake has no place of their own for them).
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    # The programs go to /usr/games, as Debian has games.
    build_type=Release configure build-package -DQUASTRELL_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_INSTALL_BINDIR=games \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    cmake --build build-package -j "$jobs"
    rm -f build-package/quastrell_*.deb
    (cd build-package && cpack -G DEB >/dev/null)
    deb=$(ls build-package/quastrell_*.deb)
    tools/check_package.sh "$deb"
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
        exec python3 tests/web/check_page.py build-web build/quastrell-run
        ;;
    esac
    exec python3 -c "$serve" "$port" build-web serve "$0"
    ;;
  *)
    echo "usage: $0 [play|test|clang|sanitize|bench|soak|fuzz|package|web|deps]" >&2
    exit 2
    ;;
esac
