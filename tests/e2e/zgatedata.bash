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
