# tarnadm on the port services: a message from one port to another through
# the ports' pipes, the port status file, a bank-code lookup and a dBase III
# table written by shapelib.
sys=$demo/ports
mkdir -p "$sys/system" "$sys/demo/system"
printf 'boxname=demo\n' >"$sys/system/profile"
: >"$sys/demo/system/profile"
cp "$root/tests/fixtures/blz/blz.txt" "$sys/demo/system/blz.txt"
export TARNDIR=$sys
adm=$bin/tarnadm

echo "tarnadm receive 3 -w 2 (port 3 waits for messages), tarnadm -p 7 send 3 ..."
"$adm" receive 3 -w 2 >"$sys/received" &
receiver=$!
for _ in $(seq 50); do [ -p "$sys/chat/r3" ] && break; sleep 0.1; done
for _ in $(seq 50); do "$adm" -p 7 send 3 "Hallo Port 3, hier Port 7" 2>/dev/null && break; sleep 0.1; done
wait "$receiver"
sed 's/^/  /' "$sys/received"
echo "tarnadm send 5 ...  (nobody serves port 5)"
"$adm" send 5 "Hallo?" 2>&1 | sed 's/^/  /' || true

echo
echo "tarnadm ports  (after two port processes wrote their records)"
"$adm" ports  # makes the empty status file
status=$sys/system/clients/localhost.tarn/portinfo
put() { printf "$3" | dd of="$status" bs=1 seek=$(($1 * 620 + $2)) conv=notrunc status=none; }
put 1 0 '\x02'; put 1 4 'ttyS0'
put 2 0 '\x07'; put 2 4 'Telnet 1'; put 2 204 'hub'
"$adm" ports | sed 's/^/  /'

echo
echo "tarnadm blz 37050198"
"$adm" blz 37050198 | iconv -f cp437 | sed 's/^/  /'

echo
echo "tarnadm dbf kunden.dbf name ort betrag  (a dBase III table made by shapelib)"
"$adm" dbf "$root/tests/fixtures/dbase/kunden.dbf" name ort betrag | iconv -f cp437 | sed 's/^/  /'
