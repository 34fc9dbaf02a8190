# Real Taylor UUCP peer for end-to-end tests (sourced, not run).
#
# Sets up two UUCP systems on this machine inside one temporary directory:
# "ours" (the gateway's site) and a neighbour. Each has its own main
# configuration file, spool, lock, public and log directories; the machine's
# /etc/uucp and /var/spool/uucp are never read or written. Our side calls the
# neighbour over a pipe port that starts the neighbour's uucico in slave mode
# (-l) with our login; the called side checks the password from its own
# passwd file. Both sides allow the commands rnews and rmail, served by
# stand-ins that record their arguments and input.
#
# Use:
#   source tests/e2e/uucppeer.bash
#   uucppeer_usable || exit 77
#   uucppeer_setup mybox hub          # fills the UP_* variables below
#   uucppeer_uux ours - -r 'hub!rnews' < batch
#   uucppeer_call                     # ours calls hub; both uuxqt run
#   uucppeer_call -q                  # ... our uuxqt does not run
#   uucppeer_records hub rnews        # list of recorded calls (one prefix a line)
#   uucppeer_cleanup
#
# Variables after uucppeer_setup:
#   UP_ROOT                 the temporary directory (owned by uucp)
#   UP_OURS, UP_NBR         the two site names
#   UP_OURS_CFG, UP_NBR_CFG main configuration files
#   UP_OURS_SPOOL, UP_NBR_SPOOL  spool directories (end in "/")
#   UP_OURS_REC, UP_NBR_REC record directories of the stand-ins
# A stand-in call leaves <rec>/<command>.<n>.args (one argument a line) and
# <rec>/<command>.<n>.in (its standard input), n counting from 1.

UP_UUCICO=${UP_UUCICO:-/usr/sbin/uucico}
UP_UUX=${UP_UUX:-/usr/bin/uux}
UP_PASSWORD=zgate-peer-secret
UP_ROOT=  # set by uucppeer_setup; nothing else is ever removed
# Upper bounds in seconds (generous for a loaded machine): one UUCP call or
# uux run, and the wait for a side's uuxqt to finish its work.
UP_CALL_LIMIT=${UP_CALL_LIMIT:-180}
UP_XQT_LIMIT=${UP_XQT_LIMIT:-180}

# True when this machine can run the two systems: root, a uucp user, the
# Taylor UUCP programs. Prints the reason on stderr otherwise.
uucppeer_usable() {
  if [ "$(id -u)" != 0 ]; then
    echo "uucppeer: not root, cannot run uucico as uucp" >&2; return 1
  fi
  if ! getent passwd uucp >/dev/null; then
    echo "uucppeer: no uucp user" >&2; return 1
  fi
  if [ ! -x "$UP_UUCICO" ] || [ ! -x "$UP_UUX" ]; then
    echo "uucppeer: Taylor UUCP (uucico, uux) not installed" >&2; return 1
  fi
  if ! "$UP_UUCICO" --version 2>&1 | grep -q 'Taylor UUCP'; then
    echo "uucppeer: $UP_UUCICO is not Taylor UUCP" >&2; return 1
  fi
  return 0
}

# Writes one stand-in program <bin>/<command> recording into <rec>. uuxqt
# runs it with PATH set to <bin> only, so it uses absolute paths.
_uucppeer_standin() {
  local bin=$1 rec=$2 cmd=$3
  cat >"$bin/$cmd" <<EOF
#!/bin/sh
# Stand-in for $cmd: records arguments and standard input.
n=1
while ! /bin/mkdir "$rec/$cmd.\$n.lock" 2>/dev/null; do n=\$((n+1)); done
for a in "\$@"; do printf '%s\n' "\$a"; done >"$rec/$cmd.\$n.args"
/bin/cat >"$rec/$cmd.\$n.in"
EOF
  chmod 755 "$bin/$cmd"
}

# Writes the files of one site: name, directory, the other site, and whether
# it is the caller (ours) or the called side.
_uucppeer_site() {
  local name=$1 dir=$2 other=$3 role=$4
  mkdir -p "$dir/spool" "$dir/lock" "$dir/pub" "$dir/bin" "$dir/rec"
  cat >"$dir/config" <<EOF
nodename $name
spool $dir/spool
lockdir $dir/lock
pubdir $dir/pub
sysfile $dir/sys
portfile $dir/port
passwdfile $dir/passwd
logfile $dir/Log
statfile $dir/Stats
debugfile $dir/Debug
EOF
  if [ "$role" = caller ]; then
    cat >"$dir/port" <<EOF
port peerpipe
type pipe
command $UP_UUCICO -I $UP_ROOT/$other/config -l -u $name
EOF
    cat >"$dir/sys" <<EOF
system $other
time any
port peerpipe
chat ssword: $UP_PASSWORD
protocol t
commands rnews rmail
command-path $dir/bin
EOF
    : >"$dir/passwd"
  else
    : >"$dir/port"
    cat >"$dir/sys" <<EOF
system $other
called-login $other
protocol t
commands rnews rmail
command-path $dir/bin
EOF
    printf '%s %s\n' "$other" "$UP_PASSWORD" >"$dir/passwd"
  fi
  chmod 600 "$dir/passwd"
  _uucppeer_standin "$dir/bin" "$dir/rec" rnews
  _uucppeer_standin "$dir/bin" "$dir/rec" rmail
}

# Sets up both systems: uucppeer_setup <our site> <neighbour site>.
uucppeer_setup() {
  UP_OURS=$1
  UP_NBR=$2
  UP_ROOT=$(mktemp -d /tmp/uucppeer.XXXXXX) || return 1
  _uucppeer_site "$UP_OURS" "$UP_ROOT/$UP_OURS" "$UP_NBR" caller
  _uucppeer_site "$UP_NBR" "$UP_ROOT/$UP_NBR" "$UP_OURS" called
  chown -R uucp:uucp "$UP_ROOT"
  chmod 755 "$UP_ROOT"
  UP_OURS_CFG=$UP_ROOT/$UP_OURS/config
  UP_NBR_CFG=$UP_ROOT/$UP_NBR/config
  UP_OURS_SPOOL=$UP_ROOT/$UP_OURS/spool/
  UP_NBR_SPOOL=$UP_ROOT/$UP_NBR/spool/
  UP_OURS_REC=$UP_ROOT/$UP_OURS/rec
  UP_NBR_REC=$UP_ROOT/$UP_NBR/rec
}

# Config file of a side: "ours", "nbr" or a site name.
_uucppeer_cfg() {
  case $1 in
    ours|"$UP_OURS") echo "$UP_OURS_CFG" ;;
    nbr|"$UP_NBR") echo "$UP_NBR_CFG" ;;
    *) echo "uucppeer: unknown side $1" >&2; return 1 ;;
  esac
}

# Queues a job with uux on one side, as the uucp user:
# uucppeer_uux <side> <uux arguments...>; standard input is passed on.
uucppeer_uux() {
  local cfg q a
  cfg=$(_uucppeer_cfg "$1") || return 1
  shift
  q=
  for a in "$@"; do q="$q '${a//\'/\'\\\'\'}'"; done
  timeout -k 10 "$UP_CALL_LIMIT" su uucp -s /bin/sh -c "$UP_UUX -I '$cfg'$q"
}

# Our side calls the neighbour and exchanges all queued work in both
# directions. Extra uucico options are passed on (-q: our uuxqt is not
# started, so received execute files stay in our spool). The neighbour's
# uuxqt runs after the call. Returns uucico's status (124 when the call did
# not end within UP_CALL_LIMIT seconds).
uucppeer_call() {
  local extra="$*" rc
  timeout -k 10 "$UP_CALL_LIMIT" \
    su uucp -s /bin/sh -c "$UP_UUCICO -I '$UP_OURS_CFG' -S '$UP_NBR' -D $extra"
  rc=$?
  # The called side starts its uuxqt in the background; wait for it.
  uucppeer_wait_xqt "$UP_NBR"
  [ "$rc" = 0 ] && [[ "$extra" != *-q* ]] && uucppeer_wait_xqt "$UP_OURS"
  return $rc
}

# Waits (polling, at most UP_XQT_LIMIT seconds) until no execute file of a
# side is waiting and its uuxqt lock (LCK.XQT.<n> in its spool) is gone.
uucppeer_wait_xqt() {
  local dir=$UP_ROOT/$1 end=$((SECONDS + UP_XQT_LIMIT))
  while :; do
    if [ -z "$(find "$dir/spool" -path '*/X./X.*' 2>/dev/null)" ] &&
       [ -z "$(find "$dir" -name 'LCK.XQT*' 2>/dev/null)" ]; then
      return 0
    fi
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.1
  done
  echo "uucppeer: uuxqt of $1 did not finish" >&2
  return 1
}

# Prints the record prefixes of one stand-in, in call order:
# uucppeer_records <side> <command>.
uucppeer_records() {
  local dir=$UP_ROOT/$1/rec n=1
  case $1 in ours) dir=$UP_OURS_REC ;; nbr) dir=$UP_NBR_REC ;; esac
  while [ -e "$dir/$2.$n.lock" ]; do
    echo "$dir/$2.$n"
    n=$((n+1))
  done
}

# Shows the logs of both sides on stderr (for a failing test).
uucppeer_showlogs() {
  local s
  for s in "$UP_OURS" "$UP_NBR"; do
    echo "=== $s Log" >&2
    cat "$UP_ROOT/$s/Log" >&2 2>/dev/null
  done
}

# Process ids of the UUCP programs still running for the two systems: the
# owners of their lock files (LCK..<system> of uucico, LCK.XQT.<n> of
# uuxqt, L.<job> beside an execute file in work), checked to be programs
# started with one of our configuration files.
_uucppeer_pids() {
  local f pid
  find "$UP_ROOT" -type f \( -name 'LCK*' -o -path '*/X./L.*' \) 2>/dev/null | while read -r f; do
    pid=$(head -c 32 "$f" 2>/dev/null | tr -dc '0-9')
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || continue
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$UP_ROOT/" && echo "$pid"
  done | sort -u
}

# Signals one UUCP program together with the stand-ins it runs: its
# process group, which uucico and uuxqt start detached from ours.
_uucppeer_kill() {
  local sig=$1 pid=$2 pgid own
  pgid=$(ps -o pgid= -p "$pid" 2>/dev/null | tr -d " ")
  own=$(ps -o pgid= -p $$ | tr -d " ")
  if [ -n "$pgid" ] && [ "$pgid" != "$own" ] && [ "$pgid" -gt 1 ]; then
    kill "-$sig" -- "-$pgid" 2>/dev/null
  else
    kill "-$sig" "$pid" 2>/dev/null
  fi
}

# Ends what is left of the two systems' programs (after a failed or
# interrupted test; bounded wait), then removes the temporary directory.
uucppeer_cleanup() {
  local pids pid i
  [ -n "$UP_ROOT" ] && [ -d "$UP_ROOT" ] || return 0
  pids=$(_uucppeer_pids)
  if [ -n "$pids" ]; then
    for pid in $pids; do _uucppeer_kill TERM "$pid"; done
    for i in $(seq 1 50); do
      pids=$(for pid in $pids; do [ -e "/proc/$pid" ] && echo "$pid"; done)
      [ -z "$pids" ] && break
      sleep 0.1
    done
    for pid in $pids; do _uucppeer_kill KILL "$pid"; done
  fi
  rm -rf "$UP_ROOT"
}
