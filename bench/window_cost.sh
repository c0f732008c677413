#!/usr/bin/env bash
# What the window costs the machine: the game's process and the sound server, in percent of
# one core, and their threads' wake-ups a second, read from /proc over a stretch of a run.
# The window runs on a virtual X server (Xvfb, so SDL's software renderer) at 960x720.
#   bench/window_cost.sh [options] play|paused|menu
#   bench/window_cost.sh [options] first-frame
#     --quastrell PATH   the program (default build/quastrell)
#     --pulse            sound to a PulseAudio server of this script's own (a null sink);
#                        without it SDL's dummy audio driver
#     --seconds N        the stretch measured (default 20)
#     --runs N           first-frame: how many starts (default 11)
#     --cpus LIST        runs the X server, the sound server and the game on these processors
#                        only (taskset), away from whatever else the machine is doing
# play: bench/data/window_play.keys replayed, measured from 20 s on (in play);
# paused: the same, paused with Esc at 18 s; menu: the title menu waiting for a key.
# first-frame: milliseconds from the program's start to its first frame on the display (the
# program's own QUASTRELL_STATS line), the median of the runs.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

program=build/quastrell pulse=0 seconds=20 runs=11 pin=()
while [ $# -gt 1 ]; do
  case "$1" in
    --quastrell) program=$2; shift 2 ;;
    --pulse) pulse=1; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpus) pin=(taskset -c "$2"); shift 2 ;;
    *) break ;;
  esac
done
scenario=${1:?"usage: $0 [--quastrell PATH] [--pulse] [--seconds N] play|paused|menu|first-frame"}
program=$(readlink -f "$program")

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The X server, on a display number of its own choosing.
"${pin[@]}" Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")
export XDG_CONFIG_HOME=$work/config  # no settings file of the user's

server_pid=""
if [ "$pulse" = 1 ]; then
  mkdir -p "$work/pulse"
  HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse XDG_CONFIG_HOME=$work/pulse \
    "${pin[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-null-sink sink_name=bench_null" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    >"$work/pulse/log" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 200); do [ -S "$work/pulse/native" ] && break; sleep 0.05; done
  export SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:$work/pulse/native
else
  export SDL_AUDIODRIVER=dummy
fi

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, all threads
threads() {  # "name ticks switches" of each thread alive
  for t in /proc/"$1"/task/*; do
    awk -v n="$(tr ' ' _ <"$t/comm")" '{ printf "%s:%s %d ", n, FILENAME, $14 + $15 }' "$t/stat" 2>/dev/null
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null
  done
}
wakeups() {  # context switches of all of its threads so far
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

if [ "$scenario" = first-frame ]; then
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    QUASTRELL_STATS=1 "${pin[@]}" "$program" --window 960x720 2>"$work/stats" &
    game=$!
    sleep 1.5
    kill -TERM "$game"
    wait "$game" || true
    at=$(sed -n 's/.* at \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' "$work/stats")
    [ -n "$at" ] && echo $(((at * 1000 - start) / 1000))
  done | sort -n | awk '{ v[NR] = $1 } END { printf "first frame: median %.1f ms (min %.1f, max %.1f) of %d starts\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'
  exit 0
fi

case "$scenario" in
  play | paused) args=(--replay bench/data/window_play.keys) ; settle=20 ;;
  menu) printf '1 space\n5000 f12\n' >"$work/menu.keys"; args=(--replay "$work/menu.keys"); settle=20 ;;
  *) echo "$0: unknown scenario $scenario" >&2; exit 2 ;;
esac
QUASTRELL_STATS=1 "${pin[@]}" "$program" --window 960x720 "${args[@]}" 2>"$work/errors" &
game=$!
pids+=("$game")
if [ "$scenario" = paused ]; then
  sleep 18
  xdotool search --sync --name '^quastrell$' windowfocus --sync key Escape >/dev/null 2>&1 ||
    xdotool search --name '^quastrell$' key --window %1 Escape
  settle=2
fi
sleep "$settle"
c0=$(cpu_ticks "$game") w0=$(wakeups "$game") t0=$(date +%s%N)
threads "$game" >"$work/threads0"
[ -n "$server_pid" ] && s0=$(cpu_ticks "$server_pid") && v0=$(wakeups "$server_pid")
sleep "$seconds"
c1=$(cpu_ticks "$game") w1=$(wakeups "$game") t1=$(date +%s%N)
threads "$game" >"$work/threads1"
[ -n "$server_pid" ] && s1=$(cpu_ticks "$server_pid") && v1=$(wakeups "$server_pid")
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1e9 }')
report() {  # NAME CPU0 CPU1 WAKE0 WAKE1
  awk -v n="$1" -v a="$2" -v b="$3" -v w="$4" -v x="$5" -v t="$elapsed" -v hz="$ticks" \
    'BEGIN { printf "%-8s %6.2f%% of a core, %6.0f wake-ups a second\n", n, 100 * (b - a) / hz / t, (x - w) / t }'
}
echo "$scenario, $( [ "$pulse" = 1 ] && echo PulseAudio || echo dummy audio ), ${elapsed} s:"
report game "$c0" "$c1" "$w0" "$w1"
# The game's threads that lived through the whole stretch, on their own.
join <(sort "$work/threads0") <(sort "$work/threads1") | while read -r name a w b x; do
  report "  ${name%%:*}" "$a" "$b" "$w" "$x"
done
if [ -n "$server_pid" ]; then
  report server "$s0" "$s1" "$v0" "$v1"
  # How far the sound is behind the game's clock: the program plays it a little behind (its
  # QUASTRELL_STATS lines below say how far), and the server holds it this long before the
  # sink plays it.
  pactl list sink-inputs 2>/dev/null | sed -n 's/^[[:space:]]*\(Buffer Latency\|Sink Latency\)/  \1/p'
fi
# The program's own figures, printed as it ends.
kill -TERM "$game" 2>/dev/null && wait "$game" 2>/dev/null || true
if [ -s "$work/errors" ]; then sed 's/^/  stderr: /' "$work/errors"; fi
