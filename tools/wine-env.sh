# Sourced by what runs Windows programs under Wine (tools/run.sh, tools/wine-run.sh,
# tools/wine64-run.sh and the Wine test harness): this host's road, the prefix and its first boot, said once.

# Stops a helper process per shortcut made (the links are still written) and the offers to
# install Mono and Gecko while a prefix boots.
WINE_DLL_OVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="

wine_env_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# wine_road BUILD: how this host runs 32-bit Wine (tools/wine-road.sh), named in one line;
# that road's programs go first on PATH.
wine_road() {
  local road
  mapfile -t road < <("$wine_env_tools/wine-road.sh" "$1")
  [ ${#road[@]} -ge 1 ] || return 1
  echo "${road[0]}"
  [ -z "${road[1]:-}" ] || PATH=${road[1]}:$PATH
}

# wine_prefix PREFIX: every Wine process started later runs in PREFIX, 32-bit and quiet.
wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win32 WINEDEBUG=-all
}

# wine_boot [WINE]: boots the prefix unless that is done, with WINE's wineboot (default: the
# road's). One process at a time, and over only once its server has ended, so that the next
# program finds the prefix complete.
wine_boot() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      if [ $# -gt 0 ]; then "$1" wineboot -i; else wineboot -i; fi >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}
