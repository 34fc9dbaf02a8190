# profmig: an old user profile (plain password, aliases, names in other
# letter case) is rewritten in the current written form.
pm=$demo/profmig
mkdir -p "$pm/system" "$pm/mybox/system" "$pm/mybox/gruppen/gaeste" "$pm/mybox/user/hans" "$pm/mybox/user/_otto.0"
echo "boxname=mybox" >"$pm/system/profile"
: >"$pm/mybox/system/profile"
printf 'Mod\nPoint\n' >"$pm/mybox/system/flags"
cat >"$pm/mybox/user/hans/profile" <<'PROFILE'
# Hans, registered 1998
Passwort=Geheim
Realname=Hans Peter Meier
userflag=point
Gruppe=GAESTE
Netztyp=zconnect
Lines=24
Konto=-250
Maxlen=80
Memo: ruft abends an
PROFILE

echo "Before: mybox/user/hans/profile"
sed 's/^/  /' "$pm/mybox/user/hans/profile"
echo
echo "\$ (cd mybox/user && ls -d */ && echo nobody) | TARNDIR=$pm profmig mybox"
(cd "$pm/mybox/user" && ls -d */ && echo nobody) | TARNDIR=$pm "$bin/profmig" mybox 2>&1 | sed 's/^/  /'
echo "  (exit status ${PIPESTATUS[1]}; _otto.0/ is a retired user and skipped)"
echo
echo "After: mybox/user/hans/profile ($(stat -c %a "$pm/mybox/user/hans/profile"))"
sed 's/^/  /' "$pm/mybox/user/hans/profile"
