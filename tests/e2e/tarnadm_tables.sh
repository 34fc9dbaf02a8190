#!/bin/bash
# tarnadm blz and dbf on real data: the bank-code table in the layout of the
# published list, and dBase III files written by shapelib, whose own dbfdump
# gives the values tarnadm dbf must print.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tarnadmsite.bash"
tarnadmsetup tarnadm_tables
fixtures=$here/../fixtures
export LC_ALL=C

root=$work/root
tarnadmroot "$root"
export TARNDIR=$root

# --- blz: no table yet
expect 1 "$T" blz 10000000
grep -qx 'tarnadm: bank code 10000000 is unknown' "$work/err" || fail "no table: $(cat "$work/err")"

cp "$fixtures/blz/blz.txt" "$root/demo/system/blz.txt"
# code, expected name in code page 437 (printf escapes)
while IFS=' ' read -r code name; do
  expect 0 "$T" blz "$code"
  printf "$name\n" >"$work/want"
  cmp -s "$work/out" "$work/want" || fail "blz $code: $(cat "$work/out")"
done <<'TABLE'
10000000 Bundesbank
21050170 F\x94rde Sparkasse
37050198 Sparkasse K\x94lnBonn
85050300 Osts\x84chsische Sparkasse Dresden
82054052 Kreissparkasse Nordhausen
TABLE
expect 1 "$T" blz 99999999
grep -qx 'tarnadm: bank code 99999999 is unknown' "$work/err" || fail "unknown code: $(cat "$work/err")"
for bad in 0 Bankleitzahl 1e7 -5 4294967296; do
  expect 2 "$T" blz "$bad"
done
# The box of -b is the one whose table is read.
mkdir -p "$root/other/system"
: >"$root/other/system/profile"
printf '10000000=Andere Bank\n' >"$root/other/system/blz.txt"
expect 0 "$T" -b other blz 10000000
[ "$(cat "$work/out")" = "Andere Bank" ] || fail "-b other: $(cat "$work/out")"

# --- dbf: field names first, then one line per record
cd "$fixtures/dbase" || exit 1
expect 0 "$T" dbf kunden.dbf   # relative to the directory tarnadm starts in
head -1 "$work/out" | cmp -s - <(printf 'NAME\tVorname\tPLZ\tORT\tBETRAG\tNUMMER\n') ||
  fail "dbf header line: $(head -1 "$work/out")"
sed -n 2p "$work/out" | cmp -s - <(printf 'MUELLER\tHans\t20095\tHamburg\t   12.50\t   1\n') ||
  fail "dbf first record: $(sed -n 2p "$work/out" | cat -A)"
expect 0 "$T" dbf kunden.dbf ort Name
printf 'ORT\tNAME\nHamburg\tMUELLER\nK\x94ln\tM\x81ller\nM\x81nchen\tStra\xe1mann\nBerlin\tVON DER LIND\n\t\n' >"$work/want"
cmp -s "$work/out" "$work/want" || fail "dbf chosen fields: $(cat -A "$work/out")"
expect 0 "$T" dbf leer.dbf
[ "$(cat "$work/out")" = "NAME" ] || fail "empty table: $(cat "$work/out")"
expect 1 "$T" dbf kunden.dbf NAME STRASSE
grep -qx 'tarnadm: kunden.dbf has no field "STRASSE"' "$work/err" || fail "unknown field: $(cat "$work/err")"
[ -s "$work/out" ] && fail "output before the unknown field was found"
expect 1 "$T" dbf missing.dbf
grep -qx 'tarnadm: missing.dbf is no readable dBase III file' "$work/err" || fail "missing: $(cat "$work/err")"
head -c 200 kunden.dbf >"$work/cut.dbf"
expect 1 "$T" dbf "$work/cut.dbf"
ln -s "$fixtures/dbase/kunden.dbf" "$work/link.dbf"
expect 1 "$T" dbf "$work/link.dbf"
cd "$work" || exit 1

# --- dbf against shapelib's dbfdump of the same files
if ! command -v dbfdump >/dev/null; then
  echo "dbfdump (Debian package shapelib) missing: comparison skipped" >&2
  [ $failed -eq 0 ] && exit 77
  exit 1
fi
# trimmed <file>: the records of tarnadm dbf output, blanks around each
# field removed (dbfdump shows values without them).
trimmed() {
  awk -F'\t' -v OFS='\t' 'NR > 1 { for (i = 1; i <= NF; i++) { gsub(/^ +| +$/, "", $i) } print }' "$1"
}
# fromdump <file>: the records of "dbfdump -m -r" as tab-separated lines.
fromdump() {
  dbfdump -m -r "$1" | awk -v OFS='\t' '
    /^Record: / { if (n) print line; line = ""; n = 0; next }
    /^$/ { next }
    { v = substr($0, index($0, ": ") + 2); gsub(/^ +| +$/, "", v); line = (n++ ? line "\t" : "") v }
    END { if (n) print line }'
}
for f in kunden banken leer; do
  expect 0 "$T" dbf "$fixtures/dbase/$f.dbf"
  trimmed "$work/out" >"$work/ours"
  fromdump "$fixtures/dbase/$f.dbf" >"$work/theirs"
  cmp -s "$work/ours" "$work/theirs" || fail "$f.dbf differs from dbfdump: $(diff "$work/ours" "$work/theirs" | cat -A)"
  names=$(dbfdump -h "$fixtures/dbase/$f.dbf" | sed -n "s/^Field [0-9]*: .*Title=\`\\([^']*\\)'.*/\\1/p" | paste -sd '\t')
  [ "$(head -1 "$work/out")" = "$names" ] || fail "$f.dbf field names: $(head -1 "$work/out") / $names"
done
[ "$(wc -l <"$work/theirs")" -eq 0 ] || fail "leer.dbf has records in dbfdump"

exit $failed
