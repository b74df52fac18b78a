# Shared by the Windows end-to-end test and the Windows figures (sourced):
# a Wine prefix of their own and a display of their own. The caller sets
# WINE64, WINESERVER, PREFIX and WORK, defines die(), and ends the Wine server
# and XVFB_PID on the way out.

export WINEPREFIX=$PREFIX WINESERVER WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
XVFB_PID=

. "$(dirname "${BASH_SOURCE[0]}")/../e2e-lib.sh"

# A Linux path as Wine sees it on its Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Makes the prefix on the first run, under a lock.
make_prefix() {
  [ -f "$PREFIX/.kelvane-e2e" ] && return
  echo "making the Wine prefix $PREFIX"
  (
    flock 9
    [ -f "$PREFIX/.kelvane-e2e" ] && exit 0
    rm -rf "$PREFIX"
    # No display yet: Wine sets the prefix up without showing anything.
    env -u DISPLAY timeout 90 "$WINE64" wineboot --init >"$WORK/wineboot.log" 2>&1 || exit 1
    timeout 30 "$WINESERVER" -w
    # Tahoma and the other faces Wine ships, where the font mapper finds them.
    local fonts
    for fonts in /usr/share/wine/fonts /usr/lib/wine/fonts; do
      [ -d "$fonts" ] && cp "$fonts"/*.ttf "$PREFIX/drive_c/windows/Fonts/" 2>/dev/null
    done
    touch "$PREFIX/.kelvane-e2e"
  ) 9>"$PREFIX.lock" || die "wineboot failed: $(tail -5 "$WORK/wineboot.log")"
}

# Xvfb on a display number it picks itself; exports DISPLAY.
start_display() {
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 8>"$WORK/displayfd" &
  XVFB_PID=$!
  wait_for '[ -s "$WORK/displayfd" ]' 300 || die "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/displayfd")"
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
