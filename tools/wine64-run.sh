#!/usr/bin/env bash
# wine64-run.sh PREFIX PROGRAM [ARGS...]: runs a 64-bit Windows console program under wine64,
# which every host of ours runs natively, in PREFIX (booted on first use). Standard input,
# output and error pass straight through, and the program's exit status is this script's.
set -euo pipefail
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all
# The command line reaches the program as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
# No helper per shortcut, and no offers to install Mono or Gecko while the prefix boots.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64)
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine64" wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$prefix.lock"
# One server for the whole run, so each program starts in a fraction of a second; it ends by
# itself half a minute after the last one.
wineserver -p30 2>/dev/null || true
exec "$wine64" "$@"
