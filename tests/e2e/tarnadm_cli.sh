#!/bin/bash
# tarnadm's command line: usage text from the command table, exit statuses
# for usage errors, --version and --help, file names relative to the
# directory tarnadm was started in.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
tarnadmsetup tarnadm_cli

tarnadmroot "$work/root"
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
