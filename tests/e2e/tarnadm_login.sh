#!/bin/bash
# tarnadm login: a logins file of several rules, evaluated for different
# logins; the decision, the exit status and the collected settings (never
# the secrets), the default file under the system root and a named file.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
tarnadmsetup tarnadm_login

tarnadmroot "$work/root"
mkdir -p "$work/root/demo/user/vip" "$work/root/demo/user/basis"
printf 'Item=Premium\n' >"$work/root/demo/user/vip/profile"
printf 'Item=Basis\n' >"$work/root/demo/user/basis/profile"
export TARNDIR=$work/root

# No logins file: everyone is permitted, the name stays.
expect 0 "$T" login hans ppp
has permit
has username=hans
has protocol=ppp
grep -q 'no logins file' "$work/err" || fail "missing file not mentioned"

cat >"$work/root/system/logins" <<'EOF'
# Sperren zuerst
errormsg=Gastzugang gesperrt
deny=gast
errormsg=
username.strip.suffix=.isdn
radius.auth.server=10.1.2.3
radius.auth.secret=streng-geheim
radius.acct.server=10.1.2.4
radius.acct.secret=auch-geheim
radius.add.prefix=tarn/
radius.add.suffix=@radius
boxname=demo
charge.menu=isdn
protocol.check=ppp
permit=*.isdn
protocol.check=*
user.add.check.stufe=premium
forwardto.host=fern.example.org
forwardto.add.prefix=x-
forwardto.add.suffix=.fern
permit=vip
user.reset.check=
forwardto.host=
forwardto.add.prefix=
forwardto.add.suffix=
protocol.set=telnet
time.logout=23:59:59
username.add.prefix=gast-
permit=*
EOF

expect 1 "$T" login GAST ppp
has deny
has "errormsg=Gastzugang gesperrt"
has username=GAST

expect 0 "$T" login hans.isdn PPP
has permit
has username=hans
has protocol=PPP
has boxname=demo
has chargemenu=isdn
has radius.auth.server=10.1.2.3
has radius.acct.server=10.1.2.4
has radius.add.prefix=tarn/
has radius.add.suffix=@radius
has logoutin=0
grep -q geheim "$work/out" && fail "a secret was printed"

# ISDN name but another protocol: on to the later rules.
expect 0 "$T" login hans.isdn telnet
has username=gast-hans
has protocol=telnet
grep -q '^logoutin=[1-9]' "$work/out" || fail "no logout time: $(grep logoutin "$work/out")"

# The user check reads the user's profile item.
expect 0 "$T" login vip x25
has forwardto.host=fern.example.org
has forwardto.add.prefix=x-
has forwardto.add.suffix=.fern
has username=vip
expect 0 "$T" login basis x25
has forwardto.host=
has username=gast-basis

# Every key line is printed, in this order.
[ "$(cut -d= -f1 "$work/out" | tr '\n' ' ')" = "permit username boxname protocol errormsg chargemenu logoutin radius.auth.server radius.acct.server radius.add.prefix radius.add.suffix forwardto.host forwardto.add.prefix forwardto.add.suffix " ] ||
  fail "keys: $(cut -d= -f1 "$work/out" | tr '\n' ' ')"

# A named file, relative to where tarnadm was started.
printf 'deny=*\n' >"$work/alle-sperren"
cd "$work" || exit 1
expect 1 "$T" login hans ppp alle-sperren
cd / || exit 1
has deny
# A named file that is missing, a directory or a link is an error.
expect 1 "$T" login hans ppp "$work/fehlt"
grep -q 'cannot be opened' "$work/err" || fail "missing named file: $(cat "$work/err")"
[ -s "$work/out" ] && fail "output for a missing file"
expect 1 "$T" login hans ppp "$work"
ln -s "$work/alle-sperren" "$work/link"
expect 1 "$T" login hans ppp "$work/link"
[ -s "$work/out" ] && fail "a link was followed"

# A broken line ends the evaluation with permit and is logged.
printf 'deny=x\nkaputt\ndeny=*\n' >"$work/kaputt"
expect 0 "$T" login hans ppp "$work/kaputt"
has permit
grep -q 'Fehler in der logins-Datei' "$work/root/system/logfile" || fail "broken line not logged"

expect 2 "$T" login hans
exit $failed
