#!/usr/bin/env bash
# wine-run.sh BUILD PREFIX PROGRAM [ARGS...]: runs a console test program under 32-bit Wine
# in the given prefix, on this host's road (tools/wine-road.sh), booting the prefix first
# when it does not exist yet.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
build=$1 prefix=$2; shift 2
wine_road "$build"
wine_prefix "$prefix"
export WINEDLLOVERRIDES=$WINE_DLL_OVERRIDES
wine_boot
rc=0
wine "$@" || rc=$?
exit $rc
