#!/bin/bash
# "cmake --install" into a temporary prefix: every program, manual page and
# sample lands where the README says; the installed zgate starts through its
# script on the path and finds the sample configuration through the link
# beside its program; a second install keeps an edited configuration.
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
build=$(cd "$bindir/.." && pwd)
[ -f "$build/cmake_install.cmake" ] || { echo "no build tree at $build" >&2; exit 1; }

work=$(mktemp -d /tmp/tarn_install.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
P=$work/prefix

cmake --install "$build" --prefix "$P" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

for f in lib/tarn/zgate sbin/zgate sbin/profmig sbin/boxidx sbin/boxidx2 sbin/tarnadm; do
  [ -f "$P/$f" ] && [ -x "$P/$f" ] || fail "program $f missing"
done
for f in share/man/man5/zgate.cfg.5 share/man/man8/zgate.8 share/man/man8/profmig.8 \
         share/man/man8/boxidx.8 share/man/man8/boxidx2.8 share/man/man8/tarnadm.8 \
         share/doc/tarn/README.md share/doc/tarn/examples/zgate.cfg share/doc/tarn/examples/newsgrps \
         share/doc/tarn/examples/profile share/doc/tarn/examples/logins \
         share/doc/tarn/examples/tarn-zgate.cron share/doc/tarn/examples/tarn-zgate.logrotate \
         lib/systemd/system/zgate-exchange@.service lib/systemd/system/zgate-exchange@.timer \
         etc/tarn/zgate.cfg etc/cron.d/tarn-zgate etc/logrotate.d/tarn-zgate; do
  [ -f "$P/$f" ] || fail "file $f missing"
done
# Outside /usr the configuration lies under the prefix; the link is relative.
[ "$(readlink "$P/lib/tarn/zgate.cfg")" = "../../etc/tarn/zgate.cfg" ] ||
  fail "zgate.cfg link: $(readlink "$P/lib/tarn/zgate.cfg")"
cmp -s "$P/etc/tarn/zgate.cfg" "$here/../../samples/zgate.cfg" || fail "installed zgate.cfg is not the sample"

# Start-up with the sample configuration, through the script on the path.
# Run unprivileged where possible, so that the sample's log paths outside
# the test directory cannot be created.
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
out=$(cd "$work" && echo 0 | PATH="$P/sbin:$PATH" "${as[@]}" zgate d 2>"$work/err")
rc=$?
[ $rc -eq 0 ] || fail "zgate d with the sample configuration: status $rc: $(cat "$work/err")"
grep -q "Modul" <<<"$out" || fail "zgate d: no menu: $out"
grep -q "ZGATE - ZConnect <-> RFC Gatesoftware vom 25.09.2000" "$work/err" || fail "zgate d: no banner"
# Without the configuration beside the program the start-up fails (status 3).
mv "$P/etc/tarn/zgate.cfg" "$work/saved.cfg"
(cd "$work" && echo 0 | "${as[@]}" "$P/sbin/zgate" d >/dev/null 2>&1)
rc=$?
[ $rc -eq 3 ] || fail "zgate without configuration: status $rc, expected 3"
mv "$work/saved.cfg" "$P/etc/tarn/zgate.cfg"

# --version of every program; --help of those with options.
version=$(sed -n 's/^#define TARNLIB_VERSION "\(.*\)"$/\1/p' "$here/../../lib/startup.h")
for p in zgate profmig boxidx boxidx2; do
  v=$("$P/sbin/$p" --version 2>/dev/null) || fail "$p --version: status $?"
  [ "$v" = "$p $version" ] || fail "$p --version: \"$v\""
  "$P/sbin/$p" --help >"$work/help" 2>/dev/null || fail "$p --help: status $?"
  [ -s "$work/help" ] || fail "$p --help: no text"
done
"$P/sbin/tarnadm" --version | grep -q "^tarnadm $version" || fail "tarnadm --version"

# A second install keeps what the administrator changed and puts the new
# sample beside it; unchanged files are left as they are.
echo "site = ourbox" >>"$P/etc/tarn/zgate.cfg"
edited=$(cat "$P/etc/tarn/zgate.cfg")
rm "$P/lib/tarn/zgate.cfg"
cmake --install "$build" --prefix "$P" >"$work/install2.log" 2>&1 || fail "second install"
[ "$(cat "$P/etc/tarn/zgate.cfg")" = "$edited" ] || fail "edited zgate.cfg overwritten"
cmp -s "$P/etc/tarn/zgate.cfg.dist" "$here/../../samples/zgate.cfg" || fail "no zgate.cfg.dist"
[ ! -e "$P/etc/cron.d/tarn-zgate.dist" ] || fail "unchanged cron file got a .dist"
[ -L "$P/lib/tarn/zgate.cfg" ] || fail "link not made again"
# A real file an administrator put beside the program stays.
rm "$P/lib/tarn/zgate.cfg"
echo "site = local" >"$P/lib/tarn/zgate.cfg"
cmake --install "$build" --prefix "$P" >"$work/install3.log" 2>&1 || fail "third install"
[ "$(cat "$P/lib/tarn/zgate.cfg")" = "site = local" ] || fail "zgate.cfg beside the program replaced"

exit $failed
