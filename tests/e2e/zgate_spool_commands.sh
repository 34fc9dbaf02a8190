#!/bin/bash
# Commands 3, 5, 7 and 8 end to end on prepared spool directories (no UUCP
# daemon involved): what they convert, what they delete, what they keep, the
# site lock and the spool command.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/zgatedata.bash"
source "$here/zgatesite.bash"
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] || { echo "no zgate in $bindir" >&2; exit 1; }

work=$(mktemp -d /tmp/zgate_spool.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  echo "=== zgate log" >&2; cat "$work/zgate.log" >&2 2>/dev/null
  failed=1
}
check() {  # check <message> <command...>: fail with message unless it succeeds
  local m=$1; shift
  "$@" || fail "$m"
}
exists() { [ -e "$1" ]; }
missing() { [ ! -e "$1" ]; }
contains() { grep -q -- "$2" "$1" 2>/dev/null; }

zgatework "$bindir/zgate" "$work" || exit 1
mkdir -p "$work/uucp" "$work/out"
Z=$work/bin/zgate
config() {  # config [extra lines]: zgate.cfg of this test
  zgateworkcfg "$work" "uucpspooldir=$work/uucp" "spooldir=$work/zcin" "zcoutdir=$work/out" "$@"
}
config

# --- Command 3: one buffer for mail and news, consumed files deleted.
s3=$work/spool3
rnewsbatch "three news" "three news body" | xjob "$s3" hubN0001 rnews
rfcmail "three mail" "three mail body" | xjob "$s3" hubC0002 "rmail sysop@mybox.example.org"
echo data | xjob "$s3" hubC0003 "rsmtp"
"$Z" 3 "$s3" "$work/three.zc" hub 2>/dev/null
check "command 3 status" [ $? = 0 ]
check "command 3 news" contains "$work/three.zc" "three news body"
check "command 3 mail" contains "$work/three.zc" "three mail body"
check "command 3 sender" contains "$work/three.zc" "alice@hub"
for f in X./X.hubN0001 D./D.hubN0001 X./X.hubC0002 D./D.hubC0002; do
  check "command 3 left $f" missing "$s3/$f"
done
check "command 3 unsupported job kept" exists "$s3/X./X.hubC0003"
check "command 3 unsupported data kept" exists "$s3/D./D.hubC0003"
check "command 3 unsupported logged" contains "$work/zgate.log" 'Der Befehl "rsmtp"'
"$Z" 3 "$s3" "$work/nodir/x.zc" hub 2>/dev/null
check "command 3 unopenable buffer: status 2" [ $? = 2 ]

# --- Command 5: waiting buffers out as UUCP jobs, incoming jobs of
# homedir/spool/hub/ into zgate.prv / zgate.brt, then the spool command.
mkdir -p "$work/zcin" "$work/uucp/hub/C." "$work/uucp/hub/D."
zcmsg /DE/TEST -- "five news" $'five news body\r\n' >"$work/zcin/hub.BRT"
{ zcmsg bob@hub.example.org -- "five mail" $'five mail body\r\n'
  printf 'EMP: x@y\r\nLEN: 99\r\n\r\ncut short'; } >"$work/zcin/hub.prv"
s5=$work/box/spool/hub
rnewsbatch "five in" "five in body" | xjob "$s5" hubN0001 rnews
rfcmail "five in mail" "five in mail body" | xjob "$s5" hubC0002 "rmail sysop@mybox.example.org"
cat >"$work/record" <<EOF
#!/bin/sh
printf '%s|' "\$@" >>"$work/spoolcommand.calls"; echo >>"$work/spoolcommand.calls"
EOF
chmod 755 "$work/record"
config "spoolcommand=$work/record %s %s"
"$Z" 5 hub 2>/dev/null
check "command 5 status" [ $? = 0 ]
check "command 5 news buffer consumed" missing "$work/zcin/hub.BRT"
check "command 5 rnews job" grep -lq '^C rnews$' "$work"/uucp/hub/D./D.hubX*
check "command 5 rmail job" grep -lq '^C rmail bob@hub.example.org$' "$work"/uucp/hub/D./D.hubX*
# the damaged mail buffer is not deleted but moved aside, and logged
check "damaged buffer moved aside" contains "$work/zcin/hub.prv.defekt" "five mail body"
check "damaged buffer not left in place" missing "$work/zcin/hub.prv"
check "damaged buffer logged" contains "$work/zgate.log" "hub.prv.defekt"
check "command 5 incoming news" contains "$work/out/zgate.brt" "five in body"
check "command 5 incoming mail" contains "$work/out/zgate.prv" "five in mail body"
check "command 5 consumed" [ -z "$(find "$s5" -type f)" ]
check "command 5 spool commands" [ "$(cat "$work/spoolcommand.calls" 2>/dev/null)" = \
  "hub|$work/out/zgate.prv|
hub|$work/out/zgate.brt|" ]
check "command 5 lock released" missing "$work/uucp/LCK..hub"

# A zcoutdir carrying shell syntax never reaches the shell.
mkdir -p "$work/o;touch pwned;"
config "spoolcommand=$work/record %s %s" "zcoutdir=$work/o;touch pwned;"
rm -f "$work/spoolcommand.calls"
rnewsbatch "shell" "shell body" | xjob "$s5" hubN0003 rnews
(cd "$work" && "$Z" 5 hub 2>/dev/null)
check "hostile zcoutdir: converted" contains "$work/o;touch pwned;/zgate.brt" "shell body"
check "hostile zcoutdir: not run" missing "$work/spoolcommand.calls"
check "hostile zcoutdir: no shell" missing "$work/pwned"
config

# A locked site is left alone.
zcmsg /DE/TEST -- "locked" $'locked\r\n' >"$work/zcin/hub.BRT"
printf '%10u' 1 >"$work/uucp/LCK..hub"
"$Z" 5 hub 2>"$work/locked.err"
check "locked: message" grep -q 'ZGATE: Site "hub" is locked...' "$work/locked.err"
check "locked: buffer stays" exists "$work/zcin/hub.BRT"
rm -f "$work/uucp/LCK..hub" "$work/zcin/hub.BRT"

# --- Command 7: mailbox paths under homedir, real user unprivileged.
nobody=$(id -u nobody 2>/dev/null || echo 65534)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  as_user() { setpriv --ruid="$nobody" --clear-groups "$@"; }
  hometarn=absent; [ -e /home/tarn ] && hometarn=present
  mkdir -p "$work/box/mybox/user/hub" "$work/box/mybox/spool/zcmail" "$work/box/mybox/spool/zcnews"
  rm -rf "$work/uucp/hub"
  mkdir -p "$work/uucp/hub/C." "$work/uucp/hub/D."
  zcmsg /DE/TEST -- "seven news" $'seven news body\r\n' >"$work/box/mybox/user/hub/hub.brt"
  zcmsg bob@hub.example.org -- "seven mail" $'seven mail body\r\n' >"$work/box/mybox/user/hub/hub.prv"
  rnewsbatch "seven in" "seven in body" | xjob "$work/uucp/hub" hubN7001 rnews
  rfcmail "seven in mail" "seven in mail body" | xjob "$work/uucp/hub" hubC7002 "rmail sysop@mybox.example.org"
  echo 7 >"$work/box/system/seqf"
  "$Z" 7 hub 2>/dev/null
  check "command 7 as root: status 10" [ $? = 10 ]
  check "command 7 as root: buffer stays" exists "$work/box/mybox/user/hub/hub.brt"
  as_user "$Z" 7 hub 2>/dev/null
  check "command 7 status" [ $? = 0 ]
  check "command 7 buffers consumed" [ -z "$(ls "$work/box/mybox/user/hub")" ]
  check "command 7 rnews job" grep -lq '^C rnews$' "$work"/uucp/hub/D./D.hubX*
  check "command 7 rmail job" grep -lq '^C rmail bob@hub.example.org$' "$work"/uucp/hub/D./D.hubX*
  # the numbered news buffer takes the counter after the two outgoing jobs
  check "command 7 news under homedir" contains "$work/box/mybox/spool/zcnews/hub.brt-9" "seven in body"
  check "command 7 mail under homedir" contains "$work/box/mybox/spool/zcmail/hub.prv" "seven in mail body"
  check "command 7 consumed" [ -z "$(find "$work/uucp/hub/X." -type f)" ]
  check "command 7 lock released" missing "$work/uucp/LCK..hub"

  # maxspool: each incoming batch over the limit starts a new numbered buffer
  config maxspool=1
  big=$(head -c 1500 /dev/zero | tr '\0' 'n')
  for j in 1 2 3; do rnewsbatch "big $j" "$big" | xjob "$work/uucp/hub" hubN800$j rnews; done
  seq=$(cat "$work/box/system/seqf")
  as_user "$Z" 7 hub 2>/dev/null
  n=0
  for k in 0 1 2; do
    [ -s "$work/box/mybox/spool/zcnews/hub.brt-$((seq + k))" ] && n=$((n + 1))
  done
  check "maxspool: three numbered buffers" [ $n = 3 ]
  check "maxspool: no fourth buffer" missing "$work/box/mybox/spool/zcnews/hub.brt-$((seq + 3))"
  config

  # --- Command 8: local rnews/rmail out, command files of the own site in.
  # The stand-ins run as the unprivileged real user (the shell drops the
  # effective root): they record into a directory open to everyone.
  mkdir -p "$work/path" "$work/rec"
  chmod 755 "$work"
  chmod 1777 "$work/rec"
  for c in rnews rmail; do
    cat >"$work/path/$c" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/rec/local.$c.args"; cat >"$work/rec/local.$c.in"
EOF
    chmod 755 "$work/path/$c"
  done
  zcmsg /DE/TEST -- "eight news" $'eight news body\r\n' >"$work/box/mybox/user/hub/hub.brt"
  zcmsg bob@hub.example.org -- "eight mail" $'eight mail body\r\n' >"$work/box/mybox/user/hub/hub.prv"
  rnewsbatch "eight in" "eight in body" | cjob "$work/uucp/mybox" C.NPCTBpXAAB9I D.0001 rnews
  rfcmail "eight in mail" "eight in mail body" | cjob "$work/uucp/mybox" C.NPCTCI3AAB9O D.0002 "rmail sysop@mybox.example.org"
  printf 'E D.0003\n' >"$work/uucp/mybox/C./C.broken"
  echo kept >"$work/uucp/mybox/D./D.0003"
  "$Z" 8 hub 2>/dev/null
  check "command 8 as root: status 10" [ $? = 10 ]
  seq=$(cat "$work/box/system/seqf")
  # Command 8 gives up the effective root at once and runs as the mailbox
  # user who started it: that user owns the mailbox and the spool here.
  chown -R "$nobody" "$work/box" "$work/uucp" "$work/tmp" "$work/zgate.log"
  PATH=$work/path:$PATH as_user "$Z" 8 hub 2>/dev/null
  check "command 8 status" [ $? = 0 ]
  check "command 8 local rnews" contains "$work/rec/local.rnews.in" "^Subject: eight news"
  check "command 8 local rmail" contains "$work/rec/local.rmail.in" "eight mail body"
  check "command 8 rmail recipient" [ "$(cat "$work/rec/local.rmail.args" 2>/dev/null)" = bob@hub.example.org ]
  check "command 8 buffers consumed" [ -z "$(ls "$work/box/mybox/user/hub")" ]
  check "command 8 incoming news" contains "$work/box/mybox/spool/zcnews/hub.brt-$seq" "eight in body"
  check "command 8 incoming mail" contains "$work/box/mybox/spool/zcmail/hub.prv" "eight in mail body"
  check "command 8 consumed" [ "$(ls "$work/uucp/mybox/C." "$work/uucp/mybox/D." | grep -c '^[CD]\.')" = 2 ]
  check "command 8 broken command file kept" exists "$work/uucp/mybox/C./C.broken"
  check "command 8 broken logged" contains "$work/zgate.log" 'C.broken" ist fehlerhaft!'
  check "command 8 lock released" missing "$work/uucp/LCK..hub"
  # with homedir set nothing goes to the fixed /home/tarn/
  [ "$hometarn" = present ] || check "nothing under /home/tarn" missing /home/tarn
else
  echo "commands 7 and 8 skipped: not root or no setpriv" >&2
fi

[ "$failed" = 0 ] && echo PASS
exit $failed
