# Installing: the programs, pages and samples into a prefix inside the demo
# directory, the installed zgate starting through its script on the path,
# and a manual page as "man" shows it.
prefix=$demo/install
cmake --install "$root/build-release" --prefix "$prefix" >"$demo/install.log"
echo "\$ cmake --install build-release --prefix <prefix>    # then, under <prefix>:"
(cd "$prefix" && find . -mindepth 2 ! -type d | sed 's|^\./||' | sort | while read -r f; do
  if [ -L "$f" ]; then echo "  $f -> $(readlink "$f")"; else echo "  $f"; fi
done)
echo
echo "\$ zgate --version; tarnadm --version"
PATH=$prefix/sbin:$PATH zgate --version 2>/dev/null
PATH=$prefix/sbin:$PATH tarnadm --version
echo
echo "\$ man -l <prefix>/share/man/man8/zgate.8    # the first lines"
if command -v man >/dev/null; then
  MANPAGER=cat MANWIDTH=78 man -l "$prefix/share/man/man8/zgate.8" 2>/dev/null >"$demo/zgate.8.txt"
else
  mandoc -T ascii "$prefix/share/man/man8/zgate.8" >"$demo/zgate.8.txt"
fi
col -b <"$demo/zgate.8.txt" | sed -n 1,16p
