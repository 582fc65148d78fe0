#!/usr/bin/env bash
# The demo's --check against the storage expectations with one expected
# value changed: it fails and names the changed line. (As they stand, the
# same expectations pass: demo_check.)
# Usage: demo_check_changed.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$src"/platform/scenarios/*.expect "$dir"/
file=$dir/healthy-storage.expect
# The first INTEGER value of the file, one more.
line=$(grep -n -m1 -E '^[A-Za-z0-9.]+ INTEGER -?[0-9]+$' "$file" | cut -d: -f1)
awk -v n="$line" 'NR == n { $3 = $3 + 1 } { print }' "$src/platform/scenarios/healthy-storage.expect" >"$file"
! cmp -s "$file" "$src/platform/scenarios/healthy-storage.expect" || { echo "nothing was changed"; exit 1; }
rc=0
out=$("$src/scripts/demo" --check --no-build --build-dir "$build" --family storage --wait 20 \
      --storage-expect "$file" 2>&1) || rc=$?
echo "$out"
[ $rc = 1 ] || { echo "exit status $rc, not 1"; exit 1; }
grep -q "^$file:$line: " <<<"$out" || { echo "the changed line $line is not named"; exit 1; }
grep -q 'nothing left behind' <<<"$out" || { echo "the demo did not say it cleaned up"; exit 1; }
