#!/usr/bin/env bash
# Benchmark of the incoming direction: command 6 (news batch -> ZConnect
# buffer) on a generated rnews batch of SIZE_MB megabytes (default 110; tens
# of thousands of articles, some quoted-printable, some over 16 KB), next to
# `cat` and `gzip -d` of the same batch. Prints MB/s and peak memory; a batch
# of a quarter of the size is converted as well, to show that memory does not
# grow with the batch. Every command writes its output to a file.
#
#   bench/zgate_incoming.sh            # builds build-release/bin/zgate if missing
#   BUILD_DIR=build-x SIZE_MB=200 bench/zgate_incoming.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
case $build in /*) ;; *) build=$root/$build ;; esac
size_mb=${SIZE_MB:-110}

if [ ! -x "$build/bin/zgate" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target zgate -j 2 >/dev/null
fi

work=$(mktemp -d /tmp/zgate-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$build/bin/zgate" "$work/zgate"
mkdir "$work/system"
printf 'site=mybox\ndomain=example.org\nhomedir=%s\nlogfile=%s/zgate.log\ntempdir=%s\n' \
  "$work" "$work" "$work" >"$work/zgate.cfg"
printf 'de.* = /DE/*\ncontrol = /NETZ/CONTROL\n' >"$work/system/newsgrps"

# gen <bytes> <file>: an rnews batch of at least <bytes> bytes.
gen() {
  perl -e '
    use strict; my ($want, $seed) = @ARGV; srand($seed);
    my @words = qw(der die das und nicht mit auf Gateway Nachricht Brett Netz Modem
                   Mailbox Programm schnell langsam Fehler Hilfe Frage Antwort heute);
    my $total = 0; my $n = 0;
    sub text { my ($len, $qp) = @_; my $t = "";
      while (length($t) < $len) {
        my $line = join(" ", map { $words[rand @words] } 1 .. 8 + int(rand 6));
        $line .= $qp ? " Gr=FC=DFe =E4=F6=FC=\r\nweiter" : " Gr\xfc\xdfe \xe4\xf6\xfc";
        $t .= "$line\n"; }
      return $t; }
    while ($total < $want) {
      $n++; my $r = rand();
      my ($body, $extra);
      if ($r < 0.70) { $body = text(500 + int(rand 2000), 0); $extra = ""; }
      elsif ($r < 0.90) { $body = text(1000 + int(rand 3000), 1);
        $extra = "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n"; }
      elsif ($r < 0.98) { $body = text(17000 + int(rand 23000), rand() < 0.5);
        $extra = "Content-Transfer-Encoding: quoted-printable\n"; }
      else { $body = "--b\n" . text(2000, 0) . "--b--\n";
        $extra = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n"; }
      my $h = "Path: news.example.de!feed.example.net!not-for-mail\n"
            . "From: Benutzer $n <user$n\@example.de>\n"
            . "Newsgroups: de.comm.gateways,de.test\n"
            . "Subject: =?ISO-8859-1?Q?Artikel_Nummer_${n}_=FCber_Gateways?=\n"
            . "Date: Mon, 25 Sep 2000 14:00:00 +0200\n"
            . "Organization: Verein zur F=?ISO-8859-1?Q?=F6rderung?=\n"
            . "Message-ID: <art$n\@news.example.de>\n"
            . "References: <ref" . ($n - 1) . "\@news.example.de> <ref" . ($n - 2) . "\@news.example.de>\n"
            . "X-Newsreader: tin/1.4\nLines: 42\n" . $extra . "\n";
      my $art = $h . $body;
      my $out = "#! rnews " . length($art) . "\n" . $art;
      print $out; $total += length($out); }
    print STDERR "$n\n";
  ' "$1" 4711 >"$2" 2>"$2.count"
}

echo "Generating batches ..."
gen $((size_mb * 1000000)) "$work/batch"
gen $((size_mb * 1000000 / 4)) "$work/small"
gzip -c "$work/batch" >"$work/batch.gz"
bytes=$(stat -c %s "$work/batch")
articles=$(cat "$work/batch.count")

have_time=0
[ -x /usr/bin/time ] && have_time=1
# run <label> <bytes> <command...>: elapsed and CPU seconds, MB/s and peak
# memory (peak memory and CPU time need /usr/bin/time).
run() {
  local label=$1 n=$2
  shift 2
  local secs cpu="n/a" rss="n/a" user sys start end
  if [ $have_time = 1 ]; then
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@"
    read -r secs user sys rss <"$work/time.txt"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f s", u + s }')
    rss="$((rss / 1024)) MB"
  else
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  fi
  awk -v l="$label" -v s="$secs" -v n="$n" -v c="$cpu" -v r="$rss" 'BEGIN {
    printf "%-26s %6.2f s elapsed  %7.1f MB/s   cpu %-7s  peak memory %s\n", l, s, n / 1e6 / (s > 0 ? s : 0.01), c, r }'
}

cat "$work/batch" >/dev/null  # warm the page cache
echo "Batch: $bytes bytes, $articles articles ($(stat -c %s "$work/batch.gz") bytes gzipped)"
run "cat" "$bytes" sh -c "cat '$work/batch' >'$work/cat.out'"
run "gzip -d" "$bytes" sh -c "gzip -dc '$work/batch.gz' >'$work/gzip.out'"
rm -f "$work/cat.out" "$work/gzip.out"
run "zgate 6 (full batch)" "$bytes" sh -c "cd '$work' && ./zgate 6 batch zcbuf uplink 2>/dev/null"
smallbytes=$(stat -c %s "$work/small")
run "zgate 6 (quarter batch)" "$smallbytes" sh -c "cd '$work' && ./zgate 6 small zcsmall uplink 2>/dev/null"
echo "ZConnect buffer: $(stat -c %s "$work/zcbuf") bytes; log lines: $(wc -l <"$work/zgate.log" 2>/dev/null || echo 0)"
