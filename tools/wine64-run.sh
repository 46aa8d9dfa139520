#!/usr/bin/env bash
# wine64-run.sh PREFIX PROGRAM [ARGS...]: runs a 64-bit Windows console program under wine64,
# which every host of ours runs natively, in PREFIX (booted on first use). Standard input,
# output and error pass straight through, and the program's exit status is this script's.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=$WINE_DLL_OVERRIDES
# The command line reaches the program as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64)
mkdir -p "$(dirname "$prefix")"
wine_boot "$wine64"
# One server for the whole run, so each program starts in a fraction of a second; it ends by
# itself half a minute after the last one.
wineserver -p30 2>/dev/null || true
exec "$wine64" "$@"
