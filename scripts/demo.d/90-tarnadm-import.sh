# The whole road of incoming news and mail: an rnews batch and an rmail job
# arrive from the neighbour "hub" in the UUCP spool, zgate converts them into
# ZConnect buffers of the box (command 6 for the batch, command 3 for the
# mail job), tarnadm import files every message into its board or user
# folder, and tarnadm list and show read the folders back.
# Uses the zgate set-up of step 10 ($demo/zgate, zgate.cfg, uucp/hub/).
root=$demo/tarn
box=$root/mybox
mkdir -p "$root/system" "$box/system" "$box/bretter/DE/TEST" "$box/bretter/DE/COMM/MISC" "$box/user/sysop" \
  "$box/spool/zcnews" "$box/spool/zcmail"
printf 'boxname=mybox\n' >"$root/system/profile"
: >"$box/system/profile"
tarnadm() { echo "\$ tarnadm $*"; TARNDIR=$root "$bin/tarnadm" "$@"; }
cp437() { iconv -f CP437 -t UTF-8 2>/dev/null || cat; }

article() { printf '#! rnews %d\n%s' "${#1}" "$1"; }
{
  article "From: Hans Meier <hans@example.de>
Newsgroups: de.test
Subject: Test ueber den ganzen Weg
Date: Mon, 25 Sep 2000 14:00:00 +0200
Message-ID: <road1@example.de>

Dieser Artikel kommt per UUCP und landet im Brett /DE/TEST.
"
  article "From: Joerg <joerg@example.de>
Newsgroups: de.comm.misc,de.test
Subject: Crossposting
Date: Mon, 25 Sep 2000 15:00:00 +0200
Message-ID: <road2@example.de>

In zwei Brettern zugleich.
"
  article "From: fremd@example.de
Newsgroups: de.gibtsnicht
Subject: Unbekanntes Brett
Date: Mon, 25 Sep 2000 16:00:00 +0200
Message-ID: <road3@example.de>

Dieses Brett hat die Box nicht.
"
} >"$demo/uucp/hub/D.hubN0042"  # the data file of an rnews job
printf 'From alice Mon Sep 25 17:00:00 2000 remote from hub\nFrom: alice@hub.example.org\nTo: sysop@mybox.example.org\nSubject: Hallo Sysop\nMessage-ID: <road4@hub.example.org>\nDate: Mon, 25 Sep 2000 17:00:00 +0200\n\nHallo, kommt die Mail an?\n' \
  >"$demo/uucp/hub/D.hubC0043"
printf 'U uucp hub\nF D.hubC0043\nI D.hubC0043\nC rmail sysop@mybox.example.org\n' >"$demo/uucp/hub/X.hubC0043"
mkdir -p "$demo/uucp/hub/X." "$demo/uucp/hub/D."
mv "$demo/uucp/hub/X.hubC0043" "$demo/uucp/hub/X./"
mv "$demo/uucp/hub/D.hubC0043" "$demo/uucp/hub/D./"
echo "--- arrived from hub: an rnews batch of 3 articles and an rmail job for sysop"
echo "\$ zgate 6 D.hubN0042 .../spool/zcnews/hub.brt-1 hub"
"$demo/zgate" 6 "$demo/uucp/hub/D.hubN0042" "$box/spool/zcnews/hub.brt-1" hub 2>/dev/null || true
echo "\$ zgate 3 uucp/hub .../spool/zcmail/hub.prv hub"
"$demo/zgate" 3 "$demo/uucp/hub" "$box/spool/zcmail/hub.prv" hub 2>/dev/null || true
rm -f "$demo/uucp/hub/D.hubN0042"
ls -l "$box/spool/zcnews" "$box/spool/zcmail" | sed 's/^/  /'
echo
echo "--- the import files every message; an unknown board goes to /SYS/UNZUSTELLBAR/BRT"
echo "    (lines: part, messages, filed, undeliverable, waiting)"
status=0
tarnadm import "$box/spool/zcnews/hub.brt-1" "$box/spool/zcmail/hub.prv" || status=$?
echo "(exit status $status)"
echo
for f in /DE/TEST /DE/COMM/MISC /SYS/UNZUSTELLBAR/BRT sysop; do
  tarnadm list "$f" | cp437
done
echo
tarnadm show sysop 1 | tr -d '\r' | cp437 | sed 's/^/  /'
echo
echo "--- log of the import"
sed 's/^/  /' "$root/system/logfile" | cp437
