# Gateway set-ups shared by the zgate end-to-end scripts, the benchmarks and
# the demo (sourced, not run). zgate reads the zgate.cfg beside its program,
# so each set-up has a private copy of the program.

# zgatework <zgate> <work> [cfg line...]: <zgate> copied to <work>/bin beside
# a zgate.cfg for the site "mybox" in example.org (home <work>/box, temporary
# files in <work>/tmp, log <work>/zgate.log, then the given lines), and the
# board table "de.* = /DE/*" in <work>/box/system.
zgatework() {
  local prog=$1 work=$2
  shift 2
  mkdir -p "$work/bin" "$work/tmp" "$work/box/system" || return 1
  cp "$prog" "$work/bin/zgate" || return 1
  zgateworkcfg "$work" "$@"
  printf 'de.* = /DE/*\n' >"$work/box/system/newsgrps"
}

# zgateworkcfg <work> [cfg line...]: writes <work>/bin/zgate.cfg anew as
# zgatework does.
zgateworkcfg() {
  local work=$1 l
  shift
  {
    printf 'homedir=%s\nsite=mybox\ndomain=example.org\ntempdir=%s\nlogfile=%s\n' \
      "$work/box" "$work/tmp" "$work/zgate.log"
    for l in "$@"; do printf '%s\n' "$l"; done
  } >"$work/bin/zgate.cfg"
}

# zgateoutsite <zgate> <dir> <t>: <zgate> copied to <dir> beside a zgate.cfg
# for the site "mybox" in do.main with home <t>/home (its system directory
# made), temporary files in <t>/tmp, log and mail log <t>/log and
# <t>/maillog, and this user as UUCP and mailbox user.
zgateoutsite() {
  local prog=$1 dir=$2 t=$3
  mkdir -p "$dir" "$t/home/system" "$t/tmp" || return 1
  cp "$prog" "$dir/zgate" || return 1
  cat >"$dir/zgate.cfg" <<EOF
homedir = $t/home
site = mybox
domain = do.main
tempdir = $t/tmp
logfile = $t/log
maillogfile = $t/maillog
uucpuid = $(id -u)
tarnuid = $(id -u)
EOF
}
