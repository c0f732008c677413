#!/usr/bin/env bash
# The headless runner built for node against the native one: the same runs must give the
# same files, byte for byte (trace, WAV, text shots, report).
#   check_node_runner.sh NATIVE_QUASTRELL_RUN NODE_QUASTRELL_RUN_JS
set -euo pipefail
native=$(readlink -f "$1")
web=$(readlink -f "$2")
data=$(dirname "$(readlink -f "$0")")/../data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# NAME then the runner's options: each committed key file as its header says it is run,
# and a run from the start through the instructions and the title into play.
runs=(
  "base_win --start 4 --keys $data/base_win.keys"
  "fight_level1 --start 1 --keys $data/fight_level1.keys"
  "fight_level7 --start 7 --keys $data/fight_level7.keys"
  "space_minute --start 1 --keys $data/space_minute.keys --until 60"
  "from_start --keys $data/space_minute.keys --key 1.5-1.6+space --key 6-6.1+p --until 40"
)
for entry in "${runs[@]}"; do
  read -r -a options <<<"$entry"
  name=${options[0]}
  options=("${options[@]:1}")
  options=("${options[@]//+/ }")  # a + inside a --key value is its space
  for side in native web; do
    mkdir -p "$work/$side"
    cd "$work/$side"
    runner=("$native")
    [ "$side" = web ] && runner=(node --no-experimental-fetch "$web")
    "${runner[@]}" "${options[@]}" --clock 07:30:15 --trace "$name.trace" --audio "$name.wav" \
      --shot "5:$name-5.txt" --shot "20:$name-20.txt" --report >"$name.report"
  done
  differ=()
  for f in "$name.trace" "$name.wav" "$name-5.txt" "$name-20.txt" "$name.report"; do
    cmp -s "$work/native/$f" "$work/web/$f" || differ+=("$f")
  done
  if [ ${#differ[@]} -eq 0 ]; then
    echo "ok    $name: node's runner gives the native runner's files"
    passed=$((passed + 1))
  else
    echo "FAIL  $name: ${differ[*]} differ"
    failed=$((failed + 1))
  fi
done
echo "node-runner: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
