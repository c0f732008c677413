#!/usr/bin/env bash
# The headless runner's speed on two hours of play (bench/data/two_hours_of_play.keys), with
# the report and with a WAV, in passes of play a second: the median of several runs.
#   bench/headless_speed.sh [--runs N] [RUNNER...]
# Each RUNNER (default build/quastrell-run) is timed in turn, run after run, so that a machine
# whose speed drifts treats them alike. --build-types builds quastrell-run in Release (with
# link-time optimisation under GCC, as CMakeLists.txt makes it), Release without it and
# RelWithDebInfo (in build-types/) and times those three.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

runs=9
runners=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-types)
      for t in Release Release-no-lto RelWithDebInfo; do
        lto=()
        [[ $t == *-no-lto ]] && lto=(-DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE=OFF)
        cmake -S . -B "build-types/$t" -DCMAKE_BUILD_TYPE="${t%-no-lto}" "${lto[@]}" >/dev/null
        cmake --build "build-types/$t" -j "${QUASTRELL_JOBS:-5}" --target quastrell-run >/dev/null
        runners+=("build-types/$t/quastrell-run")
      done
      shift ;;
    *) runners+=("$1"); shift ;;
  esac
done
[ ${#runners[@]} -gt 0 ] || runners=(build/quastrell-run)

keys=bench/data/two_hours_of_play.keys
wav=$(mktemp --suffix=.wav)
trap 'rm -f "$wav"' EXIT
seconds() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

passes=$("${runners[0]}" --start 1 --keys "$keys" --until 7200 --report | awk '$1 == "passes" { print $2 }')
declare -A report audio
for ((i = 0; i < runs; i++)); do
  for r in "${runners[@]}"; do
    report[$r]+="$(seconds "$r" --start 1 --keys "$keys" --until 7200 --report) "
    [ $i -lt 3 ] && audio[$r]+="$(seconds "$r" --start 1 --keys "$keys" --until 7200 --audio "$wav") "
  done
done
echo "two hours of play, $passes passes; medians of $runs runs (--audio: of 3)"
for r in "${runners[@]}"; do
  us=$(tr ' ' '\n' <<<"${report[$r]}" | grep . | median)
  audio_us=$(tr ' ' '\n' <<<"${audio[$r]}" | grep . | median)
  awk -v r="$r" -v us="$us" -v p="$passes" -v a="$audio_us" 'BEGIN {
    printf "%-40s --report %.3f s (%.2f M passes a second), --audio %.2f s\n", r, us / 1e6, p / us, a / 1e6 }'
done
