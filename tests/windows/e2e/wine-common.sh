# Shared by the Windows end-to-end test and the Windows figures (sourced):
# a Wine prefix of their own (made by ../wine-run) and a display of their own
# (start_display of e2e-lib.sh). The caller sets
# WINE64, WINESERVER, PREFIX and WORK, defines die(), and ends the Wine server
# and XVFB_PID on the way out.

export WINEPREFIX=$PREFIX WINESERVER WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
. "$(dirname "${BASH_SOURCE[0]}")/../../e2e/e2e-lib.sh"

# A Linux path as Wine sees it on its Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Makes the prefix on the first run, under a lock: wine-run beside this file
# is the one maker of every Wine prefix of the build.
make_prefix() {
  [ -f "$PREFIX/.kelvane-ready" ] && return
  echo "making the Wine prefix $PREFIX"
  timeout 120 "$(dirname "${BASH_SOURCE[0]}")/../wine-run" "$PREFIX" --make >"$WORK/wineboot.log" 2>&1 ||
    die "making the Wine prefix failed: $(tail -5 "$WORK/wineboot.log")"
}

# Ends every Wine process of the prefix, then the display.
stop_wine_and_display() {
  if [ -d "$PREFIX" ]; then
    "$WINESERVER" -k 2>/dev/null
    timeout 10 "$WINESERVER" -w 2>/dev/null
  fi
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}
