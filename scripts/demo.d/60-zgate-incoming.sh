# zgate incoming: an rnews batch from the neighbour hub converted by command 6
# into a ZConnect news buffer of the demo system, shown message by message;
# then a batch that turns bad half-way keeps the articles before the damage.

# article <text>: one "#! rnews <length>" line and the article.
article() { printf '#! rnews %d\n%s' "${#1}" "$1"; }

# Shows the messages of a ZConnect buffer: header lines and the first body
# lines, code page 437 shown as UTF-8 (the umlauts of ISO 8859-1 bodies,
# labelled by a CHARSET line, are shown through code page 437 as well).
showzc() {
  perl -e '
    local $/; my $buf = <STDIN>; my $n = 0;
    while (length $buf) {
      my $end = index($buf, "\r\n\r\n"); last if $end < 0;
      my $head = substr($buf, 0, $end); my ($len) = $head =~ /^LEN:\s*(\d+)/m;
      my $body = substr($buf, $end + 4, $len); $buf = substr($buf, $end + 4 + $len);
      $body =~ tr/\xe4\xf6\xfc\xc4\xd6\xdc\xdf/\x84\x94\x81\x8e\x99\x9a\xe1/ if $head =~ /^CHARSET:\s*ISO1/m;
      $n++; print "  message $n\n";
      print "    $_\n" for split /\r\n/, $head;
      my @lines = split /\r\n/, $body; my $more = @lines > 3 ? " ..." : "";
      print "    | $_\n" for @lines[0 .. ($#lines < 2 ? $#lines : 2)];
      print "    |$more\n" if $more; }
  ' <"$1" | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }
}

mkdir -p "$demo/spool/zcnews"
{
  article "Path: hub.example.net!news.example.de!not-for-mail
From: Hans Meier <hans@example.de>
Newsgroups: de.comm.misc
Subject: Gateway laeuft
Date: Mon, 25 Sep 2000 14:00:00 +0200
Message-ID: <gw1@example.de>
Organization: Verein zur =?ISO-8859-1?Q?F=F6rderung?= der Mailboxen

Hallo,
das Gateway laeuft jetzt.
"
  article "Followup-To: poster
From: =?ISO-8859-1?Q?J=F6rg?= <joerg@example.de>
Newsgroups: de.test,de.comm.misc
Subject: Re: Gateway laeuft
Date: 26 Sep 2000 09:30 MESZ (Mitteleuropaeische Sommerzeit)
Message-ID: <gw2@example.de>
References: <gw1@example.de>
Keywords: gateway, uucp
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

Sch=F6n, dass es l=E4uft. Gr=FC=DFe,
J=F6rg
"
  article "From: admin@example.de
Newsgroups: de.test
Subject: cmsg cancel <gw0@example.de>
Control: cancel <gw0@example.de>
Message-ID: <cancel.gw0@example.de>

cancel
"
} >"$demo/hub.batch"

echo "--- news batch from hub: $(grep -c '^#! rnews' "$demo/hub.batch") articles, $(wc -c <"$demo/hub.batch") bytes"
echo "\$ zgate 6 hub.batch spool/zcnews/hub.brt-1 hub"
status=0
(cd "$demo" && ./zgate 6 hub.batch spool/zcnews/hub.brt-1 hub) 2>"$demo/.err" || status=$?
echo "(exit status $status; progress lines:)"
tr -d '\r' <"$demo/.err" | grep -a '^News:' | sed 's/^/  /' | { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }
echo
echo "--- ZConnect buffer spool/zcnews/hub.brt-1 ($(wc -c <"$demo/spool/zcnews/hub.brt-1") bytes)"
showzc "$demo/spool/zcnews/hub.brt-1"
echo

echo "--- a batch with garbage after its first article"
{
  article "From: a@example.de
Newsgroups: de.test
Subject: vor dem Schaden

bleibt erhalten
"
  printf 'Zeilensalat statt "#! rnews"\n'
  article "From: b@example.de
Newsgroups: de.test
Subject: nach dem Schaden

geht verloren
"
} >"$demo/bad.batch"
before=$(wc -l <"$demo/zgate.log" 2>/dev/null || echo 0)
status=0
(cd "$demo" && ./zgate 6 bad.batch spool/zcnews/hub.brt-2 hub) 2>/dev/null || status=$?
echo "(exit status $status) new log lines:"
tail -n +"$((before + 1))" "$demo/zgate.log" | sed 's/^/  /'
showzc "$demo/spool/zcnews/hub.brt-2"
