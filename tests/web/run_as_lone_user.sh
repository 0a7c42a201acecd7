#!/bin/sh
# run_as_lone_user.sh NPROC PROGRAM: runs a copy of PROGRAM under a user id
# that no process on the machine uses, with at most NPROC threads.
set -u
limit=$1
program=$2
uid=
for _ in $(seq 200); do
  candidate=$(shuf -i 200000-299999 -n 1)
  if ! ps -e -o uid= | grep -qx " *$candidate"; then uid=$candidate; break; fi
done
[ -n "$uid" ] || { echo "probe: FAILED no free user id"; exit 1; }
dir=$(mktemp -d) && chmod 755 "$dir" && cp "$program" "$dir/probe" || exit 1
setpriv --reuid="$uid" --regid="$uid" --clear-groups prlimit --nproc="$limit" "$dir/probe"
rc=$?
rm -rf "$dir"
exit $rc
