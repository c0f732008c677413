#!/usr/bin/env bash
# ./quastrell.sh web as a player mistypes it: a bad option or a port that is taken is one
# line and no URL, before anything is built.
#   web_script_test.sh QUASTRELL_SH
set -uo pipefail
script=$1
failed=0
expect() {  # expect STATUS TEXT ARGS...: the status, one line holding TEXT, no URL
  local status=$1 text=$2
  shift 2
  local err rc
  err=$("$script" web "$@" 2>&1 >/dev/null </dev/null)
  rc=$?
  if [ "$rc" -ne "$status" ] || [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] ||
    [[ $err != *"$text"* ]] || [[ $err == *http://* ]]; then
    echo "FAIL web $*: status $rc, said: $err"
    failed=1
  fi
}
expect 2 "unknown option '--bogus'" --bogus
expect 2 "bad --port 'abc'" --port abc
expect 2 "bad --port '0'" --port=0
expect 2 "bad --port '65536'" --port 65536
expect 2 "--port needs a number" --port
# A port in use: held by a listener of our own for the moment.
port_file=$(mktemp)
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(30)' "$port_file" &
holder=$!
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
expect 1 "Address already in use" --port "$(cat "$port_file")"
kill "$holder"
rm -f "$port_file"
[ "$failed" -eq 0 ] && echo "web script: every mistake refused in one line"
exit "$failed"
