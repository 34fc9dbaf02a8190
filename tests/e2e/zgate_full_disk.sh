#!/bin/bash
# zgate on a full disk and on directories that turn read-only: every command
# ends with status 4 when it could not write all of its output, and after
# the space is freed (or the directory writable again) the same command
# leaves every article and mail exactly once, as a run on a roomy disk does.
# Needs root and tmpfs mounts (skipped otherwise).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/zgatedata.bash"
source "$here/zgatesite.bash"
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] || { echo "no zgate in $bindir" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (tmpfs mounts)" >&2; exit 77; }

work=$(mktemp -d /tmp/zgate_full.XXXXXX)
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# small <dir>: a 1 MB tmpfs mounted on dir.
small() {
  mkdir -p "$1" && mount -t tmpfs -o size=1m tmpfs "$1" || return 1
  mounts+=("$1")
}
grow() { mount -o remount,size=64m "$1"; }
readonly_() { mount -o remount,ro "$1"; }
writable() { mount -o remount,rw "$1"; }
small "$work/probe" || { echo "cannot mount a tmpfs here" >&2; exit 77; }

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
# digests <buffer>: the messages of a buffer, sorted
digests() { zcdigests "$1" | sort; }

zgatework "$bindir/zgate" "$work" "maillogfile=$work/mail.log" || exit 1
Z=$work/bin/zgate
bigbatch 448 11000 art >"$work/batch"        # about 5 MB
bigbatch 1 100 early >"$work/early"

# --- Command 6: the buffer is cut back to its length before the batch.
small "$work/f6"
"$Z" 6 "$work/early" "$work/f6/out.zc" hub 2>/dev/null
"$Z" 6 "$work/early" "$work/roomy6.zc" hub 2>/dev/null
"$Z" 6 "$work/batch" "$work/f6/out.zc" hub 2>/dev/null
check "command 6 full: status 4" same $? 4
check "command 6 full: cut back to before the batch" cmp -s "$work/f6/out.zc" "$work/roomy6.zc"
check "command 6 full: logged" grep -q 'ZC-Puffer konnte nicht geschrieben werden' "$work/zgate.log"
grow "$work/f6"
"$Z" 6 "$work/batch" "$work/f6/out.zc" hub 2>/dev/null
check "command 6 again: status 0" same $? 0
"$Z" 6 "$work/batch" "$work/roomy6.zc" hub 2>/dev/null
check "command 6 again: as on a roomy disk" cmp -s "$work/f6/out.zc" "$work/roomy6.zc"
check "command 6 again: 449 messages" same "$(zcdigests "$work/f6/out.zc" | wc -l)" 449

# --- Command 3: the job whose output did not fit stays whole (execute and
# data file), the buffer is cut back to before it, the scan stops.
small "$work/f3"
s3=$work/spool3
bigbatch 2 100 small | xjob "$s3" hubN0001 rnews
rfcmail "m1" "first mail" | xjob "$s3" hubC0002 "rmail sysop@mybox.example.org"
gzip <"$work/batch" | xjob "$s3" hubN0003 rnews
rfcmail "m2" "second mail" | xjob "$s3" hubC0004 "rmail bob"
cp -a "$s3" "$work/spool3ref"
: >"$work/mail.log"
"$Z" 3 "$s3" "$work/f3/out.zc" hub 2>/dev/null
check "command 3 full: status 4" same $? 4
check "command 3 full: big job kept" test -e "$s3/X./X.hubN0003" -a -e "$s3/D./D.hubN0003"
check "command 3 full: buffer whole" nobroken "$work/f3/out.zc"
check "command 3 full: no article of the big batch" \
  same "$(grep -ac 'art [0-9]* line 0' "$work/f3/out.zc")" 0
grow "$work/f3"
"$Z" 3 "$s3" "$work/f3/out.zc" hub 2>/dev/null
check "command 3 again: status 0" same $? 0
check "command 3 again: spool empty" same "$(find "$s3" -type f | wc -l)" 0
"$Z" 3 "$work/spool3ref" "$work/roomy3.zc" hub 2>/dev/null
check "command 3 again: every message once" same "$(digests "$work/f3/out.zc")" \
  "$(digests "$work/roomy3.zc")"
check "command 3 again: 452 messages" same "$(zcdigests "$work/f3/out.zc" | wc -l)" 452
# each mail was logged once per run: twice in all (full disk run and roomy run)
check "command 3: mail log once per mail" same "$(cut -f3,4 "$work/mail.log" | sort | uniq -c |
  awk '{print $1}' | sort -u)" 2

# --- Command 5 into a full UUCP spool: the jobs made stay whole, the
# buffers keep only what did not become jobs, nothing is moved aside.
mkdir -p "$work/zcin" "$work/out"
small "$work/u5"
zgateworkcfg "$work" "maillogfile=$work/mail.log" "uucpspooldir=$work/u5/" \
  "spooldir=$work/zcin/" "zcoutdir=$work/out/"
mkdir -p "$work/u5/hub/C." "$work/u5/hub/D."
{ bigzc 150 20000 art /DE/TEST; bigzc 3 500 both /DE/TEST carol@hub.example.org; } \
  >"$work/zcin/hub.BRT"
bigzc 5 1000 mail carol@hub.example.org >"$work/zcin/hub.prv"
cp "$work/zcin/hub.BRT" "$work/hub.BRT.orig"
cp "$work/zcin/hub.prv" "$work/hub.prv.orig"
: >"$work/mail.log"
: >"$work/zgate.log"
"$Z" 5 hub 2>/dev/null
check "command 5 full: status 4" same $? 4
check "command 5 full: news buffer stays" test -s "$work/zcin/hub.BRT"
check "command 5 full: news buffer whole" nobroken "$work/zcin/hub.BRT"
check "command 5 full: news buffer smaller" test "$(stat -c %s "$work/zcin/hub.BRT")" -lt \
  "$(stat -c %s "$work/hub.BRT.orig")"
check "command 5 full: not moved aside" same "$(ls "$work/zcin" | grep -c defekt)" 0
jobsok=1
for c in "$work"/u5/hub/C./C.hub*; do
  j=${c##*/C.hub}
  [ -s "$work/u5/hub/D./D.hub$j" ] && [ -s "$work/u5/hub/D./D.hubX$j" ] || jobsok=0
done
check "command 5 full: every job whole" same $jobsok 1
check "command 5 full: no data file without job" same "$(ls "$work/u5/hub/D." | wc -l)" \
  "$((2 * $(ls "$work/u5/hub/C." | wc -l)))"
grow "$work/u5"
"$Z" 5 hub 2>/dev/null
check "command 5 again: status 0" same $? 0
check "command 5 again: buffers consumed" test ! -e "$work/zcin/hub.BRT" -a ! -e "$work/zcin/hub.prv"
sent=$(subjectcounts "$work"/u5/hub/D./D.hub[NC]*)
# the same buffers on a roomy disk
mkdir -p "$work/r5/hub/C." "$work/r5/hub/D."
zgateworkcfg "$work" "uucpspooldir=$work/r5/" "spooldir=$work/zcin/" "zcoutdir=$work/out/"
cp "$work/hub.BRT.orig" "$work/zcin/hub.BRT"
cp "$work/hub.prv.orig" "$work/zcin/hub.prv"
"$Z" 5 hub 2>/dev/null
check "command 5 again: as on a roomy disk" same "$sent" \
  "$(subjectcounts "$work"/r5/hub/D./D.hub[NC]*)"
# a message for a board and an address gives one article and one mail
check "command 5 again: every article and mail once" same \
  "$(echo "$sent" | awk '{print $1 ($3 ~ /^both/ ? "b" : "")}' | sort -u | tr '\n' ' ')" "1 2b "
check "command 5 again: 158 messages" same "$(echo "$sent" | wc -l)" 158
# both-messages: the article and the mail each once; mail log once per mail
check "command 5: mail log once per mail" same "$(cut -f4 "$work/mail.log" | sort | uniq -c |
  awk '{print $1}' | sort -u)" 1
check "command 5: mail log has every mail" same "$(wc -l <"$work/mail.log")" 8

# --- Command 4: a full temporary directory (articles over 1 MB are staged
# in zgate.tmp) and a full home (system/seqf): the temporary files go, the
# good files stay.
small "$work/t4"
mkdir -p "$work/j4/C." "$work/j4/D." "$work/t4/home/system"
cp "$work/box/system/newsgrps" "$work/t4/home/system/"
echo 41 >"$work/t4/home/system/seqf"
bigzc 2 1500000 huge /DE/TEST >"$work/huge.zc"
cp "$work/huge.zc" "$work/huge.orig"
dd if=/dev/zero of="$work/t4/fill" bs=64k 2>/dev/null
zgateworkcfg "$work" "tempdir=$work/t4/" "homedir=$work/t4/home/"
"$Z" 4 "$work/huge.zc" "$work/j4/" hub 2>/dev/null
check "command 4 full temp: status 4" same $? 4
check "command 4 full temp: no temporary file left" same \
  "$(find "$work/t4" -name '*tmp*' | wc -l)" 0
check "command 4 full temp: seqf kept" same "$(cat "$work/t4/home/system/seqf")" 41
check "command 4 full temp: buffer unchanged" cmp -s "$work/huge.zc" "$work/huge.orig"
check "command 4 full temp: no job" same "$(ls "$work/j4/D." | wc -l)" 0
rm -f "$work/t4/fill"
grow "$work/t4"
"$Z" 4 "$work/huge.zc" "$work/j4/" hub 2>/dev/null
check "command 4 again: status 0" same $? 0
check "command 4 again: both articles once" same \
  "$(subjectcounts "$work"/j4/D./D.hubN* | awk '{print $1}' | tr '\n' ' ')" "1 1 "
check "command 4 again: seqf written" test "$(cat "$work/t4/home/system/seqf")" -gt 41

# --- Command 4 with the buffer on the disk its jobs fill: there is no room
# for a copy of what is left, so the buffer is compacted in place.
small "$work/same"
mkdir -p "$work/same/j/C." "$work/same/j/D."
zgateworkcfg "$work"
bigzc 35 20000 inplace /DE/TEST >"$work/same/buf.zc"
cp "$work/same/buf.zc" "$work/inplace.orig"
"$Z" 4 "$work/same/buf.zc" "$work/same/j/" hub 2>/dev/null
check "command 4 same disk: status 4" same $? 4
check "command 4 same disk: buffer whole" nobroken "$work/same/buf.zc"
check "command 4 same disk: buffer smaller" test "$(stat -c %s "$work/same/buf.zc")" -lt \
  "$(stat -c %s "$work/inplace.orig")"
check "command 4 same disk: no temporary file" same "$(find "$work/same" -name '*tmp*' | wc -l)" 0
grow "$work/same"
"$Z" 4 "$work/same/buf.zc" "$work/same/j/" hub 2>/dev/null
check "command 4 same disk again: status 0" same $? 0
check "command 4 same disk again: every article once" same \
  "$(subjectcounts "$work"/same/j/D./D.hubN* | awk '{print $1}' | sort | uniq -c | awk '{print $1 "x" $2}')" "35x1"

# --- Command 3 with a full spool: a packed batch that cannot be unpacked
# for lack of room stays with its job, still packed.
small "$work/tu"
bigbatch 20 2000 packed | gzip | xjob "$work/tu/spool" hubN0001 rnews
dd if=/dev/zero of="$work/tu/fill" bs=64k 2>/dev/null
zgateworkcfg "$work"
"$Z" 3 "$work/tu/spool" "$work/unpack.zc" hub 2>/dev/null
check "unpack without room: status 4" same $? 4
check "unpack without room: job kept" test -e "$work/tu/spool/X./X.hubN0001"
check "unpack without room: still packed" cmp -s -n 2 <(printf '\037\213') "$work/tu/spool/D./D.hubN0001"
check "unpack without room: no temporary file left" same \
  "$(find "$work/tu" -name '*tmp*' -o -name '*unpack*' | wc -l)" 0
rm -f "$work/tu/fill"
"$Z" 3 "$work/tu/spool" "$work/unpack.zc" hub 2>/dev/null
check "unpack again: status 0" same $? 0
check "unpack again: twenty articles" same "$(zcdigests "$work/unpack.zc" | wc -l)" 20

# --- Read-only between two runs.
zgateworkcfg "$work" "maillogfile=$work/mail.log"
# a) the incoming spool of command 3: nothing converted, the buffer as it was
small "$work/ro3"
bigbatch 3 500 ro | xjob "$work/ro3" hubN0001 rnews
rfcmail "ro mail" "ro body" | xjob "$work/ro3" hubC0002 "rmail bob"
cp -a "$work/ro3" "$work/ro3ref"
"$Z" 6 "$work/early" "$work/ro3.zc" hub 2>/dev/null
cp "$work/ro3.zc" "$work/ro3.before"
readonly_ "$work/ro3"
"$Z" 3 "$work/ro3" "$work/ro3.zc" hub 2>/dev/null
check "read-only spool: status 4" same $? 4
check "read-only spool: buffer as it was" cmp -s "$work/ro3.zc" "$work/ro3.before"
writable "$work/ro3"
"$Z" 3 "$work/ro3" "$work/ro3.zc" hub 2>/dev/null
check "read-only spool again: status 0" same $? 0
cp "$work/ro3.before" "$work/ro3ref.zc"
"$Z" 3 "$work/ro3ref" "$work/ro3ref.zc" hub 2>/dev/null
check "read-only spool again: every message once" same "$(digests "$work/ro3.zc")" \
  "$(digests "$work/ro3ref.zc")"
# b) the buffer directory and c) the job directory of command 5
for which in buffers jobs; do
  small "$work/rob$which"
  small "$work/roj$which/hub"
  mkdir -p "$work/roj$which/hub/C." "$work/roj$which/hub/D."
  zgateworkcfg "$work" "uucpspooldir=$work/roj$which/" "spooldir=$work/rob$which/" \
    "zcoutdir=$work/out/"
  { bigzc 4 500 ro$which /DE/TEST; bigzc 2 500 romail$which carol@hub.example.org; } \
    >"$work/rob$which/hub.BRT"
  cp "$work/rob$which/hub.BRT" "$work/ro$which.orig"
  if [ $which = buffers ]; then readonly_ "$work/rob$which"; else readonly_ "$work/roj$which/hub"; fi
  "$Z" 5 hub 2>/dev/null
  check "read-only $which: status 4" same $? 4
  check "read-only $which: buffer as it was" cmp -s "$work/rob$which/hub.BRT" "$work/ro$which.orig"
  check "read-only $which: no job" same "$(ls "$work/roj$which/hub/D." | wc -l)" 0
  writable "$work/rob$which"
  writable "$work/roj$which/hub"
  "$Z" 5 hub 2>/dev/null
  check "read-only $which again: status 0" same $? 0
  check "read-only $which again: buffer consumed" test ! -e "$work/rob$which/hub.BRT"
  check "read-only $which again: every message once" same \
    "$(subjectcounts "$work/roj$which"/hub/D./D.hub[NC]* | awk '{print $1}' | tr '\n' ' ')" \
    "1 1 1 1 1 1 "
done

exit $failed
