#!/bin/bash
# tarnadm's command line: usage text from the command table, exit statuses
# for usage errors, --version and --help, file names relative to the
# directory tarnadm was started in.
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
T=$bindir/tarnadm
[ -x "$T" ] || { echo "no tarnadm in $bindir" >&2; exit 1; }

work=$(mktemp -d /tmp/tarnadm_cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# expect <status> <command...>: runs the command, keeps its output in
# $work/out and $work/err, and fails unless it ends with status.
expect() {
  local want=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* ended with $got, expected $want: $(cat "$work/err")"
}

mkdir -p "$work/root/system" "$work/root/demo/system"
printf 'boxname=demo\n' >"$work/root/system/profile"
export TARNDIR=$work/root

expect 2 "$T"
grep -q '^usage: tarnadm \[-b box\] <command>' "$work/err" || fail "no usage text without a command"
expect 0 "$T" --help
for c in ticket get set nls flags free menu host charge konto import list show \
         send receive ports blz dbf monitor watch login radius; do
  grep -q "^  $c\\b" "$work/out" || fail "--help does not list $c"
done
expect 0 "$T" --version
grep -q '^tarnadm [0-9]' "$work/out" || fail "--version: $(cat "$work/out")"

expect 2 "$T" nosuchcommand
grep -q 'unknown command "nosuchcommand"' "$work/err" || fail "unknown command not named"
expect 2 "$T" -x ticket
expect 2 "$T" ticket extra
grep -q '^usage: tarnadm \[-b box\] ticket$' "$work/err" || fail "no command usage: $(cat "$work/err")"
expect 2 "$T" get user
grep -q '^usage: tarnadm \[-b box\] get <kind> <name> \[key\]$' "$work/err" || fail "get usage"
expect 2 "$T" -b
# A configuration that cannot be read is a failure, not a usage error.
TARNDIR=$work/none expect 1 "$T" ticket
grep -q 'configuration under' "$work/err" || fail "unreadable configuration not reported"

exit $failed
