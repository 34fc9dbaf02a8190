#!/bin/bash
# tarnadm's store commands in a temporary system root: tickets (also drawn
# by several processes at once), get and set on every kind of keyed store,
# language strings and a user's flags.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
tarnadmsetup tarnadm_stores
export LC_ALL=C

r=$work/root
mkdir -p "$r/system/clients/kunde" "$r/port/3" "$r/demo/system" "$r/demo/gruppen/gaeste" \
  "$r/demo/user/hans/mail" "$r/demo/bretter/Z-NETZ/TEST"
printf 'boxname=demo\n' >"$r/system/profile"
: >"$r/demo/system/profile"
printf 'Mod\nPoint\nSysop\n' >"$r/demo/system/flags"
printf 'Userflag.Mod=1\nMainmenu=gast\n' >"$r/demo/gruppen/gaeste/profile"
printf 'Gruppe=gaeste\nUserflag.Sysop=1\nKonto=150\nVorname=Hans\n' >"$r/demo/user/hans/profile"
printf 'unit=60\nunitprice=0,50\n' >"$r/demo/gruppen/gaeste/chat.chg"
printf 'gruss=Hallo\nende=Tsch\x81ss\n' >"$r/system/default.nls"
printf 'gruss=Hello\nende=\n' >"$r/system/en.nls"
printf 'nextid=7\n' >"$r/demo/bretter/Z-NETZ/TEST/profile"
export TARNDIR=$r

# --- tickets ---------------------------------------------------------------
for n in 10 11 12; do
  expect 0 "$T" ticket
  output "$n"
done
[ "$(cat "$r/demo/system/ticket.dat")" = 13 ] || fail "ticket.dat holds $(cat "$r/demo/system/ticket.dat")"
printf 'kaputt\n' >"$r/demo/system/ticket.dat"
expect 1 "$T" ticket
grep -q 'no ticket drawn' "$work/err" || fail "a damaged counter is not reported"
[ "$(cat "$r/demo/system/ticket.dat")" = kaputt ] || fail "a damaged counter was overwritten"
rm "$r/demo/system/ticket.dat"

# Several processes draw at once: every number once, none skipped.
procs=4 draws=60
for p in $(seq $procs); do
  (for i in $(seq $draws); do "$T" ticket || echo FAILED; done >"$work/draws.$p") &
done
wait
cat "$work"/draws.* | sort -n >"$work/drawn"
grep -q FAILED "$work/drawn" && fail "a concurrent draw failed"
seq 10 $((10 + procs * draws - 1)) | cmp -s - "$work/drawn" || fail "concurrent draws not distinct and consecutive from 10"
[ "$(cat "$r/demo/system/ticket.dat")" = $((10 + procs * draws)) ] || fail "ticket.dat after the concurrent draws"

# --- get and set on every kind ---------------------------------------------
# kind, name, the file below the root, and whether it must exist beforehand.
while read -r kind name file; do
  expect 0 "$T" set "$kind" "$name" Testkey "wert $kind"
  grep -qx "Testkey=wert $kind" "$r/$file" || fail "set $kind $name did not write $file"
  expect 0 "$T" get "$kind" "$name" TESTKEY
  output "wert $kind"
done <<'EOF'
user hans demo/user/hans/profile
user HANS demo/user/hans/profile
group gaeste demo/gruppen/gaeste/profile
folder /Z-NETZ/TEST demo/bretter/Z-NETZ/TEST/profile
folder hans demo/user/hans/mail/profile
bank hans demo/user/hans/einzug
chargeinfo gaeste/chat demo/gruppen/gaeste/chat.chg
chargeinfo /chat demo/gruppen/chat.chg
client kunde system/clients/kunde/profile
device 3 port/3/device
ticket 471 demo/ticket/4/7/1/profile
nls en system/en.nls
EOF
expect 0 "$T" get user hans
grep -qx 'Vorname=Hans' "$work/out" && grep -qx 'Konto=150' "$work/out" || fail "get user hans: $(cat "$work/out")"
expect 0 "$T" get folder /Z-NETZ/TEST
output 'nextid=7\nTestkey=wert folder'
expect 0 "$T" get user hans fehlt
output ''
[ -d "$r/demo/ticket/4/7/1" ] || fail "set ticket did not make the ticket's directories"

# Names that lead out of the store's directory, unknown kinds, bad entries.
expect 1 "$T" set user ../../system x y
expect 1 "$T" set folder /../../../system x y
expect 1 "$T" set chargeinfo gaeste/../profile x y
expect 1 "$T" get nls ../demo/user/hans/profile
expect 1 "$T" get chargeinfo chat
expect 1 "$T" get device drei
[ -e "$r/system/profile.tmp" ] && fail "a name led out of its store"
expect 2 "$T" get kaputt x
grep -q 'unknown kind "kaputt"' "$work/err" || fail "unknown kind not named"
expect 2 "$T" set user hans "" x
expect 2 "$T" set user hans "a=b" x
expect 2 "$T" set user hans key $'zwei\nZeilen=1'
expect 2 "$T" set user hans key "$(printf '%0100d' 0)"
expect 1 "$T" get user niemand
grep -q 'cannot be read' "$work/err" || fail "a missing store is not reported"
expect 1 "$T" set user niemand x y
grep -q 'could not be written' "$work/err" || fail "an unwritable store is not reported"
printf 'a=1\nkaputt\nb=2\n' >"$r/system/clients/kunde/profile"
expect 1 "$T" get client kunde
output 'a=1'
expect 1 "$T" set client kunde c 3
grep -qx 'b=2' "$r/system/clients/kunde/profile" || fail "a store read only in part was written"

# A held lock: set waits for it, then gives up with status 1.
mkdir -p "$r/demo/lock"
: >"$r/demo/lock/groupprofile.gaeste"
"$T" set group gaeste Security 3 >"$work/lockout" 2>"$work/lockerr"
[ $? -eq 1 ] || fail "set under a held lock did not fail"
grep -q 'locked by another process' "$work/lockerr" || fail "held lock not reported: $(cat "$work/lockerr")"
grep -q Security "$r/demo/gruppen/gaeste/profile" && fail "set wrote without the lock"
rm "$r/demo/lock/groupprofile.gaeste"

# --- language strings and flags ---------------------------------------------
expect 0 "$T" nls gruss
output Hallo
expect 0 "$T" nls -l en gruss
output Hello
expect 0 "$T" nls -l en ende
output 'Tsch\x81ss'
expect 0 "$T" nls -l en fehlt
output ''
expect 0 "$T" flags hans
output 'Mod\nSysop'
expect 0 "$T" flags Hans
output 'Mod\nSysop'
expect 1 "$T" flags niemand
grep -q 'no user "niemand"' "$work/err" || fail "flags of a missing user"

exit $failed
