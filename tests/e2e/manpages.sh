#!/bin/bash
# The manual pages: mandoc finds no error or warning in any of them, each
# has the sections a reader looks for, and man -l formats each one.
here=$(cd "$(dirname "$0")" && pwd)
man=$here/../../man
command -v mandoc >/dev/null || { echo "mandoc is not installed"; exit 77; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

pages=(zgate.8 zgate.cfg.5 profmig.8 boxidx.8 boxidx2.8 tarnadm.8)
for p in "${pages[@]}"; do
  [ -f "$man/$p" ] || { fail "$p missing"; continue; }
  mandoc -T lint -W warning "$man/$p" >&2 || fail "$p: mandoc lint"
  text=$(mandoc -T ascii "$man/$p" | col -b)
  for s in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    [ "$p" = zgate.cfg.5 ] && [ "$s" = SYNOPSIS -o "$s" = "EXIT STATUS" ] && continue
    grep -q "^$s\$" <<<"$text" || fail "$p: no section $s"
  done
  if [ "$p" = zgate.cfg.5 ]; then
    # every key the gateway reads is described
    for k in site domain homedir spooldir zcoutdir tempdir uucpspooldir logfile maillogfile \
             spoolcommand gateid z38gate defaultzcdomain uucpuid tarnuid maxspool; do
      grep -q "^     $k\b" <<<"$text" || fail "zgate.cfg.5: key $k not described"
    done
  elif ! grep -q "^OPTIONS\$" <<<"$text"; then
    fail "$p: no section OPTIONS"
  fi
  if command -v man >/dev/null; then
    MANPAGER=cat MANWIDTH=80 man -l "$man/$p" 2>/dev/null | grep -q "NAME" || fail "$p: man -l shows nothing"
  fi
done
# No page without its test, and no page left out of the install rules.
for f in "$man"/*.[0-9]; do
  n=$(basename "$f")
  [[ " ${pages[*]} " == *" $n "* ]] || fail "page $n is not checked here"
  grep -q "man/$n" "$here/../../cmake/install.cmake" || fail "page $n is not installed"
done
exit $failed
