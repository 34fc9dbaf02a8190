#!/bin/bash
# The real-peer harness on its own: plain uux jobs in both directions between
# two Taylor UUCP systems, before the gateway is involved.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/uucppeer.bash"
uucppeer_usable || exit 77
trap uucppeer_cleanup EXIT
uucppeer_setup mybox hub || exit 1

fail() { echo "FAIL: $*" >&2; uucppeer_showlogs; exit 1; }

# ours -> hub: news and a mail with two recipients and an envelope sender.
printf 'news from mybox\n' | uucppeer_uux ours - -r 'hub!rnews' || fail "uux rnews"
printf 'From alice\nSubject: x\n\nbody\n' |
  uucppeer_uux ours - -r -a alice 'hub!rmail' bob@example.org carol || fail "uux rmail"
# hub -> ours
printf 'news from hub\n' | uucppeer_uux hub - -r 'mybox!rnews' || fail "uux rnews back"

uucppeer_call || fail "uucico call"

[ "$(uucppeer_records hub rnews | wc -l)" = 1 ] || fail "hub rnews calls"
r=$(uucppeer_records hub rnews)
[ "$(cat "$r.in")" = "news from mybox" ] || fail "hub rnews input"
[ ! -s "$r.args" ] || fail "hub rnews arguments"
r=$(uucppeer_records hub rmail)
[ "$(cat "$r.args")" = "$(printf 'bob@example.org\ncarol')" ] || fail "hub rmail arguments"
[ "$(cat "$r.in")" = "$(printf 'From alice\nSubject: x\n\nbody')" ] || fail "hub rmail input"
r=$(uucppeer_records mybox rnews)
[ -n "$r" ] && [ "$(cat "$r.in")" = "news from hub" ] || fail "mybox rnews input"
# Everything was consumed on both sides.
left=$(find "$UP_ROOT" -path '*/spool/*' -type f \( -name 'C.*' -o -name 'D.*' -o -name 'X.*' \))
[ -z "$left" ] || fail "jobs left: $left"

# With -q our uuxqt does not run: the received execute and data files stay
# in our spool under the neighbour's directory.
printf 'held news\n' | uucppeer_uux hub - -r 'mybox!rnews' || fail "uux held"
uucppeer_call -q || fail "second call"
x=$(find "${UP_OURS_SPOOL}hub/X." -type f -name 'X.*')
[ -n "$x" ] && grep -q '^C rnews$' $x || fail "execute file not held: $x"
echo PASS
