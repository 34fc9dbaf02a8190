#!/usr/bin/env bash
# Benchmark of the index migration tools: builds a board folder of N messages
# (default 1,000,000) in the first index layout with a matching "header"
# file, runs boxidx on it, puts the result in place and runs boxidx2. Prints
# records per second and peak memory of each run, and repeats the pair on a
# folder a tenth the size to show that memory does not grow with the folder.
#
#   bench/boxidx.sh [records]
#
# The programs come from $TARN_BIN_DIR, else from a Release build in
# build-release. The folder lives in a temporary directory under $TMPDIR
# (about 1.1 GB for a million records) and is removed at the end; with
# TMPDIR=/dev/shm the disk drops out of the figures. Wall time depends on the
# disk and on other load; the CPU time beside it does not.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}

if [ -z "${TARN_BIN_DIR:-}" ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF >/dev/null
  cmake --build build-release --target boxidx boxidx2 -j 2 >/dev/null
  TARN_BIN_DIR=$PWD/build-release/bin
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench-boxidx.XXXXXX")
trap 'rm -rf "$work"' EXIT

# makefolder DIR N: first-layout "index" and "header" of N messages in DIR.
makefolder() {
  mkdir -p "$1"
  perl -e '
    use strict;
    my ($dir, $n) = @ARGV;
    open(my $idx, ">:raw", "$dir/index") or die;
    open(my $hdr, ">:raw", "$dir/header") or die;
    my $off = 0;
    for my $i (1 .. $n) {
      my $body = "Text $i\r\n";
      my $h = "X-TARN-Envelope-To: /BENCH\r\nABS: user$i\@bench.tarn.de\r\nBET: Nachricht $i\r\n"
            . "EDA: 20000121143000W+1\r\nMID: <$i\@bench.tarn.de>\r\nLEN: " . length($body) . "\r\n\r\n";
      print $hdr $h, $body;
      print $idx pack("CCCCa100a100a100l<l<L<L<L<", 0, 0, 0, 0, "Nachricht $i",
                      "user$i\@bench.tarn.de", "", 948465000, 948465000 + $i, length($body),
                      length($h), $off);
      $off += length($h) + length($body);
    }
  ' "$1" "$2"
}

# run TOOL DIR N: runs TOOL in DIR and prints its rate and peak memory.
run() {
  local tool=$1 dir=$2 n=$3 out
  sync  # earlier writes are not flushed on this run's time
  out=$( cd "$dir" && { /usr/bin/time -f "%e %U %S %M" "$TARN_BIN_DIR/$tool" 2>&1 >/dev/null; } )
  # shellcheck disable=SC2086
  set -- $out
  awk -v t="$tool" -v n="$n" -v s="$1" -v u="$2" -v sy="$3" -v kb="$4" 'BEGIN {
    cpu = u + sy
    rate = s > 0 ? n / s : n / 0.01
    cpurate = cpu > 0 ? n / cpu : n / 0.01
    printf "%-8s %8d records  %6.2f s  %10.0f records/s  (cpu %5.2f s, %10.0f records/s)  peak memory %5.1f MB\n",
      t, n, s, rate, cpu, cpurate, kb / 1024 }'
}

for n in "$records" $((records / 10)); do
  [ "$n" -gt 0 ] || continue
  dir=$work/folder-$n
  makefolder "$dir" "$n"
  run boxidx "$dir" "$n"
  mv "$dir/index.tmp" "$dir/index"
  run boxidx2 "$dir" "$n"
  grep -q "^nextid=$((n + 1))\$" "$dir/profile" || { echo "wrong nextid: $(cat "$dir/profile")"; exit 1; }
  [ "$(stat -c %s "$dir/index.tmp")" -eq $((n * 652)) ] || { echo "index.tmp has the wrong size"; exit 1; }
  rm -rf "$dir"
done
