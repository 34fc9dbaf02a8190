# zgate round trip: a ZConnect buffer becomes UUCP jobs (rmail jobs and a
# gzip-packed rnews batch, command 4), the jobs travel the way uucico carries
# them (each command file's S lines: our D. file -> the neighbour's D. or X.
# file), and command 3 on the receiving side turns them back into ZConnect.
rt=$demo/roundtrip
# shellcheck source=/dev/null
source "$root/tests/e2e/zgatesite.bash"
zgatework "$bin/zgate" "$rt"
mkdir -p "$rt/jobs/C." "$rt/jobs/D." "$rt/hub/X." "$rt/hub/D."

msg() {  # msg <EMP> <subject> <body>
  printf 'EMP: %s\r\nABS: sysop@mybox.zer (Sys Op)\r\nBET: %s\r\nEDA: 20001226100000W+1\r\n' "$1" "$2"
  printf 'MID: %s@mybox.zer\r\nLEN: %d\r\n\r\n%s' "${2// /-}" "${#3}" "$3"
}
{
  msg /DE/TEST "Hallo Welt" $'Ein erster Artikel.\r\n'
  msg /DE/COMM/MISC "Zweiter Artikel" $'Noch einer, mit Umlaut: \x84\x94\x81.\r\n'
  msg bob@hub.example.org "Eine Mail" $'Hallo Bob!\r\n'
} >"$rt/out.zc"

echo "ZConnect buffer: $(grep -ac '^BET:' "$rt/out.zc") messages, $(wc -c <"$rt/out.zc") bytes"
grep -a '^BET:\|^EMP:' "$rt/out.zc" | tr -d '\r' | sed 's/^/  /'

echo
echo "zgate 4 out.zc jobs/ hub -pg  (ZConnect -> UUCP jobs)"
"$rt/bin/zgate" 4 "$rt/out.zc" "$rt/jobs" hub -pg 2>/dev/null
for c in "$rt"/jobs/C./C.*; do
  x=$rt/jobs/D./$(awk '$1 == "S" && $3 ~ /^X\./ { print $2 }' "$c")
  data=$rt/jobs/D./$(awk '$1 == "S" && $3 !~ /^X\./ { print $2; exit }' "$c")
  printf '  %-14s %-22s data %5d bytes, first line: %s\n' "$(basename "$c")" \
    "$(sed -n 's/^C //p' "$x")" "$(wc -c <"$data")" "$(head -1 "$data" | cut -c1-30)"
done

# What uucico does with each command file: send "from" as "to" (X. names
# become execute files on the other side).
while read -r s from to rest; do
  [ "$s" = S ] || continue
  case $to in X.*) cp "$rt/jobs/D./$from" "$rt/hub/X./$to" ;; *) cp "$rt/jobs/D./$from" "$rt/hub/D./$to" ;; esac
done < <(cat "$rt"/jobs/C./C.*)
echo
echo "transferred: $(ls "$rt/hub/X." | wc -l) execute files, $(ls "$rt/hub/D." | wc -l) data files"

echo
echo "zgate 3 hub/ back.zc mybox  (UUCP jobs -> ZConnect)"
"$rt/bin/zgate" 3 "$rt/hub" "$rt/back.zc" mybox 2>/dev/null
echo "ZConnect buffer: $(grep -ac '^BET:' "$rt/back.zc") messages, $(wc -c <"$rt/back.zc") bytes;" \
  "left in the spool: $(find "$rt/hub" -type f | wc -l) files"
grep -a '^BET:\|^EMP:\|^ABS:' "$rt/back.zc" | tr -d '\r' | sed 's/^/  /'
grep -a 'douucptozc\|unpack' "$rt/zgate.log" | sed 's/^/  log: /' || true
