#!/bin/bash
# tarnadm monitor and watch in real terminals: tmux runs the monitor in a
# window of a given size; the picture is read with capture-pane and checked
# against the port status file, keys scroll and quit it, and the terminal's
# mode must be back after "q" and after SIGTERM. A second window runs the
# viewer, which must show the same picture.
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
T=$bindir/tarnadm
[ -x "$T" ] || { echo "no tarnadm in $bindir" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux missing: skipped" >&2; exit 77; }

work=$(mktemp -d /tmp/tarnadm_monitor.XXXXXX)
sock=$work/tmux.sock
tm() { tmux -S "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null; [ -n "$KEEP" ] || rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

root=$work/root
mkdir -p "$root/system/clients/localhost.tarn" "$root/demo/system"
printf 'boxname=demo\n' >"$root/system/profile"
: >"$root/demo/system/profile"
status=$root/system/clients/localhost.tarn/portinfo
head -c 59520 /dev/zero >"$status"

# putrec <port> <status> <line name> [partner]: one record of the status
# file (status at 0, line name at 4, partner at 204; texts code page 437).
putrec() {
  local off=$(($1 * 620))
  printf "$(printf '\\x%02x' "$2")\\x00\\x00\\x00" | dd of="$status" bs=1 seek=$off conv=notrunc status=none
  printf '%b\0' "$3" | dd of="$status" bs=1 seek=$((off + 4)) conv=notrunc status=none
  [ -z "${4:-}" ] || printf '%b\0' "$4" | dd of="$status" bs=1 seek=$((off + 204)) conv=notrunc status=none
}
# The expected monitor line of a port.
row() { printf ' %4u  %-30.30s  %s' "$1" "$2" "$3"; }

for p in $(seq 0 29); do putrec "$p" 2 "Modem $p"; done
putrec 1 7 'B\x81ro' hub          # "Büro" in code page 437, shown as "Buero"
putrec 2 9 Leitung
putrec 3 8 Telnet 10.0.0.1
putrec 4 5 'Gro\xE1raum' 'M\x81ller'
putrec 40 3 ISDN
putrec 95 1 Console

# capture <window>: the window's picture, trailing blanks removed.
capture() { tm capture-pane -p -t "mon:$1" | sed 's/ *$//'; }
# waitfor <window> <text>: waits up to 20 seconds for text in the picture.
waitfor() {
  local i
  for i in $(seq 1 200); do
    capture "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "window $1 never showed \"$2\"; it shows:"
  capture "$1" >&2
  return 1
}
# samepicture <what>: waits up to 20 seconds until viewer and monitor show
# the same picture.
samepicture() {
  local i
  for i in $(seq 1 200); do
    [ "$(capture 0)" = "$(capture 1)" ] && return 0
    sleep 0.1
  done
  fail "$1"
  diff <(capture 0) <(capture 1) >&2
  return 1
}
# waitfile <file>: waits up to 20 seconds for the file.
waitfile() {
  local i
  for i in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 never appeared"
  return 1
}

# run <name> <tarnadm arguments...>: the command line for a window that
# notes the terminal's mode before and after, the program's process id and
# its exit status, then stays open.
run() {
  local name=$1; shift
  printf 'stty -g >%q; sh -c %q sh %s; echo $? >%q; stty -g >%q; exec sleep 600' \
    "$work/$name.before" \
    "echo \$\$ >$work/$name.pid; exec env TARNDIR=$root LANG=C.UTF-8 $T \"\$@\"" \
    "$*" "$work/$name.status" "$work/$name.after"
}

tm -f /dev/null new-session -d -x 80 -y 24 -s mon "$(run mon monitor --mirror 5)"
waitfor 0 "tarnadm monitor  box demo  32 of 96 ports with a status"
pic=$(capture 0)
[ "$(printf '%s\n' "$pic" | wc -l)" -eq 24 ] || fail "the picture is not 24 lines"
[ "$(printf '%s\n' "$pic" | sed -n 2p)" = " Port  Status                          Line" ] || fail "column heads"
for want in "$(row 0 '- frei -' 'Modem 0')" "$(row 1 'Box hub' Buero)" \
            "$(row 2 '- Error -' Leitung)" "$(row 3 'IP 10.0.0.1' Telnet)" \
            "$(row 4 Mueller Grossraum)" "$(row 20 '- frei -' 'Modem 20')"; do
  printf '%s\n' "$pic" | grep -qxF -- "$want" || fail "no line \"$want\""
done
printf '%s\n' "$pic" | grep -qF "Modem 21" && fail "more port lines than the terminal has"
[ "$(printf '%s\n' "$pic" | sed -n 24p)" = " q quit  Up/Down PgUp/PgDn Home/End scroll   ports 1-21 of 32" ] ||
  fail "key line: $(printf '%s\n' "$pic" | sed -n 24p)"

# Colours: title white on blue, free ports green, errors red, key line on white.
colours=$(tm capture-pane -p -e -t mon:0)
printf '%s\n' "$colours" | sed -n 1p | grep -qF $'\e[44m' || fail "title not on blue"
printf '%s\n' "$colours" | sed -n 3p | grep -qF $'\e[32m' || fail "free port not green"
printf '%s\n' "$colours" | sed -n 5p | grep -qF $'\e[31m' || fail "error port not red"
printf '%s\n' "$colours" | sed -n 24p | grep -qF $'\e[47m' || fail "key line not on white"

# The viewer in a second window of the same size shows the same picture.
tm new-window -d -t mon:1 "$(run view watch 5)"
waitfor 1 "tarnadm monitor  box demo  32 of 96 ports"
samepicture "viewer and monitor differ"

# Keys scroll: one line down, a page down, to the end, home again.
tm send-keys -t mon:0 Down
waitfor 0 "ports 2-22 of 32"
[ "$(capture 0 | sed -n 3p)" = "$(row 1 'Box hub' Buero)" ] || fail "Down did not scroll one line"
tm send-keys -t mon:0 NPage
waitfor 0 "ports 12-32 of 32"
capture 0 | grep -qxF -- "$(row 95 '- TARN -' Console)" || fail "last port not shown after PageDown"
capture 0 | grep -qxF -- "$(row 40 '- Anruf -' ISDN)" || fail "port 40 not shown"
waitfor 1 "ports 12-32 of 32"
samepicture "viewer does not follow"
tm send-keys -t mon:0 Home
waitfor 0 "ports 1-21 of 32"
tm send-keys -t mon:0 End
waitfor 0 "ports 12-32 of 32"
tm send-keys -t mon:0 PPage
waitfor 0 "ports 1-21 of 32"

# A change of the status file shows within a second or two.
putrec 10 9 'Modem 10'
waitfor 0 "$(row 10 '- Error -' 'Modem 10')"

# q leaves the viewer and the monitor; the terminal modes are restored.
tm send-keys -t mon:1 q
waitfile "$work/view.after" && cmp -s "$work/view.before" "$work/view.after" ||
  fail "viewer: terminal mode not restored after q"
tm send-keys -t mon:0 q
waitfile "$work/mon.after"
[ "$(cat "$work/mon.status" 2>/dev/null)" = 0 ] || fail "monitor status after q: $(cat "$work/mon.status")"
cmp -s "$work/mon.before" "$work/mon.after" || fail "monitor: terminal mode not restored after q"
[ "$(cat "$work/mon.before")" != "" ] || fail "no terminal mode noted"

# SIGTERM ends the monitor, and the terminal's mode is back all the same.
tm new-window -d -t mon:2 "$(run term monitor)"
waitfor 2 "tarnadm monitor  box demo"
waitfile "$work/term.pid" && kill -TERM "$(cat "$work/term.pid")"
waitfile "$work/term.after"
[ "$(cat "$work/term.status")" = 143 ] || fail "monitor status after SIGTERM: $(cat "$work/term.status")"
cmp -s "$work/term.before" "$work/term.after" || fail "monitor: terminal mode not restored after SIGTERM"

# A bigger terminal shows more ports and wider lines; Escape leaves.
tm new-session -d -x 100 -y 40 -s big "$(run big monitor)"
for i in $(seq 1 200); do
  tm capture-pane -p -t big:0 | grep -qF "ports 1-32 of 32" && break
  sleep 0.1
done
bigpic=$(tm capture-pane -p -t big:0)
printf '%s\n' "$bigpic" | grep -qF "ports 1-32 of 32" || fail "a 100x40 terminal does not show all ports"
printf '%s\n' "$bigpic" | grep -qxF -- "$(row 95 '- TARN -' Console)" || fail "port 95 not on the big screen"
[ "$(tm capture-pane -p -N -t big:0 | sed -n 1p | wc -c)" -eq 101 ] || fail "title not as wide as the terminal"
tm send-keys -t big:0 Escape
waitfile "$work/big.after"
[ "$(cat "$work/big.status")" = 0 ] || fail "monitor status after Escape: $(cat "$work/big.status")"
cmp -s "$work/big.before" "$work/big.after" || fail "monitor: terminal mode not restored after Escape"

# Usage errors.
TARNDIR=$root "$T" monitor --mirror 96 </dev/null >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "--mirror 96 is not a usage error"
TARNDIR=$root "$T" watch x </dev/null >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "watch x is not a usage error"
TARNDIR=$root "$T" monitor </dev/null >"$work/out" 2>"$work/err"
[ $? -eq 1 ] && grep -q "not a terminal" "$work/err" || fail "monitor without a terminal"

exit $failed
