#!/bin/bash
# tarnadm's charging commands in a temporary system root: free time, menu
# checks, host rules, the worked charging example booked and read back from
# "konto" and "auszug", and several processes charging the same free time
# at once.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
tarnadmsetup tarnadm_charging
export LC_ALL=C TZ=UTC

r=$work/root
h=$r/demo/user/hans
mkdir -p "$r/system" "$r/demo/system" "$r/demo/gruppen/gaeste" "$h" "$r/demo/user/otto"
printf 'boxname=demo\n' >"$r/system/profile"
printf 'mwstsatz=160\n' >"$r/demo/system/profile"
: >"$r/demo/gruppen/gaeste/profile"
printf 'Gruppe=gaeste\nKonto=0\n' >"$h/profile"
printf 'Konto=0\n' >"$r/demo/user/otto/profile"
printf 'unit=60\ndisplayunit=60\nunitprice=0,50\n' >"$r/demo/gruppen/gaeste/chat.chg"
printf 'unitprice=1\n' >"$r/demo/gruppen/gaeste/spiele.chg"
printf 'freetime.chat=100\n' >"$h/free"
printf '*.example.org 60\n* 0\n' >"$r/demo/gruppen/gaeste/ch_host"
export TARNDIR=$r

# --- free time, menus, hosts ------------------------------------------------
expect 0 "$T" free hans chat
output 100
expect 0 "$T" free hans spiele
output 0
expect 0 "$T" menu hans chat
output ok
expect 1 "$T" menu hans spiele
output 'Konto leer!'
expect 1 "$T" menu hans foren
output 'Access denied!'
expect 1 "$T" menu otto chat  # no group: no charge profile of its own
output 'Access denied!'
expect 0 "$T" host hans host.example.org 61
output 2
expect 0 "$T" host hans other.net 61
output 0
expect 0 "$T" host otto host.example.org 61
output -1
expect 0 "$T" host hans host.example.org 9223372036854775807
output 153722867280912931
expect 2 "$T" host hans host.example.org viel
expect 1 "$T" free niemand chat

# --- the worked example: 150 seconds of chat with 100 seconds free ----------
start=1700000000  # 22:13:20 UTC
today=$(date +%d.%m.%Y)  # the booking's date is the day it is booked
expect 0 "$T" charge hans chat $start $((start + 150)) Chat
line="0000\t$today\t-1,00\t16,0\t22:13-22:15 Chat (3m, davon 1 frei)"
output "$line"
[ "$(cat "$h/free")" = 'freetime.chat=0' ] || fail "free after the charge: $(cat "$h/free")"
expect 0 "$T" free hans chat
output 0
grep -q '^N:0;H:0;B:100;A:2;D:[0-9]*;S:sysop;M:160;T:MENU.chat;Z:22:13-22:15 Chat (3m, davon 1 frei)$' "$h/konto" ||
  fail "konto: $(cat "$h/konto")"
cmp -s "$h/konto" "$h/auszug" || fail "auszug differs from konto"
expect 0 "$T" konto hans
output "$line"
expect 0 "$T" konto hans a
output "0000 \xb3 $today \xb3   -1,00 \xb3 16,0% \xb3 22:13-22:15 Chat (3m, davon 1 frei)"
expect 0 "$T" konto hans l
output "0000 & $today &   -1,00 & 16,0\\\\% & 22:13-22:15 Chat (3m, davon 1 frei)\\\\\\\\"
expect 0 "$T" get user hans konto
output -100
expect 0 "$T" get user hans buchungsnummer
output 1

# Nothing left to book: a free menu without free time prints nothing.
printf 'unitprice=0\n' >"$r/demo/gruppen/gaeste/frei.chg"
expect 0 "$T" charge hans frei $start $((start + 30))
nothing
[ "$(wc -l <"$h/konto")" -eq 1 ] || fail "a free menu was booked"
# No charge profile: not charged, status 1, logged.
expect 1 "$T" charge hans foren $start $((start + 30))
grep -q 'Failed to charge 30 seconds to user hans for menu foren: no charge profile' "$r/system/logfile" ||
  fail "no log line for a menu without charge profile"
expect 2 "$T" charge hans chat gestern heute
expect 2 "$T" konto hans x
printf 'kaputt\n' >>"$h/konto"
expect 1 "$T" konto hans
output "$line"
expect 0 "$T" konto otto
nothing

# --- several processes charge the same free time at once --------------------
printf 'Gruppe=gaeste\nKonto=0\n' >"$h/profile"
rm -f "$h/konto" "$h/auszug"
printf 'unit=1\nunitprice=1\n' >"$r/demo/gruppen/gaeste/race.chg"
printf 'freetime.race=1000\nfreetime.chat=5\n' >"$h/free"
procs=6 each=300
for p in $(seq $procs); do
  "$T" charge hans race 0 $each >"$work/race.$p" 2>&1 &
done
wait
[ "$(cat "$h/free")" = "$(printf 'freetime.race=0\nfreetime.chat=5')" ] || fail "free after the race: $(cat "$h/free")"
[ "$(wc -l <"$h/konto")" -eq $procs ] || fail "not every charge was booked: $(cat "$work"/race.*)"
sum=0
for n in $(sed -n 's/.*davon \([0-9]*\) frei.*/\1/p' "$h/konto"); do sum=$((sum + n)); done
[ $sum -eq 1000 ] || fail "free seconds spent $sum times, not 1000"
expect 0 "$T" get user hans konto
output -$(( (procs * each - 1000) * 100 ))

exit $failed
