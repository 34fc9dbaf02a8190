#!/bin/bash
# zgate runs that fail at their last job or are killed half-way, buffers
# whose header values hold a bare LF, and recipients that used to be dropped
# without a word: nothing is lost, nothing doubled, every drop is logged.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/zgatedata.bash"
source "$here/zgatesite.bash"
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] || { echo "no zgate in $bindir" >&2; exit 1; }

work=$(mktemp -d /tmp/zgate_interrupted.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  echo "=== zgate log" >&2; cat "$work/zgate.log" >&2 2>/dev/null
  failed=1
}
check() {  # check <message> <command...>
  local m=$1; shift
  "$@" || fail "$m"
}
same() { [ "$1" = "$2" ]; }
nobroken() { ! zcdigests "$1" | grep -q BROKEN; }
digests() { zcdigests "$1" | sort; }
# rmailrecipients <jobdir>: every recipient of the rmail execute files, one a line
rmailrecipients() { cat "$1"/D./D.*X* 2>/dev/null | sed -n 's/^C rmail //p' | tr ' ' '\n'; }

zgatework "$bindir/zgate" "$work" "maillogfile=$work/mail.log" || exit 1
Z=$work/bin/zgate
uucp=$work/uucp
config() {
  zgateworkcfg "$work" "maillogfile=$work/mail.log" "uucpspooldir=$uucp/" \
    "spooldir=$work/zcin/" "zcoutdir=$work/out/"
}
config
mkdir -p "$work/zcin" "$work/out"

# --- 1. The last job of a buffer cannot be made (its command file name is
# taken by a directory): the buffer is not deleted, it keeps that mail, and
# the mail log names only the mails whose jobs exist.
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
for who in alice bob carol; do bigzc 1 300 "to-$who" "$who@hub.example.org"; done \
  >"$work/zcin/hub.prv"
echo 5 >"$work/box/system/seqf"
mkdir "$uucp/hub/C./C.hubC0007"     # carol's job, the last one
"$Z" 5 hub 2>/dev/null
check "last mail job fails: status 4" same $? 4
check "last mail job fails: buffer stays" test -e "$work/zcin/hub.prv"
check "last mail job fails: buffer holds carol's mail only" same \
  "$(grep -a '^EMP: ' "$work/zcin/hub.prv")" $'EMP: carol@hub.example.org\r' 
check "last mail job fails: no mail log line for carol" same "$(grep -c carol "$work/mail.log")" 0
check "last mail job fails: no half job" test ! -e "$uucp/hub/D./D.hubC0007" \
  -a ! -e "$uucp/hub/D./D.hubXC0007"
rmdir "$uucp/hub/C./C.hubC0007"
"$Z" 5 hub 2>/dev/null
check "last mail job again: status 0" same $? 0
check "last mail job again: buffer consumed" test ! -e "$work/zcin/hub.prv"
check "last mail job again: one job each" same "$(rmailrecipients "$uucp/hub" | sort | uniq -c |
  awk '{print $1 $2}' | tr '\n' ' ')" "1alice@hub.example.org 1bob@hub.example.org 1carol@hub.example.org "
check "last mail job again: one mail log line each" same \
  "$(cut -f3 "$work/mail.log" | sort | uniq -c | awk '{print $1}' | tr '\n' ' ')" "1 1 1 "

# The same for the last news batch: its articles stay in the buffer, and no
# data file without job is left behind.
rm -rf "$uucp/hub"
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
bigzc 12 500 last /DE/TEST >"$work/zcin/hub.BRT"
cp "$work/zcin/hub.BRT" "$work/last.orig"
echo 5 >"$work/box/system/seqf"
mkdir "$uucp/hub/C./C.hubN0005"
"$Z" 5 hub 2>/dev/null
check "last batch fails: status 4" same $? 4
check "last batch fails: buffer as it was" cmp -s "$work/zcin/hub.BRT" "$work/last.orig"
check "last batch fails: no data file left" same "$(ls "$uucp/hub/D." | wc -l)" 0
rmdir "$uucp/hub/C./C.hubN0005"
"$Z" 5 hub 2>/dev/null
check "last batch again: status 0" same $? 0
check "last batch again: buffer consumed" test ! -e "$work/zcin/hub.BRT"
check "last batch again: twelve articles once" same \
  "$(subjectcounts "$uucp"/hub/D./D.hubN* | awk '{print $1}' | sort | uniq -c | awk '{print $1 "x" $2}')" "12x1"

# A message for a board and an address whose mail job was made but whose
# batch failed keeps only its board line: the next run sends the article,
# not the mail a second time.
rm -rf "$uucp/hub"
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
bigzc 2 300 combo /DE/TEST frank@hub.example.org >"$work/zcin/hub.BRT"
echo 5 >"$work/box/system/seqf"
mkdir "$uucp/hub/C./C.hubN0005"
"$Z" 5 hub 2>/dev/null
check "batch of mixed messages fails: status 4" same $? 4
check "batch of mixed messages fails: only the board lines stay" same \
  "$(grep -a '^EMP: ' "$work/zcin/hub.BRT" | tr -d '\r' | tr '\n' ' ')" "EMP: /DE/TEST EMP: /DE/TEST "
rmdir "$uucp/hub/C./C.hubN0005"
"$Z" 5 hub 2>/dev/null
check "batch of mixed messages again: status 0" same $? 0
check "batch of mixed messages again: each article once" same \
  "$(subjectcounts "$uucp"/hub/D./D.hubN* | awk '{print $1 $3}' | tr '\n' ' ')" "1combo-1 1combo-2 "
check "batch of mixed messages again: each mail once" same \
  "$(subjectcounts "$uucp"/hub/D./D.hubC* | awk '{print $1 $3}' | tr '\n' ' ')" "1combo-1 1combo-2 "

# --- 2. A run killed while it appends (the file-size limit stops it with
# SIGXFSZ in the middle of a large article; the part of it beyond 1 MB is
# first staged in a temporary file of about 2 MB, which the limit lets
# pass): the next run takes back what the killed job had appended and
# converts it again, whole.
# killedrun <limit in KiB> <zgate arguments...>: runs zgate under the limit.
killedrun() {
  local limit=$1; shift
  { (ulimit -f "$limit"; exec "$Z" "$@") 2>/dev/null; } 2>/dev/null
}
bigbatch 1 100 before >"$work/before"
s=$work/spool2
{ bigbatch 2 200 small; bigbatch 1 3000000 large; } | xjob "$s" hubN0001 rnews
rfcmail "after" "mail after the batch" | xjob "$s" hubC0002 "rmail bob"
cp -a "$s" "$work/spool2ref"
"$Z" 6 "$work/before" "$work/killed.zc" hub 2>/dev/null
cp "$work/killed.zc" "$work/roomy.zc"
killedrun 2500 3 "$s" "$work/killed.zc" hub
check "killed append: killed by the limit" same $? 153
check "killed append: the buffer was left broken" same "$(zcdigests "$work/killed.zc" | tail -1)" BROKEN
check "killed append: job still waiting" test -e "$s/X./X.hubN0001"
: >"$work/zgate.log"
"$Z" 3 "$s" "$work/killed.zc" hub 2>/dev/null
check "killed append again: status 0" same $? 0
check "killed append again: taken back and logged" grep -q 'zcpuffer: .*hubN0001' "$work/zgate.log"
"$Z" 3 "$work/spool2ref" "$work/roomy.zc" hub 2>/dev/null
check "killed append again: every message once" same "$(digests "$work/killed.zc")" \
  "$(digests "$work/roomy.zc")"
check "killed append again: five messages" same "$(zcdigests "$work/killed.zc" | wc -l)" 5

# Command 6 killed the same way, then run again.
{ bigbatch 2 200 six; bigbatch 1 3000000 sixlarge; } >"$work/sixbatch"
"$Z" 6 "$work/before" "$work/six.zc" hub 2>/dev/null
cp "$work/six.zc" "$work/sixroomy.zc"
killedrun 2500 6 "$work/sixbatch" "$work/six.zc" hub
check "killed command 6: killed by the limit" same $? 153
"$Z" 6 "$work/sixbatch" "$work/six.zc" hub 2>/dev/null
check "killed command 6 again: status 0" same $? 0
"$Z" 6 "$work/sixbatch" "$work/sixroomy.zc" hub 2>/dev/null
check "killed command 6 again: as if never killed" cmp -s "$work/six.zc" "$work/sixroomy.zc"

# Command 5 killed the same way; after the stale site lock is removed (the
# recovery the README gives) the next run leaves every article once.
rm -rf "$uucp/hub" "$work/out"/*
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
s5=$work/box/spool/hub
{ bigbatch 2 200 five; bigbatch 1 3000000 fivelarge; } | xjob "$s5" hubN0001 rnews
cp -a "$s5" "$work/spool5ref"
killedrun 2500 5 hub
check "killed command 5: killed by the limit" same $? 153
check "killed command 5: lock left behind" test -e "$uucp/LCK..hub"
rm -f "$uucp/LCK..hub"
"$Z" 5 hub 2>/dev/null
check "killed command 5 again: status 0" same $? 0
"$Z" 3 "$work/spool5ref" "$work/fiveroomy.zc" hub 2>/dev/null
check "killed command 5 again: every article once" same "$(digests "$work/out/zgate.brt")" \
  "$(digests "$work/fiveroomy.zc")"

# An outgoing run killed half-way (the file-size limit stops it when an
# article of 1.5 MB is staged, after a first news batch became a job and
# while a second one is open): the jobs made before the kill are not made
# again by the next run, every article and mail is sent once.
# jobdata <jobdir>: the data files that belong to a whole job.
jobdata() {
  local c j
  for c in "$1"/C./C.hub*; do
    [ -e "$c" ] || continue
    j=${c##*/C.hub}
    [ -e "$1/D./D.hubX$j" ] && echo "$1/D./D.hub$j"
  done
}
rm -rf "$uucp/hub" "$work/out"/*
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
{ bigzc 3 500 early grace@hub.example.org; bigzc 1 500 mixed /DE/TEST heidi@hub.example.org
  bigzc 20 20000 bulk /DE/TEST; bigzc 1 1500000 huge /DE/TEST; } >"$work/zcin/hub.BRT"
cp "$work/zcin/hub.BRT" "$work/killedout.orig"
# one packer: a finished batch becomes its job at once
zgateworkcfg "$work" "maillogfile=$work/mail.log" "uucpspooldir=$uucp/" \
  "spooldir=$work/zcin/" "zcoutdir=$work/out/" "packers=1"
killedrun 600 5 hub
check "killed outgoing run: killed by the limit" same $? 153
check "killed outgoing run: mail jobs and a batch made" test "$(jobdata "$uucp/hub" | wc -l)" -ge 5
rm -f "$uucp/LCK..hub"
: >"$work/zgate.log"
"$Z" 5 hub 2>/dev/null
check "killed outgoing run again: status 0" same $? 0
check "killed outgoing run again: journal applied" grep -q 'zcpuffer: .*abgebrochenen Lauf' "$work/zgate.log"
sent=$(subjectcounts $(jobdata "$uucp/hub"))
rm -rf "$work/roomyout"
mkdir -p "$work/roomyout/hub/C." "$work/roomyout/hub/D."
zgateworkcfg "$work" "uucpspooldir=$work/roomyout/" "spooldir=$work/zcin/" "zcoutdir=$work/out/"
cp "$work/killedout.orig" "$work/zcin/hub.BRT"
"$Z" 5 hub 2>/dev/null
config
check "killed outgoing run again: every article and mail once" same "$sent" \
  "$(subjectcounts $(jobdata "$work/roomyout/hub"))"

# A buffer that ends in a cut-off message (a killed run without a trace):
# the next append cuts the broken tail back and logs it.
"$Z" 6 "$work/before" "$work/tail.zc" hub 2>/dev/null
cp "$work/tail.zc" "$work/tailroomy.zc"
bigzc 1 5000 cut /DE/TEST | head -c 3000 >>"$work/tail.zc"
bigbatch 1 100 next | xjob "$work/spool3" hubN0001 rnews
cp -a "$work/spool3" "$work/spool3ref"
: >"$work/zgate.log"
"$Z" 3 "$work/spool3" "$work/tail.zc" hub 2>/dev/null
check "broken tail: status 0" same $? 0
check "broken tail: logged" grep -q 'zcpuffer: .*unvollst' "$work/zgate.log"
"$Z" 3 "$work/spool3ref" "$work/tailroomy.zc" hub 2>/dev/null
check "broken tail: cut back before the append" cmp -s "$work/tail.zc" "$work/tailroomy.zc"

# --- 3. A bare LF inside a header value is part of the value, as the
# reader takes it: the buffer is sent and deleted, not moved aside.
rm -rf "$uucp/hub"
mkdir -p "$uucp/hub/C." "$uucp/hub/D."
{ bigzc 1 300 plain dave@hub.example.org
  printf 'EMP: erin@hub.example.org\r\nABS: sysop@mybox.zer\r\nBET: eins\nzwei\r\n'
  printf 'EDA: 20001226100000W+1\r\nMID: lf@mybox.zer\r\nLEN: 6\r\n\r\nbody\r\n'; } \
  >"$work/zcin/hub.prv"
: >"$work/zgate.log"
"$Z" 5 hub 2>/dev/null
check "bare LF: status 0" same $? 0
check "bare LF: buffer consumed" test ! -e "$work/zcin/hub.prv"
check "bare LF: not moved aside" same "$(ls "$work/zcin" | grep -c defekt)" 0
check "bare LF: both mails sent" same "$(rmailrecipients "$uucp/hub" | sort | tr '\n' ' ')" \
  "dave@hub.example.org erin@hub.example.org "

# --- 6. No silent drops.
# Recipients beyond one rmail line go into a further job for the same mail.
mkdir -p "$work/j6/C." "$work/j6/D."
emps=()
for i in $(seq -w 1 100); do emps+=("recipient$i@a-rather-long-domain-name.example.org"); done
bigzc 1 400 many "${emps[@]}" >"$work/many.zc"
: >"$work/zgate.log"
: >"$work/mail.log"
"$Z" 4 "$work/many.zc" "$work/j6/" hub 2>/dev/null
check "many recipients: status 0" same $? 0
check "many recipients: every one once" same "$(rmailrecipients "$work/j6" | sort | uniq -c |
  awk '$1 == 1' | wc -l)" 100
check "many recipients: more than one job" test "$(ls "$work"/j6/D./D.*X* | wc -l)" -gt 1
check "many recipients: every job the same mail" same \
  "$(for f in "$work"/j6/D./D.hub[CA]*; do case ${f##*/} in *X*) ;; *) md5sum <"$f";; esac; done | sort -u | wc -l)" 1
check "many recipients: logged" grep -q 'rmail-Jobs verteilt' "$work/zgate.log"
check "many recipients: mail log line each" same "$(wc -l <"$work/mail.log")" 100

# An incoming mail without recipients and an article without newsgroups
# reach the sysop, and the log says so.
printf 'From alice Tue Dec 26 10:00:00 2000 remote from hub\nFrom: alice@hub.example.org\nSubject: nobody\n\nfor nobody\n' |
  xjob "$work/spool6" hubC0001 "rmail"
printf '#! rnews 70\nFrom: alice@hub.example.org\nNewsgroups: ,\nSubject: nowhere\n\nfor no board\n' |
  xjob "$work/spool6" hubN0002 "rnews"
: >"$work/zgate.log"
"$Z" 3 "$work/spool6" "$work/six6.zc" hub 2>/dev/null
check "no recipient: status 0" same $? 0
check "no recipient: two messages for the sysop" same \
  "$(grep -ac '^EMP:	sysop@mybox.example.org' "$work/six6.zc")" 2
check "no recipient: mail logged" grep -q 'uucpmailtozc: hub: Mail ohne Empf' "$work/zgate.log"
check "no recipient: article logged" grep -q 'uucpnewstozc: hub: Artikel ohne Newsgroups' "$work/zgate.log"

exit $failed
