# tarnadm login: one logins file of a few rules, and how it decides for
# different logins (name, protocol) and what it hands on.
lr=$demo/logins
mkdir -p "$lr/system" "$lr/demo/system"
printf 'boxname=demo\n' >"$lr/system/profile"
: >"$lr/demo/system/profile"
cat >"$lr/system/logins" <<'RULES'
errormsg=Gastzugang gesperrt
deny=gast
errormsg=
username.strip.suffix=.isdn
protocol.check=ppp
radius.auth.server=10.0.0.5
radius.auth.secret=nur-in-der-datei
permit=*.isdn
protocol.check=*
time.logout=23:59
permit=*
RULES
echo "system/logins:"
sed 's/^/  /' "$lr/system/logins"
for login in "gast telnet" "hans.isdn ppp" "hans.isdn telnet"; do
  echo
  echo "tarnadm login $login"
  # shellcheck disable=SC2086
  TARNDIR=$lr "$bin/tarnadm" login $login 2>/dev/null | grep -v '=$' | sed 's/^/  /' || true
done
