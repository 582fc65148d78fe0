#!/usr/bin/env bash
# The demo in its interactive form: once it runs, Ctrl-C (SIGINT to its
# process group) stops it and leaves neither a process nor its root behind.
# Usage: demo_interrupt.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
set -m   # a process group of its own, with SIGINT not ignored
"$src/scripts/demo" --no-build --build-dir "$build" >"$out" 2>&1 &
demo=$!
set +m
for _ in $(seq 300); do
    grep -q 'Press Ctrl-C to stop.' "$out" && break
    kill -0 $demo 2>/dev/null || { cat "$out"; echo "the demo ended before it ran"; exit 1; }
    sleep 0.1
done
root=$(sed -n 's/^The server family runs on the simulated server under //p' "$out")
[ -n "$root" ] && [ -d "$root" ] || { cat "$out"; echo "no root directory"; exit 1; }
# The demo's launcher started the programs.
agents=$(pgrep -P "$(pgrep -P $demo -x vlxchain)" -x vitalsd || true)
[ -n "$agents" ] || { cat "$out"; echo "vitalsd is not running"; exit 1; }
kill -INT -- -$demo
rc=0
wait $demo || rc=$?
cat "$out"
[ $rc = 130 ] || { echo "exit status $rc, not 130"; exit 1; }
grep -q 'nothing left behind' "$out" || { echo "the demo did not say it cleaned up"; exit 1; }
[ ! -e "$root" ] || { echo "$root is left"; exit 1; }
for pid in $agents; do
    ! kill -0 "$pid" 2>/dev/null || { echo "vitalsd $pid still runs"; exit 1; }
done
