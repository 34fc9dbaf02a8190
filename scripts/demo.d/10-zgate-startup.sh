# zgate start-up: banner and usage.
"$bin/zgate" || true
