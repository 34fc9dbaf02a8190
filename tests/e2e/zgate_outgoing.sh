#!/usr/bin/env bash
# End to end: command 4 of the built zgate, copied into a temporary
# directory beside its own zgate.cfg, turns a ZConnect buffer into UUCP jobs.
# Checks every job file byte for byte (the MIME boundary's time stamp
# aside), the packed batch through gunzip, the sequence file, the log and the
# mail log; then a damaged buffer and the command's error statuses. When the
# machine can run two Taylor UUCP systems (root, uucp user), the jobs are
# also sent to a neighbour whose rnews and rmail receive them.
set -u
export LC_ALL=C
bin=${TARN_BIN_DIR:-}
src=${TARN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
[ -x "$bin/zgate" ] || { echo "zgate not built" >&2; exit 77; }
command -v gzip >/dev/null || { echo "gzip missing" >&2; exit 77; }

t=$(mktemp -d /tmp/zgate-outgoing.XXXXXX)
trap 'rm -rf "$t"; [ -n "${UP_ROOT:-}" ] && uucppeer_cleanup' EXIT
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
same() {  # same <expected file> <actual file>
  cmp -s "$1" "$2" || { diff <(od -c "$1") <(od -c "$2") | head -20 >&2; return 1; }
}

# --- the gateway and its configuration -------------------------------------
# shellcheck source=/dev/null
source "$src/tests/e2e/zgatesite.bash"
zgateoutsite "$bin/zgate" "$t/gw" "$t" || exit 1
mkdir -p "$t/jobs/C." "$t/jobs/D." "$t/exp"
cat >"$t/home/system/newsgrps" <<'EOF'
; board table
de.* = /DE/*
z-netz.alt.mod, moderator@example.com = /Z-NETZ/ALT/MOD
EOF
printf '26\n' >"$t/home/system/seqf"

# msg <body (printf %b)> <header lines (printf %b)...>: one ZConnect message.
msg() {
  local body=$1; shift
  printf '%b' "$body" >"$t/body"
  local h
  for h in "$@"; do printf '%b\r\n' "$h"; done
  printf 'LEN: %d\r\n\r\n' "$(wc -c <"$t/body")"
  cat "$t/body"
}
{
  msg 'Sch\x94ne Gr\x81\xe1e\r\n' 'EMP: /DE/TEST' 'EMP: /Z-NETZ/ALT/Mod' \
    'ABS: hans@mybox.zer (Hans M\x81ller)' 'BET: Gr\x81\xe1e' 'EDA: 20001224183000W+1' \
    'MID: n1@mybox.zer' 'ROT: hub'
  msg 'GIF89a\x00\x01\x02' 'EMP: /DE/Bilder' 'ABS: hans@mybox.zer (Hans)' \
    'EDA: 20001224183000W+1' 'TYP: BIN' 'FILE: bild.gif'
  msg 'Hallo\r\n' 'EMP: fritz%example.com@UUCP.zer' 'EMP: Otto@Other.ZER' \
    'ABS: hans@mybox.zer (Hans)' 'EDA: 20001224183000W+1' 'BET: Re^2: Gr\x81\xe1e' 'MID: m1@mybox.zer' \
    'PRIO: 20'
  msg 'x' 'EMP: a@b.de' 'ABS: hans@mybox.zer (Hans)' 'EDA: 20001224183000W+1'
} >"$t/buffer"

# --- expected results ----------------------------------------------------------
gw='X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n'
printf '%b' 'Message-ID: <n1@mybox.zer>\n'"$gw"'MIME-Version: 1.0\n' \
  'Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n' \
  'From: hans@mybox.zer (Hans Mueller)\nSubject: Gruesse\nDate: 24 Dec 2000 18:30:00 GMT\n' \
  'Path: hub!hans\nNewsgroups: de.test,z-netz.alt.mod\nDistribution: world\n\n' \
  'Sch\xf6ne Gr\xfc\xdfe\n' >"$t/exp/a1"
b='============_==0000000000==_============'
printf '%b' "$gw" 'MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="'"$b"'"\n' \
  'From: hans@mybox.zer (Hans)\nDate: 24 Dec 2000 18:30:00 GMT\nNewsgroups: de.bilder\n' \
  'Distribution: world\n\n--'"$b"'\nContent-Type: image/gif; name="bild.gif"\n' \
  'Content-Transfer-Encoding: x-uuencode\n\nbegin 644 bild.gif\n' >"$t/exp/a2"
printf '%s\n' ')1TE&.#EA``$"' '`' 'end' "--$b--" >>"$t/exp/a2"
{
  printf '#! rnews %d\n' "$(wc -c <"$t/exp/a1")"; cat "$t/exp/a1"
  printf '#! rnews %d\n' "$(wc -c <"$t/exp/a2")"; cat "$t/exp/a2"
} >"$t/exp/batch"
envelope='From hans 24 Dec 2000 18:30:00 GMT remote from mybox.do.main\nReceived: by mybox.do.main (ZGATE vom 25.09.2000)\n\twith ZConnect; 24 Dec 2000 18:30:00 GMT\nFrom: hans@mybox.zer (Hans)\n'
printf '%b' "$envelope" 'Message-ID: <m1@mybox.zer>\n'"$gw" \
  'Subject: Re^2: Gr\x81\xe1e\nDate: 24 Dec 2000 18:30:00 GMT\nTo: fritz@example.com,otto@other.zer\n\nHallo\n' \
  >"$t/exp/mail1"
printf '%b' "$envelope" "$gw" 'Date: 24 Dec 2000 18:30:00 GMT\nTo: a@b.de\n\nx\n' >"$t/exp/mail2"
xfile() {  # xfile <job> <command>
  printf '# created by ZGATE vom 25.09.2000\nU uucp mybox\n# return status on failure\nZ\n# return address for status or input return\nR SYSOP\nF D.mybox%s\nI D.mybox%s\nC %s\n' "$1" "$1" "$2"
}
cfile() {
  printf 'S D.hub%s D.mybox%s uucp - D.hub%s 0666\nS D.hubX%s X.mybox%s uucp - D.hubX%s 0666\n' \
    "$1" "$1" "$1" "$1" "$1" "$1"
}

# --- command 4 -------------------------------------------------------------
cd "$t/gw" || exit 1
./zgate 4 "$t/buffer" "$t/jobs" hub -pg >"$t/out" 2>"$t/err"
check "zgate 4 exits 0" [ $? = 0 ]
check "job files" [ "$(cd "$t/jobs" && find . -type f | sort | tr '\n' ' ')" = \
  "./C./C.hubA001b ./C./C.hubC001c ./C./C.hubN001a ./D./D.hubA001b ./D./D.hubC001c ./D./D.hubN001a ./D./D.hubXA001b ./D./D.hubXC001c ./D./D.hubXN001a " ]
check "packed batch header" [ "$(head -c 12 "$t/jobs/D./D.hubN001a")" = "#! gunbatch" ]
tail -c +13 "$t/jobs/D./D.hubN001a" | gzip -dc | sed -E 's/_==[0-9]{10}==_/_==0000000000==_/g' >"$t/batch"
check "batch after gunzip" same "$t/exp/batch" "$t/batch"
xfile N001a rnews >"$t/exp/x"; check "news execute file" same "$t/exp/x" "$t/jobs/D./D.hubXN001a"
cfile N001a >"$t/exp/c"; check "news command file" same "$t/exp/c" "$t/jobs/C./C.hubN001a"
check "priority mail data" same "$t/exp/mail1" "$t/jobs/D./D.hubA001b"
xfile A001b 'rmail fritz@example.com otto@other.zer' >"$t/exp/x"
check "priority mail execute file" same "$t/exp/x" "$t/jobs/D./D.hubXA001b"
cfile A001b >"$t/exp/c"; check "priority mail command file" same "$t/exp/c" "$t/jobs/C./C.hubA001b"
check "mail data" same "$t/exp/mail2" "$t/jobs/D./D.hubC001c"
xfile C001c 'rmail a@b.de' >"$t/exp/x"; check "mail execute file" same "$t/exp/x" "$t/jobs/D./D.hubXC001c"
check "sequence file" [ "$(cat "$t/home/system/seqf")" = 29 ]
printf 'zcnewsgrouptouucp: Warnung: Moderierung der Newsgruppe "z-netz.alt.mod" durch "moderator@example.com" wurde ignoriert!\n' >"$t/exp/log"
check "log" same "$t/exp/log" "$t/log"
s1=$(wc -c <"$t/exp/mail1"); s2=$(wc -c <"$t/exp/mail2")
printf 'hans@mybox.zer\tfritz%%example.com@UUCP.zer\t<m1@mybox.zer>\t%d\nhans@mybox.zer\tOtto@Other.ZER\t<m1@mybox.zer>\t%d\nhans@mybox.zer\ta@b.de\t<<none>>\t%d\n' \
  "$s1" "$s1" "$s2" >"$t/exp/maillog"
cut -f2- "$t/maillog" >"$t/maillog.cut"
check "mail log" same "$t/exp/maillog" "$t/maillog.cut"
check "mail log time stamps" [ "$(grep -cE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}'$'\t' "$t/maillog")" = 3 ]
check "progress lines" grep -q 'GZIP: '"$t/jobs/D./D.hubN001a" "$t/err"
check "no temporary files left" [ -z "$(ls -A "$t/tmp")" ]

# --- a damaged buffer: the messages before the damage are converted --------
rm -f "$t/jobs"/C./* "$t/jobs"/D./* "$t/log"
msg 'x' 'EMP: a@b.de' 'ABS: hans@mybox.zer (Hans)' 'EDA: 20001224183000W+1' >"$t/damaged"
n=$(wc -c <"$t/damaged")
printf 'EMP: a@b.de\r\nLEN: 10\r\n\r\nshort' >>"$t/damaged"  # body runs past the end
./zgate 4 "$t/damaged" "$t/jobs/" hub >/dev/null 2>&1
check "damaged buffer exits 0" [ $? = 0 ]
check "message before the damage converted" [ -f "$t/jobs/C./C.hubC001d" ]
printf 'zctouucp: hub: Puffer fehlerhaft!\nzctouucp: hub: Puffer %s: Abbruch bei Nachricht 2 (ab Byte %d), 1 Nachrichten davor umgesetzt, der Rest nicht\n' \
  "$t/damaged" "$n" >"$t/exp/log"
check "damage logged with buffer and place" same "$t/exp/log" "$t/log"

# --- command errors ------------------------------------------------------------
./zgate 4 "$t/missing" "$t/jobs" hub >/dev/null 2>"$t/err"
check "missing buffer: status 2" [ $? = 2 ]
check "missing buffer: message" grep -q "ZGATE: Datei $t/missing konnte nicht geoeffnet werden!" "$t/err"
./zgate 4 "$t/buffer" "$t/jobs" hub -x >/dev/null 2>"$t/err"
check "invalid option: status 1" [ $? = 1 ]

# --- through real UUCP to a neighbour --------------------------------------
# shellcheck source=/dev/null
source "$src/tests/e2e/uucppeer.bash"
if uucppeer_usable 2>/dev/null && command -v su >/dev/null; then
  uucppeer_setup mybox hub
  spool=${UP_OURS_SPOOL}hub
  mkdir -p "$spool/C." "$spool/D."
  chown -R uucp:uucp "$spool"
  sed -i "s/^uucpuid = .*/uucpuid = $(id -u uucp)/" zgate.cfg
  printf '26\n' >"$t/home/system/seqf"
  ./zgate 4 "$t/buffer" "$spool" hub -pg >/dev/null 2>&1
  check "jobs for the neighbour belong to uucp" [ "$(stat -c %U "$spool/C./C.hubN001a")" = uucp ]
  cp "$spool/D./D.hubN001a" "$t/sent"
  uucppeer_call >/dev/null 2>&1 || uucppeer_showlogs
  news=$(uucppeer_records hub rnews)
  mails=$(uucppeer_records hub rmail)
  check "neighbour rnews got the packed batch" same "$t/sent" "$news.in"
  check "neighbour rnews ran once" [ "$(echo "$news" | grep -c .)" = 1 ]
  tail -c +13 "$news.in" | gzip -dc | sed -E 's/_==[0-9]{10}==_/_==0000000000==_/g' >"$t/batch2"
  check "neighbour batch unpacks to the articles" same "$t/exp/batch" "$t/batch2"
  check "neighbour rmail ran twice" [ "$(echo "$mails" | grep -c .)" = 2 ]
  for m in $mails; do
    if grep -q fritz "$m.args"; then
      printf 'fritz@example.com\notto@other.zer\n' >"$t/exp/args"
      check "neighbour rmail arguments" same "$t/exp/args" "$m.args"
      check "neighbour rmail input" same "$t/exp/mail1" "$m.in"
    else
      check "neighbour second rmail input" same "$t/exp/mail2" "$m.in"
    fi
  done
  check "our spool is empty after the call" [ -z "$(find "$spool" -type f)" ]
else
  echo "skip UUCP transfer (needs root, a uucp user and Taylor UUCP)"
fi

exit $fail
