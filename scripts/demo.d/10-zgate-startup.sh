# zgate start-up: banner and usage, a configured demo system under $demo,
# command-line errors with their exit statuses, the sequence file and the log.
# Leaves $demo/zgate (a link to the program), $demo/zgate.cfg, the system
# directory $demo/system/ and the UUCP spool $demo/uucp/ for the later steps.

# Runs zgate with the given arguments and shows what it printed (its German
# texts are code page 437; the usage text only the first time) and its exit
# status.
usageshown=
show() {
  local status=0
  echo "\$ zgate $*"
  "$demo/zgate" "$@" >"$demo/.out" 2>&1 </dev/null || status=$?
  if [ -n "$usageshown" ] && grep -q '^Aufruf:' "$demo/.out"; then
    sed -i '/^Aufruf:/,$d' "$demo/.out"
    echo "[usage text as above]" >>"$demo/.out"
  fi
  grep -q '^Aufruf:' "$demo/.out" && usageshown=yes
  iconv -f CP437 -t UTF-8 <"$demo/.out" 2>/dev/null || cat "$demo/.out"
  echo "(exit status $status)"
  echo
}

mkdir -p "$demo/system" "$demo/spool" "$demo/out" "$demo/uucp/hub/C." "$demo/uucp/hub/D."
ln -sf "$bin/zgate" "$demo/zgate"
printf 'de.comm.misc = /DE/COMM/MISC\nde.* = /DE/*\n' >"$demo/system/newsgrps"

echo "--- without a command: banner and usage, zgate.cfg not read"
show

cat >"$demo/zgate.cfg" <<EOF
; zgate.cfg of the demo system, read from the directory of the program
site         = mybox
domain       = .example.org
homedir      = $demo
spooldir     = $demo/spool
zcoutdir     = $demo/out
uucpspooldir = $demo/uucp
logfile      = $demo/zgate.log
maillogfile  = $demo/zgate.mail
gateid       = x1
EOF
echo "--- configuration $demo/zgate.cfg"
cat "$demo/zgate.cfg"
echo

echo "--- command-line errors"
show x
show 4 buffer
show 4 "$demo/no-such-buffer" "$demo/uucp/hub" hub
show 5 averylongsitename
show 5 hub -q

echo "--- command 5 for hub: the counter starts at 0 and is written back"
show 5 hub
echo "system/seqf: $(cat "$demo/system/seqf")"
echo "log $demo/zgate.log (commands 4 and 5 read the counter):"
sed 's/^/  /' "$demo/zgate.log"
echo

echo "--- the test menu, left with q"
printf q >"$demo/.in"
status=0
"$demo/zgate" d <"$demo/.in" >"$demo/.out" 2>/dev/null || status=$?
iconv -f CP437 -t UTF-8 <"$demo/.out" 2>/dev/null || cat "$demo/.out"
echo "(exit status $status)"
echo

echo "--- a broken zgate.cfg elsewhere: the line without '=' ends the reading"
mkdir -p "$demo/broken"
ln -sf "$bin/zgate" "$demo/broken/zgate"
printf 'site = other\nnonsense line\ndomain = example.org\n' >"$demo/broken/zgate.cfg"
status=0
"$demo/broken/zgate" 1 >"$demo/.out" 2>&1 || status=$?
iconv -f CP437 -t UTF-8 <"$demo/.out" 2>/dev/null || cat "$demo/.out"
echo "(exit status $status)"
rm -f "$demo/.in" "$demo/.out"
