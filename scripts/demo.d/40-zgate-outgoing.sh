# zgate outgoing: a ZConnect buffer of the demo system (two articles, one of
# them a binary, and two mails, one urgent) turned into UUCP jobs for the
# neighbour "hub" by command 4 with gzip packing; then what was produced:
# the jobs, the unpacked news batch, one mail, the mail log and the counter.
# Uses the demo system of step 10 ($demo/zgate, zgate.cfg, uucp/hub/).
jobs=$demo/uucp/hub
mkdir -p "$jobs/C." "$jobs/D."
rm -f "$jobs"/C./* "$jobs"/D./*

zcmsg() {  # zcmsg <body (printf %b)> <header lines...>
  local h
  printf '%b' "$1" >"$demo/.body"
  shift
  for h in "$@"; do printf '%b\r\n' "$h"; done
  printf 'LEN: %d\r\n\r\n' "$(wc -c <"$demo/.body")"
  cat "$demo/.body"
}
{
  zcmsg 'Hallo zusammen,\r\ndas Treffen ist am Samstag. Sch\x94ne Gr\x81\xe1e!\r\n' \
    'EMP: /DE/COMM/MISC' 'EMP: /DE/TEST' 'ABS: sysop@mybox.zer (Sys Op)' \
    'BET: Re^2: Treffen in M\x81nchen' 'EDA: 20001226100000W+1' 'MID: treffen@mybox.zer' \
    'BEZ: vorher@other.zer' 'ROT: mybox'
  zcmsg 'Bild anbei.GIF89a\x01\x00\x01\x00\x80\x00\x00\r\n' 'EMP: /DE/BILDER' \
    'ABS: sysop@mybox.zer (Sys Op)' 'BET: Ein Bild' 'EDA: 20001226101500W+1' 'MID: bild@mybox.zer' \
    'TYP: BIN' 'KOM: 11' 'FILE: logo.gif'
  zcmsg 'Hallo Bob,\r\nbis Samstag!\r\n' 'EMP: bob%hub.example.org@UUCP.zer' \
    'EMP: alice@example.com (Alice)' 'ABS: sysop@mybox.zer (Sys Op)' 'BET: Samstag' \
    'EDA: 20001226102000W+1' 'MID: mail1@mybox.zer'
  zcmsg 'Dringend!\r\n' 'EMP: admin@hub.example.org' 'ABS: sysop@mybox.zer (Sys Op)' \
    'BET: Dringend' 'EDA: 20001226103000W+1' 'MID: mail2@mybox.zer' 'PRIO: 20'
} >"$demo/outgoing.zc"

echo "ZConnect buffer $demo/outgoing.zc: $(LC_ALL=C wc -c <"$demo/outgoing.zc") bytes"
LC_ALL=C grep -a '^EMP:\|^BET:\|^TYP:\|^PRIO:' "$demo/outgoing.zc" | tr -d '\r' |
  iconv -f CP437 -t UTF-8 | sed 's/^/  /'
echo
echo "counter before: $(cat "$demo/system/seqf" 2>/dev/null || echo none)"
: >"$demo/zgate.mail"
echo "\$ zgate 4 outgoing.zc uucp/hub hub -pg"
status=0
"$demo/zgate" 4 "$demo/outgoing.zc" "$jobs" hub -pg 2>"$demo/.err" || status=$?
tr -d '\r' <"$demo/.err" | LC_ALL=C grep -av '^$' | iconv -f CP437 -t UTF-8 | sed 's/^/  /'
echo "(exit status $status; counter after: $(cat "$demo/system/seqf"))"
echo

echo "--- UUCP jobs in uucp/hub/ (execute file command, data file)"
for c in "$jobs"/C./C.*; do
  job=${c##*/C.hub}
  printf '  %-12s %-48s %5d bytes, starts "%s"\n' "C.hub$job" \
    "$(sed -n 's/^C //p' "$jobs/D./D.hubX$job")" "$(wc -c <"$jobs/D./D.hub$job")" \
    "$(head -c 11 "$jobs/D./D.hub$job" | tr -c '[:print:]' '.')"
done
batches=("$jobs"/D./D.hubN*)
batch=${batches[0]}
echo
echo "--- the news batch ${batch##*/}, unpacked (after its \"#! gunbatch\" line)"
tail -c +13 "$batch" | gzip -dc | iconv -f ISO-8859-1 -t UTF-8 | sed 's/^/  | /'
mails=("$jobs"/D./D.hubC*)
mail=${mails[0]}
echo
echo "--- the mail ${mail##*/} (rmail data with its envelope line)"
iconv -f ISO-8859-1 -t UTF-8 <"$mail" | sed 's/^/  | /'
echo
echo "--- mail log $demo/zgate.mail"
sed 's/^/  /' "$demo/zgate.mail"
rm -f "$demo/.err" "$demo/.body"
