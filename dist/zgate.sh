#!/bin/sh
# zgate on the path: starts the installed gateway by its full path in
# ../lib/tarn/, so that it reads the zgate.cfg beside it there (a link to
# the configuration under /etc/tarn/).
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/tarn/zgate" "$@"
