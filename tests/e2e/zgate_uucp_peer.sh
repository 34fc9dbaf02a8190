#!/bin/bash
# zgate against a real Taylor UUCP neighbour (see uucppeer.bash).
#
# Outgoing: the mailbox's ZConnect mail and news buffers for the neighbour
# "hub" go through "zgate 7 hub -pg" into UUCP jobs in our spool; uucico
# carries them to hub, whose uuxqt runs its rnews and rmail stand-ins. The
# neighbour must receive exactly the batch (after unpacking) and each mail
# with its recipients, as command 4 makes them from the same buffers.
#
# Incoming: hub queues rnews (plain and gzip-packed) and rmail jobs for us
# with uux; uucico carries them into our spool (our uuxqt does not run);
# "zgate 7 hub" converts them into the mailbox's ZConnect buffers and
# deletes the consumed job and data files.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/uucppeer.bash"
source "$here/zgatedata.bash"
source "$here/zgatesite.bash"
uucppeer_usable || exit 77
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] || { echo "no zgate in $bindir" >&2; exit 1; }
command -v setpriv >/dev/null || { echo "setpriv missing" >&2; exit 77; }

work=
trap 'uucppeer_cleanup; [ -z "$work" ] || rm -rf "$work"' EXIT
uucppeer_setup mybox hub || exit 1
work=$(mktemp -d /tmp/zgate_peer.XXXXXX) || exit 1

fail() {
  echo "FAIL: $*" >&2
  echo "=== zgate log" >&2; cat "$work/zgate.log" >&2 2>/dev/null
  uucppeer_showlogs
  exit 1
}

# The gateway reads zgate.cfg beside its program: a private copy.
uucpuid=$(id -u uucp)
nobody=$(id -u nobody 2>/dev/null || echo 65534)
zgatework "$bindir/zgate" "$work" "uucpspooldir=$UP_OURS_SPOOL" "uucpuid=$uucpuid" tarnuid=0 ||
  exit 1
mkdir -p "$work/box/mybox/user/hub" "$work/box/mybox/spool/zcmail" "$work/box/mybox/spool/zcnews"
# The job directory of hub with the subdirectories the gateway expects.
mkdir -p "${UP_OURS_SPOOL}hub/C." "${UP_OURS_SPOOL}hub/D."
chown -R uucp:uucp "${UP_OURS_SPOOL}hub"

# zgate 7/8 run with the real user unprivileged and effective user root.
zgate7() { setpriv --ruid="$nobody" --clear-groups "$work/bin/zgate" 7 "$@"; }

body1=$'Erster Artikel\r\nZeile zwei\r\n'
body2=$'Zweiter Artikel\r\n'
mailbody=$'Hallo Bob,\r\nGruss\r\n'
{
  zcmsg /DE/TEST -- "news one" "$body1"
  zcmsg /DE/TEST/SUB -- "news two" "$body2"
} >"$work/box/mybox/user/hub/hub.brt"
{
  zcmsg bob@hub.example.org carol@elsewhere.example -- "mail one" "$mailbody"
  zcmsg dave@hub.example.org -- "mail two" $'second mail\r\n'
} >"$work/box/mybox/user/hub/hub.prv"

# What command 4 makes of the same buffers, unpacked, in a scratch job dir.
mkdir -p "$work/expect/C." "$work/expect/D."
for b in hub.brt hub.prv; do
  cp "$work/box/mybox/user/hub/$b" "$work/$b"
  "$work/bin/zgate" 4 "$work/$b" "$work/expect" hub 2>/dev/null || fail "command 4 on $b"
done
expbatch=$(grep -l '^C rnews$' "$work"/expect/D./D.hubX* | head -1)
[ -n "$expbatch" ] || fail "command 4 made no rnews job"
expbatchdata=$work/expect/D./$(sed -n 's/^F D\.mybox/D.hub/p' "$expbatch")
[ -s "$expbatchdata" ] || fail "command 4 batch data $expbatchdata"

# Incoming jobs, queued on hub for us before the call.
rnewsbatch "incoming plain" "plain news body" | uucppeer_uux hub - -r 'mybox!rnews' || fail "uux rnews"
{ printf '#! gunbatch\n'; rnewsbatch "incoming packed" "packed news body" | gzip -c; } |
  uucppeer_uux hub - -r 'mybox!rnews' || fail "uux packed rnews"
printf 'From: alice@hub.example.org\nTo: sysop@mybox.example.org\nSubject: incoming mail\nMessage-ID: <im1@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\nincoming mail body\n' |
  uucppeer_uux hub - -r -a alice 'mybox!rmail' sysop@mybox.example.org || fail "uux rmail"

# 1. Outgoing half (nothing has arrived yet for the incoming half).
zgate7 hub -pg 2>"$work/run1.err" || fail "zgate 7 (1): $(cat "$work/run1.err")"
[ ! -e "$work/box/mybox/user/hub/hub.brt" ] || fail "news buffer not consumed"
[ ! -e "$work/box/mybox/user/hub/hub.prv" ] || fail "mail buffer not consumed"
[ ! -e "${UP_OURS_SPOOL}LCK..hub" ] || fail "site lock left"
ls "${UP_OURS_SPOOL}hub/C./"C.* >/dev/null 2>&1 || fail "no command files in our spool"
# The files our command files send (first field of each S line).
sent=$(awk '$1 == "S" { print $2 }' "${UP_OURS_SPOOL}hub/C./"C.*)

# 2. The call: our jobs to hub (hub's uuxqt runs), hub's jobs to us.
uucppeer_call -q || fail "uucico call"
left=$(find "${UP_OURS_SPOOL}hub/C." -type f; for f in $sent; do ls "${UP_OURS_SPOOL}hub/D./$f" 2>/dev/null; done)
[ -z "$left" ] || fail "jobs not sent: $left"

# The neighbour's rnews got the gzip batch, which unpacks to command 4's batch.
rn=$(uucppeer_records hub rnews)
[ "$(echo "$rn" | grep -c .)" = 1 ] || fail "hub rnews calls: $rn"
[ "$(head -1 "$rn.in")" = "#! gunbatch" ] || fail "batch not packed: $(head -c 40 "$rn.in")"
tail -n +2 "$rn.in" | gunzip >"$work/got.batch" || fail "received batch does not unpack"
cmp "$work/got.batch" "$expbatchdata" || fail "received batch differs from the batch"
grep -q '^Subject: news one$' "$work/got.batch" && grep -q '^Newsgroups: de.test.sub$' "$work/got.batch" ||
  fail "batch content"
# Each mail, with its recipients, as command 4 makes it.
rm=$(uucppeer_records hub rmail)
[ "$(echo "$rm" | grep -c .)" = 2 ] || fail "hub rmail calls: $rm"
expmails=$(grep -l '^C rmail' "$work"/expect/D./D.hubX*)
[ "$(echo "$expmails" | grep -c .)" = 2 ] || fail "command 4 rmail jobs: $expmails"
for x in $expmails; do
  recipients=$(sed -n 's/^C rmail //p' "$x" | tr ' ' '\n')
  data=$work/expect/D./$(sed -n 's/^F D\.mybox/D.hub/p' "$x")
  found=
  for r in $rm; do
    if [ "$(cat "$r.args")" = "$recipients" ] && cmp -s "$r.in" "$data"; then found=$r; fi
  done
  [ -n "$found" ] || fail "no rmail call with recipients $(echo $recipients) and data $data"
done
grep -q '^Subject: mail one$' $(grep -lx 'bob@hub.example.org' $(for r in $rm; do echo "$r.args"; done) |
  sed 's/\.args$/.in/') || fail "mail one content"

# 3. Incoming half: the jobs hub queued are in our spool, untouched by uuxqt.
[ "$(find "${UP_OURS_SPOOL}hub/X." -type f -name 'X.*' | wc -l)" = 3 ] || fail "received execute files"
seqbefore=$(cat "$work/box/system/seqf")
zgate7 hub 2>"$work/run2.err" || fail "zgate 7 (2): $(cat "$work/run2.err")"
left=$(find "${UP_OURS_SPOOL}hub" -type f \( -name 'X.*' -o -name 'D.*' \))
[ -z "$left" ] || fail "consumed files left: $left"
news=$work/box/mybox/spool/zcnews/hub.brt-$seqbefore
[ -s "$news" ] || fail "no news buffer $news: $(ls "$work/box/mybox/spool/zcnews")"
grep -q $'^BET:[ \t]*incoming plain\r$' "$news" || fail "plain article"
grep -q $'^BET:[ \t]*incoming packed\r$' "$news" || fail "packed article"
grep -q 'packed news body' "$news" && grep -q 'plain news body' "$news" || fail "article bodies"
grep -q $'^EMP:[ \t]*/DE/TEST\r$' "$news" || fail "article board"
mail=$work/box/mybox/spool/zcmail/hub.prv
grep -q $'^BET:[ \t]*incoming mail\r$' "$mail" || fail "incoming mail"
grep -q 'incoming mail body' "$mail" || fail "mail body"
grep -qi $'^EMP:[ \t]*sysop@' "$mail" || fail "mail recipient"
[ ! -e "${UP_OURS_SPOOL}LCK..hub" ] || fail "site lock left"

# Command 3 reads the same spool layout: one more job, converted into a file.
rnewsbatch "by command three" "three body" | uucppeer_uux hub - -r 'mybox!rnews' || fail "uux 3"
uucppeer_call -q || fail "second call"
"$work/bin/zgate" 3 "${UP_OURS_SPOOL}hub" "$work/three.zc" hub 2>/dev/null || fail "command 3"
grep -q 'three body' "$work/three.zc" || fail "command 3 output"
[ -z "$(find "${UP_OURS_SPOOL}hub" -type f \( -name 'X.*' -o -name 'D.*' \))" ] || fail "command 3 left files"

# Command 8 reads the command files a real uux queues: the neighbour's own
# machine acts as the local UUCP host of the mailbox (its jobs for "mybox"
# wait in its spool), and the gateway converts them in place.
rnewsbatch "by command eight" "eight body" | uucppeer_uux hub - -r 'mybox!rnews' || fail "uux 8 rnews"
printf 'From: alice@hub.example.org\nSubject: eight mail\n\neight mail body\n' |
  uucppeer_uux hub - -r -a alice 'mybox!rmail' sysop@mybox.example.org || fail "uux 8 rmail"
grep -q '^E ' "${UP_NBR_SPOOL}mybox/C./"C.* || fail "uux wrote no E lines"
sed -i "s|^uucpspooldir=.*|uucpspooldir=$UP_NBR_SPOOL|" "$work/bin/zgate.cfg"
seq8=$(cat "$work/box/system/seqf")
# Command 8 gives up the effective root at once and runs as the user who
# started it: here the UUCP user, who may work in the spool, and who owns
# the mailbox files for this run.
chmod 755 "$work"
chown -R "$uucpuid" "$work/box" "$work/tmp" "$work/zgate.log"
setpriv --ruid="$uucpuid" --clear-groups "$work/bin/zgate" 8 hub 2>"$work/run8.err" ||
  fail "zgate 8: $(cat "$work/run8.err")"
grep -q 'eight body' "$work/box/mybox/spool/zcnews/hub.brt-$seq8" || fail "command 8 news"
grep -q 'eight mail body' "$work/box/mybox/spool/zcmail/hub.prv" || fail "command 8 mail"
left=$(find "${UP_NBR_SPOOL}mybox" -type f \( -name 'C.*' -o -name 'D.*' \))
[ -z "$left" ] || fail "command 8 left files: $left"
echo PASS
