# Shared set-up of the tarnadm end-to-end scripts. A script sets $here (its
# own directory), sources this file and calls tarnadmsetup.

# tarnadmsetup <name>: $T is the built tarnadm (the script ends with 1 when
# there is none), $work a new directory /tmp/<name>.XXXXXX removed at exit
# (after running the commands in $cleanup, when set), $failed 0.
tarnadmsetup() {
  bindir=${TARN_BIN_DIR:-$here/../../build/bin}
  T=$bindir/tarnadm
  [ -x "$T" ] || { echo "no tarnadm in $bindir" >&2; exit 1; }
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap 'eval "${cleanup:-}"; rm -rf "$work"' EXIT
  failed=0
}

fail() { echo "FAIL: $*" >&2; failed=1; }

# expect <status> <command...>: runs the command, keeps its output in
# $work/out and $work/err, and fails unless it ends with status.
expect() {
  local want=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* ended with $got, expected $want: $(cat "$work/out" "$work/err")"
}

# output <text>: the last command printed exactly text (printf %b) and a line end.
output() {
  cmp -s <(printf '%b\n' "$1") "$work/out" || fail "expected output '$1', got '$(cat "$work/out")'"
}

# nothing: the last command printed nothing.
nothing() {
  [ -s "$work/out" ] && fail "expected no output, got '$(cat "$work/out")'"
}

# has <line>: the line is in the last output.
has() { grep -qxF -- "$1" "$work/out" || fail "no \"$1\" in: $(tr '\n' '|' <"$work/out")"; }

# tarnadmroot <dir>: a system root whose box "demo" has an empty profile.
tarnadmroot() {
  mkdir -p "$1/system" "$1/demo/system"
  printf 'boxname=demo\n' >"$1/system/profile"
  : >"$1/demo/system/profile"
}
