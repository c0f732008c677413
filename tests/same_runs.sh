#!/usr/bin/env bash
# Plays every committed key file with the given runner and writes what each run leaves (the
# trace, text and PNG shots every 5 s, the WAV, the report) into OUT, for comparing two trees
# byte for byte:
#   tests/same_runs.sh build-old/quastrell-run old && tests/same_runs.sh build/quastrell-run new
#   diff -r old new && echo same
set -euo pipefail
run=$1 out=$2
root=$(dirname "$(readlink -f "$0")")/..
mkdir -p "$out"
play() {  # play NAME KEYS UNTIL [options...]
  local name=$1 keys=$2 until=$3; shift 3
  local shots=()
  for ((t = 5; t <= until; t += 5)); do
    shots+=(--shot "$t:$out/$name.$t.txt")
    ((t % 30 == 0)) && shots+=(--shot "$t:$out/$name.$t.png")
  done
  "$run" --keys "$keys" --until "$until" --trace "$out/$name.trace" --report "${shots[@]}" "$@" \
    >"$out/$name.report"
}
for keys in "$root"/tests/data/*.keys; do
  name=$(basename "$keys" .keys)
  case "$name" in
    base_win) start=4 until=40 ;;
    fight_base) start=4 until=90 ;;
    fight_level7) start=7 until=90 ;;
    space_minute) start=1 until=60 ;;
    *) start=1 until=90 ;;
  esac
  play "$name" "$keys" "$until" --start "$start" --audio "$out/$name.wav"
  # The same keys from the program's own start: the instructions, the intro and the title.
  play "$name.startup" "$keys" "$until" --audio "$out/$name.startup.wav"
done
play hour_of_play "$root/bench/data/hour_of_play.keys" 3600 --start 1 --silent
play hour_of_play.sound "$root/bench/data/hour_of_play.keys" 600 --start 1 --audio "$out/hour_of_play.wav"
