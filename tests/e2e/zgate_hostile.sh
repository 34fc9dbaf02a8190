#!/usr/bin/env bash
# zgate against a hostile local user and a hostile UUCP neighbour: a copy of
# zgate made set-user-id root in a temporary directory, started by an
# unprivileged user; links, FIFOs and names planted in the temporary, spool
# and mailbox directories; a batch that unpacks far beyond its size; two
# command-8 runs at once; recipients and file names made to reach the
# neighbour's rmail and uudecode. Needs root (skipped otherwise); nothing
# outside the test's directory is changed.
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] || { echo "zgate not built" >&2; exit 77; }
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 77; }
command -v setpriv >/dev/null || { echo "setpriv missing" >&2; exit 77; }
command -v perl >/dev/null || { echo "perl missing" >&2; exit 77; }
source "$here/zgatedata.bash"
source "$here/zgatesite.bash"

t=$(mktemp -d /tmp/zgate_hostile.XXXXXX) || exit 1
chmod 755 "$t"
trap 'rm -rf "$t"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
check() {  # check <message> <command...>
  local m=$1; shift
  "$@" || fail "$m"
}
contains() { grep -q -- "$2" "$1" 2>/dev/null; }
matches() { [[ $1 =~ $2 ]]; }
missing() { [ ! -e "$1" ] && [ ! -L "$1" ]; }

nobody=$(id -u nobody 2>/dev/null || echo 65534)
nogroup=$(id -g nobody 2>/dev/null || echo 65534)
# A local user starting the set-user-id program (real and effective ids his).
as_user() { setpriv --reuid="$nobody" --regid="$nogroup" --clear-groups "$@"; }

# The installed gateway: a root-owned set-user-id copy beside its root-owned
# zgate.cfg; the mailbox and its UUCP spool belong to the mailbox user.
zgatework "$bindir/zgate" "$t" "uucpspooldir=$t/uucp" "tarnuid=$nobody" || exit 1
Z=$t/bin/zgate
chown root:root "$Z" "$t/bin/zgate.cfg"
chmod 4755 "$Z"
chmod 1777 "$t/tmp"
mkdir -p "$t/box/mybox/user/hub" "$t/box/mybox/spool/zcmail" "$t/box/mybox/spool/zcnews" \
  "$t/uucp/hub/C." "$t/uucp/hub/D." "$t/uucp/hub/X." "$t/rec"
chmod 1777 "$t/rec"
touch "$t/zgate.log"
chown -R "$nobody:$nogroup" "$t/box" "$t/uucp" "$t/zgate.log"
# What only root may read or write.
mkdir -m 700 "$t/root"
printf 'geheim\n' >"$t/root/secret"
printf 'wertvoll\n' >"$t/root/victim"
chmod 600 "$t/root/secret" "$t/root/victim"
# The attacker's own corner.
mkdir -p "$t/evil/bin" "$t/evil/tmp"
chown -R "$nobody:$nogroup" "$t/evil"
# planted <name>: a program in the attacker's PATH that records with which
# effective user it ran (perl keeps the effective id a shell would drop).
planted() {
  printf '#!/usr/bin/perl\nopen(my $f, ">>", "%s/rec/%s") or die; print $f "euid=$>\\n";\nwhile (<STDIN>) {}\n' \
    "$t" "$1" >"$t/evil/bin/$1"
  chmod 755 "$t/evil/bin/$1"
}
victimok() { [ "$(cat "$t/root/victim")" = wertvoll ] && [ "$(stat -c %u "$t/root/victim")" = 0 ]; }
news() { zcmsg /DE/TEST -- "$1" "$1 body"$'\r\n'; }
mail() { zcmsg "${2:-bob@hub.example.org}" -- "$1" "$1 body"$'\r\n'; }

# --- 1. Local root through the set-user-id program.
# A forged program name points at the attacker's zgate.cfg.
cat >"$t/evil/zgate.cfg" <<EOF
site=evil
domain=evil.example
homedir=$t/evil/
logfile=$t/root/pwned.log
uucpspooldir=$t/root/
EOF
for c in 7 8; do
  as_user bash -c 'exec -a "$0" "$1" "$2" hub' "$t/evil/zgate" "$Z" "$c" >/dev/null 2>&1
  check "1: forged name, command $c: attacker's zgate.cfg not read" missing "$t/root/pwned.log"
  check "1: forged name, command $c: no lock in root's directory" missing "$t/root/LCK..hub"
done
# Command 8 starts rmail through the caller's PATH: never as root.
planted rmail
mail "eight out" >"$t/box/mybox/user/hub/hub.prv"
chown "$nobody" "$t/box/mybox/user/hub/hub.prv"
as_user env PATH="$t/evil/bin:/usr/bin:/bin" "$Z" 8 hub >/dev/null 2>&1
check "1: command 8 ran the caller's rmail" [ -s "$t/rec/rmail" ]
check "1: command 8 rmail not as root" [ "$(grep -c 'euid=0$' "$t/rec/rmail" 2>/dev/null)" = 0 ]
# Commands 3 to 6 act with the caller's rights only.
rnewsbatch "six" "six body" >"$t/evil/batch"
as_user "$Z" 6 "$t/evil/batch" "$t/root/made.zc" hub >/dev/null 2>&1
check "1: command 6 status 2 for a file the caller may not create" [ $? = 2 ]
check "1: command 6 made no root file" missing "$t/root/made.zc"
mkdir -p "$t/root/jobs/C." "$t/root/jobs/D."
news "four" >"$t/evil/four.zc"
as_user "$Z" 4 "$t/evil/four.zc" "$t/root/jobs" hub >/dev/null 2>&1
check "1: command 4 made no jobs in root's directory" [ -z "$(ls "$t/root/jobs/D.")" ]
# Command 7 keeps root for the spool but starts its packers through a fixed
# PATH and never with effective root.
planted gzip
planted gunzip
news "seven out" >"$t/box/mybox/user/hub/hub.brt"
printf 'x' | gzip >"$t/uucp/hub/D./D.hubN0701"
printf 'U uucp hub\nF D.hubN0701\nC rnews\n' >"$t/uucp/hub/X./X.hubN0701"
as_user env PATH="$t/evil/bin:/usr/bin:/bin" "$Z" 7 hub -pg >/dev/null 2>&1
check "1: command 7 ran" missing "$t/box/mybox/user/hub/hub.brt"
check "1: command 7 did not run the caller's gzip/gunzip" missing "$t/rec/gzip"
check "1: command 7 did not run the caller's gunzip" missing "$t/rec/gunzip"
check "1: command 7 packed with the real gzip" \
  grep -lq '^#! gunbatch' $(grep -l '^C rnews' "$t"/uucp/hub/D./D.hubX* | sed 's|D\.hubX|D.hub|')
# Without tempdir the caller's TEMP is not used.
mkdir -p "$t/bin2"
cp -p "$Z" "$t/bin2/zgate"
chmod 4755 "$t/bin2/zgate"
grep -v '^tempdir=' "$t/bin/zgate.cfg" >"$t/bin2/zgate.cfg"
ln -s "$t/root/victim" "$t/evil/tmp/zgate.tmp"
news "temp" >"$t/box/mybox/user/hub/hub.brt"
as_user env TEMP="$t/evil/tmp" "$t/bin2/zgate" 7 hub >/dev/null 2>&1
check "1: TEMP ignored: victim unchanged" victimok
check "1: TEMP ignored: buffer sent" missing "$t/box/mybox/user/hub/hub.brt"
check "1: TEMP ignored: nothing made there" [ "$(ls -A "$t/evil/tmp")" = zgate.tmp ]
# zgate.cfg that others can change, or that belongs to someone else.
for how in "chmod 666" "chmod 664" "chown $nobody"; do
  cp -p "$t/bin/zgate.cfg" "$t/bin2/zgate.cfg"
  $how "$t/bin2/zgate.cfg"
  as_user "$t/bin2/zgate" 7 hub >/dev/null 2>"$t/err"
  check "1: zgate.cfg after $how: status 3" [ $? = 3 ]
  check "1: zgate.cfg after $how: said why" contains "$t/err" "zgate.cfg wird nicht gelesen"
done
rm -rf "$t/bin2"

# --- 2. Temporary, packing and sequence files through planted links (run
# by root as the scheduler would). The names are planted for the next few
# hundred process ids too.
mkdir -p "$t/j2/C." "$t/j2/D."
echo 0 >"$t/box/system/seqf"
ln -s "$t/root/victim" "$t/tmp/zgate.tmp"
ln -s "$t/root/victim" "$t/j2/D./D.hubN0000.pack"
p=$(( $(sh -c 'echo $$') + 1 ))
for i in $(seq 0 300); do
  for n in "zgate_$((p + i)).tmp" "zgate_pack_$((p + i)).tmp" "zgate_rnews_$((p + i)).tmp" \
           "zgate_rmail_$((p + i)).tmp"; do
    ln -s "$t/root/victim" "$t/tmp/$n"
  done
  ln -s "$t/root/victim" "$t/box/system/seqf.$((p + i)).tmp"
done
big=$(head -c 1100000 /dev/zero | tr '\0' 'b')
{ news "two small"; zcmsg /DE/TEST -- "two big" "$big"$'\r\n'; } >"$t/two.zc"
"$Z" 4 "$t/two.zc" "$t/j2" hub -pg >/dev/null 2>&1
check "2: command 4 through planted links: victim unchanged" victimok
check "2: command 4: batch packed" contains "$t/j2/D./D.hubN0000" '^#! gunbatch'
check "2: command 4: batch whole" \
  [ "$(tail -n +2 "$t/j2/D./D.hubN0000" | gzip -dc | grep -c '^#! rnews')" = 2 ]
check "2: command 4: sequence file written" [ -f "$t/box/system/seqf" ] 
# Local mode (command 8) with the same links in its temporary directory.
mail "local mail" >"$t/box/mybox/user/hub/hub.prv"
news "local news" >"$t/box/mybox/user/hub/hub.brt"
chown "$nobody" "$t/box/mybox/user/hub/"*
as_user env PATH="$t/evil/bin:/usr/bin:/bin" "$Z" 8 hub >/dev/null 2>&1
check "2: command 8 through planted links: victim unchanged" victimok
# An unpack run (command 3) with the old and new unpack names planted.
mkdir -p "$t/s2"
rnewsbatch "packed" "packed body" | gzip | xjob "$t/s2" hubN0201 rnews
"$Z" 3 "$t/s2" "$t/three.zc" hub >/dev/null 2>&1
check "2: command 3 unpacked" contains "$t/three.zc" "packed body"
check "2: command 3 through planted links: victim unchanged" victimok
find "$t/tmp" "$t/box/system" -type l -delete

# --- 3. Two runs for different sites at once never share a temporary file.
mkdir -p "$t/j3a/C." "$t/j3a/D." "$t/j3b/C." "$t/j3b/D."
for s in a b; do
  body=$(head -c 1300000 /dev/zero | tr '\0' "$s")
  for i in 1 2 3 4 5 6; do zcmsg /DE/TEST -- "site $s $i" "$body"$'\r\n'; done >"$t/three$s.zc"
done
"$Z" 4 "$t/threea.zc" "$t/j3a" huba >/dev/null 2>&1 &
"$Z" 4 "$t/threeb.zc" "$t/j3b" hubb >/dev/null 2>&1 &
wait
for s in a b; do
  other=$([ $s = a ] && echo b || echo a)
  check "3: site $s: six articles" [ "$(cat "$t/j3$s/D./"D.hub${s}N* | grep -c '^#! rnews 13')" = 6 ]
  check "3: site $s: none of the other site's text" \
    [ "$(cat "$t/j3$s/D./"D.hub${s}N* | tr -d '\n' | grep -c "$other$other$other$other")" = 0 ]
done
rm -rf "$t/j3a" "$t/j3b" "$t/threea.zc" "$t/threeb.zc"

# --- 4. Links and FIFOs in the spools (command 7, effective root).
rm -f "$t/rec/"*
printf 'geheim\n' >"$t/root/secret"
u=$t/uucp/hub
ln -s "$t/root/secret" "$u/D./D.hubC0401"
printf 'U uucp hub\nF D.hubC0401\nC rmail sysop@mybox.example.org\n' >"$u/X./X.hubC0401"
mkfifo "$u/D./D.hubN0402"
printf 'U uucp hub\nF D.hubN0402\nC rnews\n' >"$u/X./X.hubN0402"
mkfifo "$u/X./X.hubN0403"
rfcmail "honest" "honest body" | xjob "$u" hubC0404 "rmail sysop@mybox.example.org"
ln -s "$t/root/secret" "$t/box/mybox/user/hub/hub.prv"
chown -h "$nobody" "$u/D./"* "$u/X./"* "$t/box/mybox/user/hub/hub.prv"
rm -f "$t/box/mybox/spool/zcmail/hub.prv"
timeout 60 setpriv --ruid="$nobody" --clear-groups "$Z" 7 hub >/dev/null 2>&1
check "4: command 7 ends with FIFOs in the spool" [ $? != 124 ]
check "4: lock released" missing "$t/uucp/LCK..hub"
check "4: honest job converted" contains "$t/box/mybox/spool/zcmail/hub.prv" "honest body"
check "4: linked data file not read" [ "$(grep -c geheim "$t/box/mybox/spool/zcmail/hub.prv")" = 0 ]
check "4: linked mail buffer not sent" [ "$(find "$u/D." -type f -exec cat {} + | grep -c geheim)" = 0 ]
check "4: links and FIFOs left in place" \
  [ -L "$u/D./D.hubC0401" ] && [ -p "$u/D./D.hubN0402" ] && [ -p "$u/X./X.hubN0403" ] && \
  [ -L "$t/box/mybox/user/hub/hub.prv" ]
check "4: jobs of links and FIFOs kept" [ -f "$u/X./X.hubC0401" ] && [ -f "$u/X./X.hubN0402" ]
check "4: linked data file logged" contains "$t/zgate.log" 'D.hubC0401" konnte nicht ge'
check "4: linked mail buffer logged" contains "$t/zgate.log" 'hub.prv" konnte nicht ge'
rm -f "$u/D./"* "$u/X./"* "$t/box/mybox/user/hub/hub.prv"
# A link as the mailbox's incoming mail buffer: not opened, not given away.
rm -f "$t/box/mybox/spool/zcmail/hub.prv"
ln -s "$t/root/victim" "$t/box/mybox/spool/zcmail/hub.prv"
rfcmail "to link" "to link body" | xjob "$u" hubC0405 "rmail sysop@mybox.example.org"
chown -h "$nobody" "$u/D./"* "$u/X./"* "$t/box/mybox/spool/zcmail/hub.prv"
timeout 60 setpriv --ruid="$nobody" --clear-groups "$Z" 7 hub >/dev/null 2>&1
check "4: linked incoming buffer: victim unchanged, still root's" victimok
check "4: linked incoming buffer: job kept" [ -f "$u/X./X.hubC0405" ]
check "4: linked incoming buffer logged" contains "$t/zgate.log" 'zcmail/hub.prv" konnte nicht erstellt'
rm -f "$u/D./"* "$u/X./"* "$t/box/mybox/spool/zcmail/hub.prv"

# --- 5. A batch that unpacks far beyond its size (command 3): refused at
# the configured bound, and by default, the packed data kept.
for bound in 1000 default; do
  s5=$t/s5
  rm -rf "$s5"
  if [ $bound = default ]; then
    zgateworkcfg "$t" "uucpspooldir=$t/uucp" "tarnuid=$nobody"
    size=60000000
  else
    zgateworkcfg "$t" "uucpspooldir=$t/uucp" "tarnuid=$nobody" "maxunpack=$bound"
    size=3000000
  fi
  { rnewsbatch "bomb" "bomb body"; head -c "$size" /dev/zero; } | gzip | xjob "$s5" hubN0501 rnews
  packedsize=$(stat -c %s "$s5/D./D.hubN0501")
  : >"$t/zgate.log"
  "$Z" 3 "$s5" "$t/five.zc" hub >/dev/null 2>&1
  check "5 ($bound): data file still packed" [ "$(stat -c %s "$s5/D./D.hubN0501")" = "$packedsize" ]
  check "5 ($bound): refusal logged" contains "$t/zgate.log" '^unpack: .*bleibt gepackt'
  check "5 ($bound): no partial output left" [ -z "$(find "$s5" -name '*unpack*')" ]
  check "5 ($bound): buffer stays small" [ "$(stat -c %s "$t/five.zc" 2>/dev/null || echo 0)" -lt 100000 ]
  rm -f "$t/five.zc"
done
rm -rf "$t/s5"
chown "$nobody" "$t/zgate.log"

# --- 6. Two command-8 runs for different systems convert each job once.
l=$t/uucp/mybox
mkdir -p "$l/C." "$l/D."
filler=$(head -c 30000 /dev/zero | tr '\0' 'f')
for i in $(seq 1 300); do
  rnewsbatch "local $i" "job-$i-body $filler" | cjob "$l" "C.job$i" "D.job$i" rnews
done
chown -R "$nobody" "$l"
as_user "$Z" 8 hubx >/dev/null 2>&1 &
as_user "$Z" 8 huby >/dev/null 2>&1 &
wait
converted=$(cat "$t/box/mybox/spool/zcnews/"hub[xy].brt-* 2>/dev/null | grep -c 'job-[0-9]*-body')
left=$(ls "$l/C." | wc -l)
check "6: every job converted at most once ($converted converted, $left left)" \
  [ "$((converted + left))" = 300 ]
check "6: the converted ones are distinct" \
  [ "$(cat "$t/box/mybox/spool/zcnews/"hub[xy].brt-* | grep -o 'job-[0-9]*-body' | sort -u | wc -l)" = "$converted" ]
check "6: local spool lock released" [ -z "$(ls "$t/uucp" | grep -v '^hub$\|^mybox$')" ]

# --- 7. Recipients and file names for the neighbour (command 4).
mkdir -p "$t/j7/C." "$t/j7/D."
{
  printf 'EMP: -oQ/tmp/x@y.example\r\nEMP: ok@y.example\r\nEMP: b\x84d@y.example\r\n'
  printf 'ABS: sysop@mybox.zer\r\nBET: seven\r\nEDA: 20001226100000W+1\r\nMID: s7@mybox.zer\r\n'
  printf 'LEN: 6\r\n\r\nHallo\n'
  printf 'EMP: -f@x.example\r\nABS: sysop@mybox.zer\r\nBET: only bad\r\nEDA: 20001226100000W+1\r\n'
  printf 'LEN: 6\r\n\r\nHallo\n'
  printf 'EMP: ok@y.example\r\nABS: sysop@mybox.zer\r\nEDA: 20001226100000W+1\r\nTYP: BIN\r\n'
  printf 'FILE: /root/.bashrc"; filename="../../.profile\r\nLEN: 3\r\n\r\nabc'
} >"$t/seven.zc"
: >"$t/zgate.log"
zgateworkcfg "$t" "uucpspooldir=$t/uucp" "tarnuid=$nobody" "maillogfile=$t/maillog"
"$Z" 4 "$t/seven.zc" "$t/j7" hub >/dev/null 2>&1
rmaillines=$(cat "$t/j7/D./"D.hubX* | grep '^C ')
check "7: only the sound recipient on the rmail lines" \
  [ "$rmaillines" = $'C rmail ok@y.example baed@y.example\nC rmail ok@y.example' ]
check "7: left-out recipients logged" [ "$(grep -c 'unzulaessig' "$t/zgate.log")" = 2 ]
check "7: mail without a sound recipient not sent" contains "$t/zgate.log" 'Empfaenger wurde ignoriert'
check "7: no mail log line for a left-out recipient" [ "$(grep -c -- '-oq\|-f@' "$t/maillog" 2>/dev/null)" = 0 ]
name=$(grep -h '^begin 644 ' "$t/j7/D./"D.hub* | cut -d' ' -f3-)
check "7: uuencode name is a safe base name ($name)" matches "$name" '^[A-Za-z0-9_+][A-Za-z0-9._+-]*$'
ctype=$(grep -h '^Content-Type: .*name=' "$t/j7/D./"D.hub*)
check "7: MIME name one quoted safe word ($ctype)" \
  matches "$ctype" '^Content-Type: [a-z/-]+; name="[A-Za-z0-9_+][A-Za-z0-9._+-]*"$'

[ "$failed" = 0 ] && echo PASS
exit $failed
