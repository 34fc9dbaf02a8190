#!/bin/bash
# The Debian package: built with CPack from the build tree, listed with
# dpkg-deb --contents, its control fields and conffiles checked, unpacked
# with dpkg-deb -x into a temporary root, and the unpacked programs run
# there (zgate starting with the packaged sample configuration).
here=$(cd "$(dirname "$0")" && pwd)
bindir=${TARN_BIN_DIR:-$here/../../build/bin}
build=$(cd "$bindir/.." && pwd)
[ -f "$build/CPackConfig.cmake" ] || { echo "no CPack configuration in $build" >&2; exit 1; }
command -v dpkg-deb >/dev/null && command -v cpack >/dev/null || { echo "needs dpkg-deb and cpack"; exit 77; }

work=$(mktemp -d /tmp/tarn_deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/pkg/tarn_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no package made" >&2; ls "$work/pkg" >&2; exit 1; }
deb=${debs[0]}

version=$(sed -n 's/^#define TARNLIB_VERSION "\(.*\)"$/\1/p' "$here/../../lib/startup.h")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarn ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
for d in gzip ncompress libc6; do
  field Depends | tr ',' '\n' | grep -q "^ *$d\b" || fail "Depends lacks $d: $(field Depends)"
done
field Recommends | grep -qw uucp || fail "Recommends lacks uucp: $(field Recommends)"

dpkg-deb --contents "$deb" >"$work/contents" || fail "dpkg-deb --contents"
for f in ./usr/lib/tarn/zgate ./usr/sbin/zgate ./usr/sbin/profmig ./usr/sbin/boxidx ./usr/sbin/boxidx2 \
         ./usr/sbin/tarnadm ./etc/tarn/zgate.cfg ./etc/cron.d/tarn-zgate ./etc/logrotate.d/tarn-zgate \
         ./usr/lib/systemd/system/zgate-exchange@.service ./usr/lib/systemd/system/zgate-exchange@.timer \
         ./usr/share/man/man5/zgate.cfg.5 ./usr/share/man/man8/zgate.8 ./usr/share/man/man8/tarnadm.8 \
         ./usr/share/man/man8/profmig.8 ./usr/share/man/man8/boxidx.8 ./usr/share/man/man8/boxidx2.8 \
         ./usr/share/doc/tarn/examples/logins ./usr/share/doc/tarn/examples/newsgrps \
         ./usr/share/doc/tarn/examples/profile; do
  grep -q " $f\( \|$\)" "$work/contents" || fail "package lacks $f"
done
grep -q " ./usr/lib/tarn/zgate.cfg -> ../../../etc/tarn/zgate.cfg$" "$work/contents" ||
  fail "package lacks the zgate.cfg link"
# Nothing outside the Debian places (a /usr/local or a build path would show here).
grep -v " \./\(etc\|usr\)/" "$work/contents" && fail "files outside /etc and /usr"
grep -q " ./usr/local/" "$work/contents" && fail "files under /usr/local"

# Everything under /etc is a conffile, so dpkg keeps an administrator's edits.
dpkg-deb -e "$deb" "$work/control"
diff <(sort "$work/control/conffiles") <(grep -o " ./etc/[^ ]*[^/]$" "$work/contents" | sed 's/^ \.//' | sort) ||
  fail "conffiles are not the files under /etc"

# Unpack and run the programs there.
root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "dpkg-deb -x failed" >&2; exit 1; }
chmod 755 "$root"
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
for p in zgate profmig boxidx boxidx2 tarnadm; do
  "$root/usr/sbin/$p" --version 2>/dev/null | grep -q "^$p $version" || fail "unpacked $p --version"
done
# zgate starts with the packaged sample configuration, found through the
# link beside its program, whether started directly or through the script.
for z in "$root/usr/lib/tarn/zgate" "$root/usr/sbin/zgate"; do
  out=$(cd "$work" && echo 0 | "${as[@]}" "$z" d 2>"$work/err")
  rc=$?
  [ $rc -eq 0 ] || fail "$z d: status $rc: $(cat "$work/err")"
  grep -q "Modul" <<<"$out" || fail "$z d: no menu"
done
"$root/usr/sbin/tarnadm" --help >/dev/null 2>&1 || fail "unpacked tarnadm --help"

exit $failed
