#!/usr/bin/env bash
# Benchmark of zgate command 4: generates a large ZConnect buffer (news
# articles of 1-20 KB with umlauts, binary messages, mails), converts it into
# UUCP jobs and reports MB/s and peak memory next to `cat` of the same
# buffer. A quarter-size buffer is run too, to show that memory does not grow
# with the buffer. Then the packing: zgate 4 -pg and -pc, with one packer and
# with the default number, next to one `gzip -c` / `compress -c` of the same
# unpacked batches (TARN_BENCH_NOPACK=1 leaves this out).
# Run on demand: bench/zgate_outgoing.sh [articles] [-p<x>]
#   articles  number of news articles (default 20000, about 200 MB)
#   -pg/-pc   also pack the batches in the first part (the packer's time is then included)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
articles=${1:-20000}
pack=${2:-}
build=${TARN_BENCH_BUILD:-$root/build-release}
if [ ! -x "$build/bin/zgate" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target zgate -j2 >/dev/null
fi
t=$(mktemp -d /tmp/zgate-bench.XXXXXX)
trap '[ -n "${TARN_BENCH_KEEP:-}" ] || rm -rf "$t"' EXIT
# shellcheck source=/dev/null
source "$root/tests/e2e/zgatesite.bash"
zgateoutsite "$build/bin/zgate" "$t" "$t"
printf 'de.* = /DE/*\n' >"$t/home/system/newsgrps"

# generate <articles> <file>: news of 1-20 KB (every 40th binary), and one
# mail per 10 articles; cp437 umlauts in subjects and bodies.
generate() {
  perl -e '
    my ($n) = @ARGV; srand(4711);
    my @words = ("Gr\x81\xe1e", "sch\x94n", "\x84rger", "Z\x81rich", "Stra\xe1e", "hallo",
                 "Mailbox", "Netz", "Brett", "Nachricht", "und", "die", "der", "ist");
    sub text { my $len = shift; my $s = "";
      while (length($s) < $len) { $s .= $words[int(rand(@words))] . (rand() < 0.1 ? "\r\n" : " "); }
      return substr($s, 0, $len); }
    sub msg { my ($body, @h) = @_;
      print join("", map { "$_\r\n" } @h), "LEN: ", length($body), "\r\n\r\n", $body; }
    for my $i (1 .. $n) {
      my $size = 1024 + int(rand(19 * 1024));
      my @h = ("EMP: /DE/TEST/G" . ($i % 50), "ABS: user$i\@mybox.zer (Benutzer $i)",
               "BET: Re^2: " . join(" ", map { $words[int(rand(@words))] } 1 .. 5), "EDA: 20001224183000W+1", "MID: n$i\@mybox.zer",
               "ROT: hub!mybox");
      if ($i % 40 == 0) {
        msg(join("", map { chr(int(rand(256))) } 1 .. $size), @h, "TYP: BIN", "FILE: bild$i.gif");
      } else {
        msg(text($size), @h);
      }
      if ($i % 10 == 0) {
        msg(text(500 + int(rand(4000))), "EMP: fritz$i\@example.com", "EMP: otto\@other.zer",
            "ABS: user$i\@mybox.zer (Benutzer)", "EDA: 20001224183000W+1", "BET: Hallo",
            "MID: m$i\@mybox.zer");
      }
    }' "$1" >"$2"
}

# peak <command...>: runs it, prints "<seconds> <cpu seconds> <peak KB>".
peak() {
  /usr/bin/time -f '%e %U %S %M' -o "$t/time" "$@" >/dev/null 2>&1
  awk '{ print $1, $2 + $3, $4 }' "$t/time"
}

run() {  # run <articles>
  local n=$1
  generate "$n" "$t/buffer"
  local size mb
  size=$(stat -c %s "$t/buffer")
  mb=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }')
  rm -rf "$t/jobs"; mkdir -p "$t/jobs/C." "$t/jobs/D."
  sync
  cat "$t/buffer" >/dev/null  # warm the page cache for both
  read -r cs cc ck < <(peak cat "$t/buffer")
  read -r zs zc zk < <(cd "$t" && peak ./zgate 4 "$t/buffer" "$t/jobs" hub $pack)
  local jobs
  jobs=$(find "$t/jobs/C." -type f | wc -l)
  awk -v mb="$mb" -v cs="$cs" -v cc="$cc" -v ck="$ck" -v zs="$zs" -v zc="$zc" -v zk="$zk" \
      -v n="$n" -v jobs="$jobs" 'BEGIN {
    printf "buffer %s MB (%d articles), %d jobs\n", mb, n, jobs
    printf "  %-8s %7s %10s %8s %10s %10s\n", "", "wall s", "MB/s", "cpu s", "MB/cpu-s", "peak KB"
    printf "  %-8s %7.2f %10.1f %8.2f %10.1f %10d\n", "cat", cs, (cs > 0 ? mb / cs : 0), cc, (cc > 0 ? mb / cc : 0), ck
    printf "  %-8s %7.2f %10.1f %8.2f %10.1f %10d\n", "zgate 4", zs, (zs > 0 ? mb / zs : 0), zc, (zc > 0 ? mb / zc : 0), zk
  }'
}

# packcompare <articles>: the batches of one unpacked run, concatenated, are
# packed once by `gzip -c` and once by `compress -c`; next to them zgate 4
# -pg and -pc with one packer (packers=1, one batch after the other) and
# with the default (one packer per online processor) on the same buffer.
packcompare() {
  local n=$1
  generate "$n" "$t/buffer"
  local mb
  mb=$(awk -v s="$(stat -c %s "$t/buffer")" 'BEGIN { printf "%.1f", s / 1e6 }')
  zgateonce() {  # zgateonce <packers> <option>: fresh job directory, same counter
    rm -rf "$t/jobs"; mkdir -p "$t/jobs/C." "$t/jobs/D."
    printf '0\n' >"$t/home/system/seqf"
    grep -v '^packers' "$t/zgate.cfg" >"$t/zgate.cfg.new"
    [ "$1" = default ] || printf 'packers = %s\n' "$1" >>"$t/zgate.cfg.new"
    mv "$t/zgate.cfg.new" "$t/zgate.cfg"
    (cd "$t" && peak ./zgate 4 "$t/buffer" "$t/jobs" hub $2)
  }
  zgateonce 1 "" >/dev/null
  find "$t/jobs/D." -name 'D.hubN*' ! -name 'D.hubXN*' | sort | xargs cat >"$t/batches"
  local bmb
  bmb=$(awk -v s="$(stat -c %s "$t/batches")" 'BEGIN { printf "%.1f", s / 1e6 }')
  echo "packing: buffer $mb MB, $(find "$t/jobs/C." -type f | wc -l) jobs, unpacked batches $bmb MB, $(nproc) cores"
  printf '  %-32s %7s %8s %10s %8s\n' "" "wall s" "cpu s" "peak KB" "x packer"
  local packer opt single s c k
  for packer in gzip compress; do
    opt=-pg; [ $packer = compress ] && opt=-pc
    command -v $packer >/dev/null || { echo "  ($packer missing)"; continue; }
    sync
    read -r single c k < <(peak sh -c "$packer -c < '$t/batches'")
    printf '  %-32s %7.2f %8.2f %10d %8s\n' "one $packer -c" "$single" "$c" "$k" "1.00"
    for p in 1 default; do
      read -r s c k < <(zgateonce $p $opt)
      printf '  %-32s %7.2f %8.2f %10d %8.2f\n' "zgate 4 $opt (packers=$p)" "$s" "$c" "$k" \
        "$(awk -v a="$s" -v b="$single" 'BEGIN { print (b > 0 ? a / b : 0) }')"
    done
  done
}

echo "zgate 4 ${pack:-(no packer)} on $(nproc) cores"
run $((articles / 4))
run "$articles"
if [ -z "${TARN_BENCH_NOPACK:-}" ]; then
  packcompare $((articles / 4))
  packcompare "$articles"
fi
