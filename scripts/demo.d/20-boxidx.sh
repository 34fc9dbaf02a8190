# Board index migration: a board folder with a first-layout index of three
# messages goes through boxidx and boxidx2; then boxidx2 refuses the index it
# has already converted.
folder=$demo/demo/bretter/DEMO/ALLGEMEIN
mkdir -p "$folder"
cd "$folder"

# Three stored messages in "header" and their first-layout index records.
perl -e '
  my @msgs = (["Willkommen", "sysop\@demo.tarn.de", "<1\@demo.tarn.de>"],
              ["Re: Willkommen", "hans\@demo.tarn.de", "<2\@demo.tarn.de>"],
              ["Ohne Message-ID", "gast\@demo.tarn.de", undef]);
  open(my $h, ">:raw", "header") or die;
  open(my $i, ">:raw", "index") or die;
  my $off = 0;
  for my $m (@msgs) {
    my ($bet, $abs, $mid) = @$m;
    my $body = "Hallo!\r\n";
    my $hdr = "ABS: $abs\r\nBET: $bet\r\nEDA: 20000121143000W+1\r\n"
            . (defined $mid ? "MID: $mid\r\n" : "") . "LEN: " . length($body) . "\r\n\r\n";
    print $h $hdr, $body;
    print $i pack("CCCCa100a100a100l<l<L<L<L<", 0, 0, 0, 0, $bet, $abs, "",
                  948465000, 948465000, length($body), length($hdr), $off);
    $off += length($hdr) + length($body);
  }'
printf 'Besitzer=sysop\nBeschreibung=Allgemeines\n' > profile

# show LAYOUT: one line per record of index.tmp.
show() {
  perl -e '
    my ($size, $fmt, @names) = @ARGV;
    open(my $f, "<:raw", "index.tmp") or die; my $rec;
    while (read($f, $rec, $size) == $size) {
      my %r; @r{@names} = unpack($fmt, $rec);
      printf "  %s%-16s %-20s %s\n", (exists $r{id} ? "Nr. $r{id}  " : ""),
        $r{bet}, $r{abs}, $r{mid} eq "" ? "(keine MID)" : $r{mid};
    }' "$@"
}

echo "Board folder $folder: $(stat -c %s index) bytes of index, 3 records of 324 bytes"
"$bin/boxidx"
echo "boxidx: status $?, index.tmp $(stat -c %s index.tmp) bytes (second layout, 432 bytes each):"
show 432 "L< x8 Z100 Z100 x100 Z100" ver bet abs mid
mv index.tmp index

"$bin/boxidx2"
echo "boxidx2: status $?, index.tmp $(stat -c %s index.tmp) bytes (third layout, 652 bytes each):"
show 652 "x15 Z100 Z100 x100 Z100 x221 L<" bet abs mid id
echo "profile now:"
sed 's/^/  /' profile
mv index.tmp index

echo "boxidx2 once more, on the index it already converted:"
status=0
"$bin/boxidx2" 2>"$demo/boxidx2.err" || status=$?
echo "  status $status: $(iconv -f cp437 -t utf-8 < "$demo/boxidx2.err")"
echo "  profile unchanged: $(tr '\n' ' ' < profile)"
