#!/bin/bash
# The installed samples work with the programs: the sample zgate.cfg and
# board table map a newsgroup as they say, the root system profile names a
# box the tools can start in, the logins file decides as its comments say,
# the systemd units and the cron line run "zgate 7 <site>" as user tarn, and
# the logrotate file rotates the sample's logs with copytruncate.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/zgatedata.bash"
samples=$here/../../samples
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
[ -x "$bindir/zgate" ] && [ -x "$bindir/tarnadm" ] || { echo "no programs in $bindir" >&2; exit 1; }

work=$(mktemp -d /tmp/tarn_samples.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# zgate: the sample configuration with its paths moved into the test
# directory (every other line as shipped) and the sample board table.
mkdir -p "$work/bin" "$work/root/system" "$work/log"
cp "$bindir/zgate" "$work/bin/zgate"
sed -e "s|^homedir *=.*|homedir = $work/root/|" -e "s|/var/log/tarn/|$work/log/|" \
    -e "s|^uucpspooldir *=.*|uucpspooldir = $work/uucp/|" -e "s|^uucpuid.*||" \
    "$samples/zgate.cfg" >"$work/bin/zgate.cfg"
cp "$samples/newsgrps" "$work/root/system/newsgrps"
rfcarticle "sport" "body" | sed 's/^Newsgroups: .*/Newsgroups: de.rec.sport,mybox.test,control/' >"$work/article"
printf '#! rnews %d\n' "$(wc -c <"$work/article")" | cat - "$work/article" >"$work/batch"
"$work/bin/zgate" 6 "$work/batch" "$work/out.zc" hub 2>"$work/err" || fail "zgate 6 with the sample configuration: $(cat "$work/err")"
for emp in /DE/REC/SPORT /MYBOX/TEST /SYS/CONTROL; do
  grep -qaP "^EMP:\s*\Q$emp\E\r?\$" "$work/out.zc" || fail "sample board table: no EMP $emp in $(grep -a '^EMP' "$work/out.zc")"
done
grep -qi "ungueltig\|zu viele" "$work/err" && fail "sample board table refused: $(cat "$work/err")"
[ -e "$work/log/zgate.log" ] || fail "sample logfile not used"

# The root system profile: the tools start in its box.
cp "$samples/profile" "$work/root/system/profile"
mkdir -p "$work/root/mybox/system" "$work/root/mybox/user/hans"
: >"$work/root/mybox/system/profile"
cp "$samples/logins" "$work/root/system/logins"
export TARNDIR=$work/root
login() {  # login <status> <user> <protocol> <expected line...>
  local want=$1 user=$2 proto=$3 l; shift 3
  "$bindir/tarnadm" login "$user" "$proto" >"$work/out" 2>"$work/err"
  local got=$?
  [ $got -eq "$want" ] || fail "login $user $proto: status $got: $(cat "$work/out" "$work/err")"
  for l in "$@"; do grep -qxF -- "$l" "$work/out" || fail "login $user $proto: no \"$l\": $(tr '\n' '|' <"$work/out")"; done
}
login 0 hans.isdn ppp permit username=hans boxname=mybox chargemenu=login
login 1 Gast ppp deny "errormsg=Gastzugang nur im Terminal"
login 0 gast telnet permit username=gast
grep -q "Unbekannter Eintrag" "$work/root/system/logfile" 2>/dev/null && fail "sample logins has unknown keys"

# Scheduled runs: both forms run "zgate 7 <site>" as user tarn.
grep -qx "ExecStart=/usr/sbin/zgate 7 %i" "$samples/zgate-exchange@.service" || fail "service ExecStart"
grep -qx "User=tarn" "$samples/zgate-exchange@.service" || fail "service user"
grep -qx "WantedBy=timers.target" "$samples/zgate-exchange@.timer" || fail "timer install section"
grep -q "^#\*/15 \* \* \* \*	tarn	/usr/sbin/zgate 7 hub " "$samples/tarn-zgate.cron" || fail "cron line"

# logrotate: a forced rotation of the sample's logs copies and truncates in
# place, so a writer that keeps the file open in append mode goes on at the
# start of the emptied file.
if command -v logrotate >/dev/null; then
  sed -e "s|/var/log/tarn/|$work/log/|g" -e "/^\tsu /d" "$samples/tarn-zgate.logrotate" >"$work/rotate.conf"
  grep -q copytruncate "$work/rotate.conf" || fail "logrotate without copytruncate"
  printf 'line one\n' >"$work/log/zgate.log"
  exec 9>>"$work/log/zgate.log"
  inode=$(stat -c %i "$work/log/zgate.log")
  logrotate -f -s "$work/rotate.state" "$work/rotate.conf" 2>"$work/err" || fail "logrotate: $(cat "$work/err")"
  printf 'line two\n' >&9
  exec 9>&-
  [ "$(stat -c %i "$work/log/zgate.log")" = "$inode" ] || fail "log moved away instead of truncated"
  [ "$(cat "$work/log/zgate.log")" = "line two" ] || fail "log after rotation: $(cat "$work/log/zgate.log")"
  [ "$(cat "$work/log/zgate.log.1")" = "line one" ] || fail "rotated log: $(cat "$work/log/zgate.log.1" 2>&1)"
fi
exit $failed
