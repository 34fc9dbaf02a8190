#!/usr/bin/env bash
# Benchmark of the mailbox import: builds a ZConnect news buffer of about
# SIZE MB (default 520) of messages to 300 boards (about one in seven with a
# body over 4096 bytes, one in ten crossposted to a second board), then
#   1. cat of the buffer to /dev/null and to a file beside it (synced),
#   2. the split of tarnadm import alone (up to the filing's first part,
#      found with strace), for the buffer as it is (one kind of recipient:
#      moved into the spool) and with one message to a board and a user in
#      front (copied into both parts),
#   3. tarnadm import of the buffer (split into the spool, then filing),
#   4. the filing alone: the same buffer put into the news spool as a part
#      of an emptied box, tarnadm import without arguments.
# Prints MB/s and messages/s of each run, peak resident memory (which counts
# the mapped buffer's pages) and the peak of the heap and other anonymous
# memory, sampled from /proc.
#
#   bench/tarnadm_import.sh [size-in-MB]
#
# Needs strace. tarnadm comes from $TARN_BIN_DIR, else from a Release build in
# build-release. Everything lives in a temporary directory under $TMPDIR
# (about three times SIZE) and is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-520}

if [ -z "${TARN_BIN_DIR:-}" ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF >/dev/null
  cmake --build build-release --target tarnadm -j 2 >/dev/null
  TARN_BIN_DIR=$PWD/build-release/bin
fi
T=$TARN_BIN_DIR/tarnadm

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench-import.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TARNDIR=$work/root
box=$work/root/bench

# freshbox: an empty box with the 300 boards.
freshbox() {
  rm -rf "$work/root"
  mkdir -p "$work/root/system" "$box/system"
  printf 'boxname=bench\n' >"$work/root/system/profile"
  : >"$box/system/profile"
  for i in $(seq -w 1 300); do mkdir -p "$box/bretter/BENCH/G$i"; done
}

echo "building a buffer of about $size MB ..."
perl -e '
  use strict;
  my ($path, $mb) = @ARGV;
  open(my $out, ">:raw", $path) or die;
  srand(12);
  my $line = "Dies ist eine Zeile eines Testartikels, etwas Text zum Fuellen.\r\n";
  my $text = $line x 1000;
  my ($bytes, $n) = (0, 0);
  while ($bytes < $mb * 1000000) {
    $n++;
    my $len = $n % 7 == 0 ? 4097 + int(rand(40000)) : 200 + int(rand(3800));
    my $g = sprintf("/BENCH/G%03d", 1 + int(rand(300)));
    my $emp = "EMP: $g\r\n";
    $emp .= sprintf("EMP: /BENCH/G%03d\r\n", 1 + int(rand(300))) if $n % 10 == 0;
    my $body = substr($text x (1 + int($len / length($text))), 0, $len);
    my $m = $emp . "ABS: user$n\@bench.tarn.de (Bench User)\r\nBET: Nachricht $n\r\n"
          . "EDA: 20000121143000W+1\r\nMID: <$n\@bench.tarn.de>\r\nLEN: $len\r\n\r\n" . $body;
    print $out $m;
    $bytes += length($m);
  }
  print "$n\n";
' "$work/buffer" "$size" >"$work/count"
messages=$(cat "$work/count")
bytes=$(stat -c %s "$work/buffer")
mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
echo "buffer: $mb MB, $messages messages"

# timed <label> <command...>: wall time in seconds into $secs, peak RSS
# (kB) into $rss, peak anonymous memory (kB) sampled every 50 ms into $anon.
timed() {
  local label=$1
  shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" &
  local pid=$! peak=0 a child
  while kill -0 "$pid" 2>/dev/null; do
    for child in $(pgrep -P "$pid" 2>/dev/null); do
      a=$(awk '/^RssAnon:/ { print $2 }' "/proc/$child/status" 2>/dev/null || echo 0)
      [ "${a:-0}" -gt "$peak" ] && peak=$a
    done
    sleep 0.05
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  rss=$(tail -n 1 "$work/time")
  anon=$peak
  printf '%-28s %7.2f s %8.1f MB/s %9.0f msg/s   peak RSS %7d kB   anon %6d kB\n' "$label" "$secs" \
    "$(awk -v b="$bytes" -v s="$secs" 'BEGIN { print b / 1e6 / s }')" \
    "$(awk -v n="$messages" -v s="$secs" 'BEGIN { print n / s }')" "$rss" "$anon"
}

cat "$work/buffer" >/dev/null  # in the page cache for every run alike
timed "cat > /dev/null" sh -c "cat '$work/buffer' >/dev/null"
timed "cat > file" sh -c "cat '$work/buffer' >'$work/copy'; sync -f '$work/copy'"
rm -f "$work/copy"

# split <label> <buffer>: tarnadm import of the buffer into a fresh box;
# the split ends where the filing takes its first part (its flock call).
split() {
  freshbox
  cp "$2" "$work/in.zc"
  cat "$work/in.zc" >/dev/null
  sync  # no write-back of the copy inside the timed run
  local t0 t1
  t0=$(date +%s.%N)
  strace -f --seccomp-bpf -e trace=flock -ttt -o "$work/trace" "$T" import "$work/in.zc" >/dev/null
  t1=$(awk '/flock/ { print $2; exit }' "$work/trace")
  awk -v s="$t0" -v e="$t1" -v b="$bytes" -v l="$1" 'BEGIN {
    printf "%-28s %7.2f s %8.1f MB/s\n", l, e - s, b / 1e6 / (e - s) }'
}

split "split, one kind (moved)" "$work/buffer"
# One message with a mail recipient beside its board makes the buffer one
# of both kinds: every message is copied into the parts.
printf 'EMP: /BENCH/G001\r\nEMP: sysop@bench.tarn.de\r\nABS: a@b\r\nBET: both\r\nEDA: 20000121143000W+1\r\nLEN: 2\r\n\r\nxx' \
  >"$work/mixed"
cat "$work/buffer" >>"$work/mixed"
split "split, both kinds (copied)" "$work/mixed"
rm -f "$work/mixed"

freshbox
cp "$work/buffer" "$work/in.zc"
cat "$work/in.zc" >/dev/null
sync
timed "tarnadm import (split+file)" "$T" import "$work/in.zc"
filed=$(cat "$box"/bretter/BENCH/*/index | wc -c)
echo "  index records written: $((filed / 652))"

freshbox
mkdir -p "$box/spool/zcnews"
cp "$work/buffer" "$box/spool/zcnews/bench.0"
cat "$box/spool/zcnews/bench.0" >/dev/null
sync
timed "tarnadm import (filing only)" "$T" import
