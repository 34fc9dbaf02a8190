#!/bin/bash
# tarnadm radius against a real FreeRADIUS 3.2: authentication (accept,
# reject with its Reply-Message, a password longer than 16 characters) and
# accounting start and stop, recorded in the server's detail file; no answer
# from a port where nothing listens. The server runs from a copy of the
# packaged configuration in a temporary directory, on 127.0.0.1 and free
# ports only, with one client that must sign its requests with a
# Message-Authenticator. Needs root (FreeRADIUS reads its configuration as
# root); skipped otherwise or when FreeRADIUS is not installed.
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
T=$bindir/tarnadm
[ -x "$T" ] || { echo "no tarnadm in $bindir" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root" >&2; exit 77; }
radiusd=$(command -v freeradius || echo /usr/sbin/freeradius)
[ -x "$radiusd" ] && [ -d /etc/freeradius/3.0 ] || { echo "skipped: FreeRADIUS not installed" >&2; exit 77; }

work=$(mktemp -d /tmp/tarnadm_freeradius.XXXXXX)
serverpid=
cleanup() {
  if [ -n "$serverpid" ]; then
    kill "$serverpid" 2>/dev/null
    wait "$serverpid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# expect <status> <command...>: runs the command with standard input from
# $work/in, keeps its output in $work/out and $work/err, and fails unless it
# ends with status.
expect() {
  local want=$1; shift
  "$@" <"$work/in" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* ended with $got, expected $want: $(cat "$work/out" "$work/err")"
}

# freeport: a UDP port on which nothing listens now.
freeport() {
  local p hex
  while :; do
    p=$((20000 + RANDOM % 40000))
    hex=$(printf ':%04X ' "$p")
    grep -qi "$hex" /proc/net/udp /proc/net/udp6 2>/dev/null || { echo "$p"; return; }
  done
}
authport=$(freeport)
acctport=$(freeport)
while [ "$acctport" = "$authport" ]; do acctport=$(freeport); done
silentport=$(freeport)
while [ "$silentport" = "$authport" ] || [ "$silentport" = "$acctport" ]; do silentport=$(freeport); done

secret=tarn-test-secret
longpass=ein-passwort-laenger-als-16-zeichen

# The server's configuration: the packaged one, with our own site, client,
# users and directories.
raddb=$work/raddb
cp -a /etc/freeradius/3.0 "$raddb"
rm -f "$raddb"/sites-enabled/* "$raddb"/mods-enabled/*
for m in always attr_filter detail expr files pap preprocess; do
  ln -s ../mods-available/$m "$raddb/mods-enabled/$m"
done
mkdir -p "$work/log/radacct" "$work/run"
sed -i -e "s|^logdir = .*|logdir = $work/log|" \
       -e "s|^run_dir = .*|run_dir = $work/run|" \
       -e 's/^\(\s*\)\(user\|group\) = freerad/\1#\2 = freerad/' "$raddb/radiusd.conf"
cat >"$raddb/clients.conf" <<EOF
client tarntest {
	ipaddr = 127.0.0.1
	secret = $secret
	require_message_authenticator = yes
}
EOF
cat >"$raddb/sites-enabled/tarntest" <<EOF
server tarntest {
	listen {
		type = auth
		ipaddr = 127.0.0.1
		port = $authport
	}
	listen {
		type = acct
		ipaddr = 127.0.0.1
		port = $acctport
	}
	authorize {
		files
		pap
	}
	authenticate {
		Auth-Type PAP {
			pap
		}
	}
	preacct {
		preprocess
	}
	accounting {
		detail
	}
}
EOF
users=$raddb/mods-config/files/authorize
{
  printf 'hans\tCleartext-Password := "geheim"\n\tReply-Message := "Willkommen, hans"\n\n'
  printf 'lang\tCleartext-Password := "%s"\n\n' "$longpass"
  printf 'gesperrt\tAuth-Type := Reject\n\tReply-Message := "Zugang gesperrt"\n\n'
  cat "$users"
} >"$work/users" && cp "$work/users" "$users"

"$radiusd" -f -d "$raddb" -l stdout >"$work/server.log" 2>&1 &
serverpid=$!
for _ in $(seq 1 300); do
  grep -q 'Ready to process requests' "$work/server.log" && break
  kill -0 "$serverpid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q 'Ready to process requests' "$work/server.log"; then
  cat "$work/server.log" >&2
  echo "FAIL: FreeRADIUS did not start" >&2
  exit 1
fi

# The system tarnadm reads: the RADIUS keys of the box profile.
mkdir -p "$work/root/system" "$work/root/demo/system"
printf 'boxname=demo\n' >"$work/root/system/profile"
printf 'radius_auth_server=127.0.0.1\nradius_acct_server=127.0.0.1\nradius_secret=%s\nradius_ip_address=127.0.0.1\n' \
  "$secret" >"$work/root/demo/system/profile"
export TARNDIR=$work/root
ports=(--authport "$authport" --acctport "$acctport")

echo geheim >"$work/in"
expect 0 "$T" "${ports[@]}" radius auth hans
[ "$(cat "$work/out")" = "$(printf 'accept\nreply=Willkommen, hans')" ] || fail "accept: $(cat "$work/out")"

echo falsch >"$work/in"
expect 1 "$T" "${ports[@]}" radius auth hans
grep -qx reject "$work/out" || fail "wrong password: $(cat "$work/out")"

: >"$work/in"
expect 1 "$T" "${ports[@]}" radius auth gesperrt
[ "$(cat "$work/out")" = "$(printf 'reject\nreply=Zugang gesperrt')" ] || fail "reject message: $(cat "$work/out")"

echo "$longpass" >"$work/in"
expect 0 "$T" "${ports[@]}" radius auth lang
grep -qx accept "$work/out" || fail "long password: $(cat "$work/out")"
echo "${longpass:0:16}" >"$work/in"
expect 1 "$T" "${ports[@]}" radius auth lang

: >"$work/in"
expect 0 "$T" "${ports[@]}" radius start hans sitzung-4711
grep -qx ok "$work/out" || fail "start: $(cat "$work/out")"
expect 0 "$T" "${ports[@]}" radius stop hans 125 sitzung-4711
grep -qx ok "$work/out" || fail "stop: $(cat "$work/out")"
detail=$(cat "$work"/log/radacct/127.0.0.1/detail-* 2>/dev/null)
grep -q 'Acct-Status-Type = Start' <<<"$detail" || fail "no Start in the detail file"
grep -q 'Acct-Status-Type = Stop' <<<"$detail" || fail "no Stop in the detail file"
grep -q 'Acct-Session-Time = 125' <<<"$detail" || fail "no session time in the detail file"
[ "$(grep -c 'Acct-Session-Id = "sitzung-4711"' <<<"$detail")" -eq 2 ] || fail "session id not in both records"
grep -q 'User-Name = "hans"' <<<"$detail" || fail "no user name in the detail file"

# Nothing listens here: ten tries of three seconds, then "no answer".
echo geheim >"$work/in"
expect 2 "$T" --authport "$silentport" radius auth hans
grep -q 'no answer' "$work/err" || fail "no answer not reported: $(cat "$work/err")"
[ -s "$work/out" ] && fail "output without an answer: $(cat "$work/out")"
grep -q '^usage' "$work/err" && fail "usage shown for no answer"

[ $failed -eq 0 ] || cat "$work/server.log" >&2
exit $failed
