# Test data for the zgate end-to-end scripts (sourced, not run).

# zcmsg <EMP...> -- <subject> <body>: one ZConnect message on stdout (body
# as given, CR LF line ends expected).
zcmsg() {
  local emp=() subject body e
  while [ "$1" != -- ]; do emp+=("$1"); shift; done
  subject=$2 body=$3
  for e in "${emp[@]}"; do printf 'EMP: %s\r\n' "$e"; done
  printf 'ABS: sysop@mybox.zer (Sys Op)\r\nBET: %s\r\nEDA: 20001226100000W+1\r\n' "$subject"
  printf 'MID: %s@mybox.zer\r\nLEN: %d\r\n\r\n%s' "${subject// /-}" "${#body}" "$body"
}

# rfcarticle <subject> <body>: one RFC 1036 article on stdout.
rfcarticle() {
  printf 'From: alice@hub.example.org\nNewsgroups: de.test\nSubject: %s\n' "$1"
  printf 'Message-ID: <%s@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\n%s\n' \
    "${1// /-}" "$2"
}

# rnewsbatch <subject> <body>: an rnews batch of one article on stdout.
rnewsbatch() {
  local a
  a=$(rfcarticle "$1" "$2"; echo x)
  a=${a%x}
  printf '#! rnews %d\n%s' "${#a}" "$a"
}

# rfcmail <subject> <body>: an rmail data file with its envelope line.
rfcmail() {
  printf 'From alice Tue Dec 26 10:00:00 2000 remote from hub\n'
  printf 'From: alice@hub.example.org\nTo: sysop@mybox.example.org\nSubject: %s\n' "$1"
  printf 'Message-ID: <%s@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\n%s\n' \
    "${1// /-}" "$2"
}

# xjob <spooldir> <job> <command> < data: an execute file X./X.<job> naming
# the data file D./D.<job>, which receives standard input.
xjob() {
  mkdir -p "$1/X." "$1/D."
  printf 'U uucp hub\nF D.%s\nI D.%s\nC %s\n' "$2" "$2" "$3" >"$1/X./X.$2"
  cat >"$1/D./D.$2"
}

# cjob <spooldir> <name> <datafile> <command> < data: a command file C./<name>
# with an "E" line as Taylor UUCP's uux writes it, and its data file.
cjob() {
  mkdir -p "$1/C." "$1/D."
  printf 'E %s D.hubN0001 uucp -C %s 0666 "" 0 %s\n' "$3" "$3" "$4" >"$1/C./$2"
  cat >"$1/D./$3"
}

# bigbatch <count> <bodysize> <tag>: an rnews batch of count articles on
# stdout, subjects "<tag>-1" ..., bodies of bodysize bytes in lines of 60.
bigbatch() {
  perl -e '
    my ($n, $size, $tag) = @ARGV;
    for my $i (1 .. $n) {
      my $body = "";
      $body .= sprintf("%-59.59s\n", "$tag $i line " . length($body)) while length($body) < $size;
      my $a = "From: alice\@hub.example.org\nNewsgroups: de.test\nSubject: $tag-$i\n"
            . "Message-ID: <$tag-$i\@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\n$body";
      printf "#! rnews %d\n%s", length($a), $a;
    }' "$@"
}

# bigzc <count> <bodysize> <tag> <EMP...>: count ZConnect messages on stdout
# for the given EMP values, subjects "<tag>-1" ..., bodies of bodysize bytes.
bigzc() {
  perl -e '
    my ($n, $size, $tag, @emp) = @ARGV;
    for my $i (1 .. $n) {
      my $body = "";
      $body .= sprintf("%-58.58s\r\n", "$tag $i line " . length($body)) while length($body) < $size;
      print "EMP: $_\r\n" for @emp;
      print "ABS: sysop\@mybox.zer (Sys Op)\r\nBET: $tag-$i\r\nEDA: 20001226100000W+1\r\n";
      printf "MID: %s-%d\@mybox.zer\r\nLEN: %d\r\n\r\n%s", $tag, $i, length($body), $body;
    }' "$@"
}

# zcdigests <buffer>: one line per message of a ZConnect buffer (its MD5),
# walked by LEN; a last line "BROKEN" when the buffer does not end with a
# whole message.
zcdigests() {
  perl -MDigest::MD5=md5_hex -e '
    local $/; open my $f, "<", $ARGV[0] or exit 0; binmode $f; my $d = <$f>;
    my $p = 0;
    while ($p < length $d) {
      my $e = index($d, "\r\n\r\n", $p);
      my $h = $e < 0 ? "" : substr($d, $p, $e - $p + 2);
      my ($len) = $h =~ /(?:^|\r\n)LEN:[ \t]*(\d+)\r\n/i;
      if ($e < 0 || !defined $len || $e + 4 + $len > length $d) { print "BROKEN\n"; last }
      print md5_hex(substr($d, $p, $e + 4 + $len - $p)), "\n";
      $p = $e + 4 + $len;
    }' "$1"
}

# subjectcounts <file...>: "<count> <subject>" for every Subject line in the
# files (outgoing jobs), sorted by subject.
subjectcounts() {
  cat "$@" 2>/dev/null | grep -a '^Subject: ' | sort | uniq -c
}
