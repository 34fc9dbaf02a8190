#!/bin/bash
# tarnadm send, receive and ports on a system root in a temporary directory:
# messages between processes through the ports' pipes (several senders at
# once, garbage in a pipe), and the port status file (missing, truncated,
# with records).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
cleanup='for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done'
tarnadmsetup tarnadm_messages
pids=()

root=$work/root
tarnadmroot "$root"
export TARNDIR=$root

# waitfor <file>: waits (at most 10 s) until the file exists.
waitfor() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "$1 did not appear"
  return 1
}
# sendretry <args...>: tarnadm send, tried again while the receiver is not
# reading yet or the pipe is full (at most 10 s).
sendretry() {
  for _ in $(seq 200); do
    "$T" "$@" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "send $* never succeeded"
}
# receiver <port> <seconds>: tarnadm receive in the background into
# $work/recv.<port>; waits until the pipe exists.
receiver() {
  "$T" receive "$1" -w "$2" >"$work/recv.$1" 2>"$work/recverr.$1" &
  pids+=($!)
  waitfor "$root/chat/r$1"
}

# --- send to a port nobody serves
expect 1 "$T" send 5 hallo
grep -qx 'tarnadm: port 5 is not served' "$work/err" || fail "unserved port: $(cat "$work/err")"
[ -e "$root/chat/r5" ] && fail "send created the pipe of port 5"
mkdir -p "$root/chat"
mkfifo -m 600 "$root/chat/r6"   # a pipe without reader
expect 1 "$T" send 6 hallo
grep -qx 'tarnadm: port 6 is not served' "$work/err" || fail "pipe without reader: $(cat "$work/err")"

# --- argument checks
expect 2 "$T" send x hallo
expect 2 "$T" send 65536 hallo
expect 2 "$T" -p -1 send 1 hallo
expect 2 "$T" receive 1 -w soon
expect 1 "$T" send 1 "$(head -c 5000 /dev/zero | tr '\0' x)"
grep -q 'at most 4076' "$work/err" || fail "long text: $(cat "$work/err")"

# --- receive with nothing waiting returns at once, prints nothing, and
# leaves the port's pipe (mode 0600)
expect 0 "$T" receive 2
[ -s "$work/out" ] && fail "receive printed $(cat "$work/out")"
[ -p "$root/chat/r2" ] || fail "no pipe for port 2"
[ "$(stat -c %a "$root/chat/r2")" = 600 ] || fail "pipe mode $(stat -c %a "$root/chat/r2")"

# --- one message each from two ports; tab and backslash shown escaped
receiver 3 4
sendretry -p 7 send 3 "Hallo	Welt"
sendretry send 3 'C:\tarn ist da'
wait "${pids[-1]}" || fail "receive 3 failed: $(cat "$work/recverr.3")"
lines=$(wc -l <"$work/recv.3")
[ "$lines" -eq 2 ] || fail "receive 3 printed $lines lines: $(cat "$work/recv.3")"
grep -qE '^7	[0-9]+	Hallo\\tWelt$' "$work/recv.3" || fail "first message: $(cat "$work/recv.3")"
grep -qE '^0	[0-9]+	C:\\\\tarn ist da$' "$work/recv.3" || fail "second message: $(cat "$work/recv.3")"

# --- garbage written into the pipe is dropped; the message behind it arrives
receiver 4 4
printf 'xyz\001\002garbage' >"$root/chat/r4"
sendretry -p 1 send 4 "nach dem Abfall"
wait "${pids[-1]}"
[ "$(cut -f1,3 "$work/recv.4")" = "1	nach dem Abfall" ] || fail "after garbage: $(cat "$work/recv.4")"

# --- many senders at once into one pipe: every message arrives whole
receiver 8 8
senders=()
for i in $(seq 1 24); do
  text=$(printf "Nachricht %02d " "$i"; head -c $((i * 150)) /dev/zero | tr '\0' "$(printf \\$(printf %o $((64 + i))))")
  sendretry -p "$i" send 8 "$text" &
  senders+=($!)
done
for p in "${senders[@]}"; do wait "$p"; done
wait "${pids[-1]}"
[ "$(wc -l <"$work/recv.8")" -eq 24 ] || fail "many senders: $(wc -l <"$work/recv.8") messages"
for i in $(seq 1 24); do
  letter=$(printf \\$(printf %o $((64 + i))))
  want=$(printf "Nachricht %02d " "$i"; head -c $((i * 150)) /dev/zero | tr '\0' "$letter")
  got=$(awk -F'\t' -v p="$i" '$1 == p { print $3 }' "$work/recv.8")
  [ "$got" = "$want" ] || fail "message of port $i arrived mixed or cut (${#got} bytes)"
done

# --- receive refuses a planted link in place of its pipe
ln -s "$work/elsewhere" "$root/chat/r9"
expect 1 "$T" receive 9
grep -qx 'tarnadm: the pipe of port 9 cannot be opened' "$work/err" || fail "link: $(cat "$work/err")"
[ -e "$work/elsewhere" ] && fail "receive followed the link"

# --- ports: a missing status file is made with 96 empty records
status=$root/system/clients/localhost.tarn/portinfo
expect 0 "$T" ports
[ -s "$work/out" ] && fail "ports printed $(cat "$work/out") from a new file"
[ "$(stat -c %s "$status")" = 59520 ] || fail "new status file has $(stat -c %s "$status") bytes"
[ "$(stat -c %a "$status")" = 600 ] || fail "status file mode $(stat -c %a "$status")"
[ "$(tr -d '\0' <"$status" | wc -c)" -eq 0 ] || fail "new status file not empty"
grep -q 'portinfot::open: Warnung: Erstelle neue Portinfo\.' "$root/system/logfile" || fail "no warning"

# putrecord <port> <status byte> <line name> <partner>: one record.
putrecord() {
  printf "\\x$(printf %02x "$2")" | dd of="$status" bs=1 seek=$(($1 * 620)) conv=notrunc status=none
  printf '%s' "$3" | dd of="$status" bs=1 seek=$(($1 * 620 + 4)) conv=notrunc status=none
  printf '%s' "$4" | dd of="$status" bs=1 seek=$(($1 * 620 + 204)) conv=notrunc status=none
}
putrecord 0 1 Console TARN
putrecord 3 7 ttyS1 hub
putrecord 17 8 "Telnet 1" 192.0.2.7
putrecord 40 10 ttyS4 x
putrecord 95 2 "ISDN	2" ""
expect 0 "$T" ports
printf '0\t1\t- TARN -\tConsole\n3\t7\tBox hub\tttyS1\n17\t8\tIP 192.0.2.7\tTelnet 1\n40\t10\t\tttyS4\n95\t2\t- frei -\tISDN\\t2\n' >"$work/want"
cmp -s "$work/out" "$work/want" || fail "ports printed: $(cat -A "$work/out")"

# --- a truncated status file is rebuilt empty
truncate -s 1000 "$status"
: >"$root/system/logfile"
expect 0 "$T" ports
[ -s "$work/out" ] && fail "ports printed $(cat "$work/out") from a truncated file"
[ "$(stat -c %s "$status")" = 59520 ] || fail "rebuilt file has $(stat -c %s "$status") bytes"
grep -q 'Warnung: Erstelle neue Portinfo\.' "$root/system/logfile" || fail "no warning for the truncated file"
ls "$root/system/clients/localhost.tarn" | grep -v '^portinfo$' && fail "temporary file left behind"

exit $failed
