# shellcheck shell=bash
# Sourced by the Windows test scripts: a Wine prefix of the build's own, no
# debug output, no Mono or Gecko installers, and a persistent wineserver
# (without it, Wine's start-up now and then hangs and every start waits for
# the server). wine_stop ends the server again.
wine_start() {
  local build="$1"
  WINEPREFIX="$(cd "$build" && pwd)/wineprefix"
  export WINEPREFIX
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  export LC_ALL=C.UTF-8
  mkdir -p "$WINEPREFIX"
  wineserver -p
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    echo "Setting up the Wine prefix $WINEPREFIX"
  fi
  timeout 120 wine wineboot --init >/dev/null 2>&1
}

wine_stop() {
  wineserver -k 2>/dev/null || true
}
