#!/usr/bin/env bash
# Plays every committed key file (tests/data/*.keys, bench/data/*.keys) with two builds of
# quastrell-run and checks that the trace, the screen dumps, the WAV and the report of each
# are the same, byte for byte.
#   tools/check_same_outputs.sh [--base REF | --base-run PATH] [--run PATH]
# --base REF builds quastrell-run from the commit REF (default: main) in build-same/; --run
# names the other build's runner (default: build/quastrell-run). Each key file is played as
# the quastrell-run line of its own header says (--start, --until, --silent), with a text
# dump every few seconds and a picture at its end; the key files of tests/data are also played
# from the program's own start (the instructions, the intro and the title's menu). Exit status
# 0 when all are the same.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

base_ref=main base_run="" new_run=build/quastrell-run
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base_ref=$2; shift 2 ;;
    --base-run) base_run=$2; shift 2 ;;
    --run) new_run=$2; shift 2 ;;
    *) echo "usage: $0 [--base REF | --base-run PATH] [--run PATH]" >&2; exit 2 ;;
  esac
done

if [ -z "$base_run" ]; then
  commit=$(git rev-parse --verify "$base_ref^{commit}")
  src=build-same/src-$commit
  if [ ! -x "$src/build/quastrell-run" ]; then
    rm -rf "$src" && mkdir -p "$src"
    git archive "$commit" | tar -x -C "$src"
    cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$src/build" -j "${QUASTRELL_JOBS:-5}" --target quastrell-run >/dev/null
  fi
  base_run=$src/build/quastrell-run
fi
[ -x "$new_run" ] || { echo "$0: no runner at $new_run" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The options a key file's header gives its run, and the times of its dumps.
options_of() {
  local line
  line=$(grep -m1 -o 'quastrell-run .*' "$1" || true)
  local start until silent=""
  start=$(sed -n 's/.*--start \([0-9:]*\).*/\1/p' <<<"$line")
  until=$(sed -n 's/.*--until \([0-9.]*\).*/\1/p' <<<"$line")
  [[ $line == *--silent* ]] && silent=--silent
  echo "${start:+--start $start} --until ${until:-120} $silent"
}

# Plays one key file with one runner into folder $3 (from the program's start when $4 says
# startup); prints a line of hashes per output.
record() {
  local run=$1 keys=$2 out=$3
  mkdir -p "$out"
  local opts until step shots=()
  opts=$(options_of "$keys")
  [ "${4:-}" = startup ] && opts=$(sed 's/--start [0-9:]*//' <<<"$opts")
  until=$(sed -n 's/.*--until \([0-9.]*\).*/\1/p' <<<"$opts")
  step=$(awk -v u="$until" 'BEGIN { s = u / 40; print (s < 1 ? 1 : int(s)) }')
  for ((t = 0; t <= ${until%.*}; t += step)); do shots+=(--shot "$t:$out/dump_$t.txt"); done
  shots+=(--shot "$until:$out/end.png")
  # shellcheck disable=SC2086
  "$run" $opts --keys "$keys" --trace "$out/trace.tsv" --audio "$out/sound.wav" --report \
    "${shots[@]}" >"$out/report.txt"
  (cd "$out" && sha256sum -- * | sort -k2)
  rm -f "$out"/sound.wav
}

status=0
runs=(tests/data/*.keys bench/data/*.keys)
for keys in tests/data/*.keys; do runs+=("$keys:startup"); done
for run in "${runs[@]}"; do
  keys=${run%:startup} how=${run#"$keys"}
  name=$(basename "$keys" .keys)${how/:/.}
  record "$base_run" "$keys" "$work/base/$name" "${how#:}" >"$work/$name.base" &
  record "$new_run" "$keys" "$work/new/$name" "${how#:}" >"$work/$name.new" &
  wait
  files=$(wc -l <"$work/$name.base")
  if cmp -s "$work/$name.base" "$work/$name.new"; then
    echo "same     $keys${how:+ (from start-up)} ($files files: trace, dumps, WAV, report)"
  else
    echo "DIFFERENT $keys:"
    diff "$work/$name.base" "$work/$name.new" | sed 's/^/  /' || true
    status=1
  fi
done
exit $status
