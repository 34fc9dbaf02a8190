# tarnadm: a ticket drawn, a language string, and a chat session charged
# against the user's free time and account, read back as a statement.
ta=$demo/tarnadm
mkdir -p "$ta/system" "$ta/mybox/system" "$ta/mybox/gruppen/gaeste" "$ta/mybox/user/hans"
echo "boxname=mybox" >"$ta/system/profile"
: >"$ta/mybox/system/profile"
printf 'gruss=Willkommen\n' >"$ta/system/default.nls"
printf 'gruss=Welcome\n' >"$ta/system/en.nls"
printf 'Gruppe=gaeste\nKonto=500\n' >"$ta/mybox/user/hans/profile"
printf 'unit=60\ndisplayunit=60\nunitprice=0,50\n' >"$ta/mybox/gruppen/gaeste/chat.chg"
printf 'freetime.chat=100\n' >"$ta/mybox/user/hans/free"
adm() {
  echo "\$ tarnadm $*"
  TARNDIR=$ta TZ=UTC "$bin/tarnadm" "$@" 2>&1 | sed 's/^/  /'
}
adm ticket
adm ticket
echo "  (mybox/system/ticket.dat now holds $(cat "$ta/mybox/system/ticket.dat"), the next number)"
adm nls -l en gruss
echo
echo "Charge profile mybox/gruppen/gaeste/chat.chg:"
sed 's/^/  /' "$ta/mybox/gruppen/gaeste/chat.chg"
adm free hans chat
adm menu hans chat
echo "150 seconds of chat, 100 of them free:"
adm charge hans chat 1700000000 1700000150 Chat
adm free hans chat
adm get user hans konto
echo "\$ tarnadm konto hans a | iconv -f cp437 -t utf-8    (the table is code page 437)"
TARNDIR=$ta TZ=UTC "$bin/tarnadm" konto hans a 2>&1 | { iconv -f cp437 -t utf-8 2>/dev/null || cat; } | sed 's/^/  /'
