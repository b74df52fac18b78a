#!/bin/bash
# Figures of the Windows program, measured under Wine on an Xvfb display
# (Wine's X11 driver, no window manager), on simulated drives:
#   - the size of kelvane.exe and of the download zip;
#   - start-up to the filled, painted window (kelvane-fixture-window, two
#     drives) against a bare Win32 window of the same size and frame, empty
#     and with one static text, alternating in the same run (medians of
#     RUNS): from process creation as the program sees it, and the whole
#     wine64 run (loader, start, paint, exit) as the shell sees it;
#   - one refresh of a 30-attribute drive on the Win32 backend (a BM_CLICK on
#     Refresh), with and without the repaint that follows: wall and CPU time.
# The Wine server runs through the whole measurement (started first), so no
# start pays for it.
#
#   tests/e2e/win32/windows-figures.sh [BUILD_DIR] [RUNS] [REFRESHES]
set -u
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${1:-$ROOT/build/windows}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${2:-9}
REFRESHES=${3:-200}
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
KELVANE_EXE=$BUILD/app/kelvane.exe
FIXTURE_WINDOW=$BUILD/tests/e2e/win32/kelvane-fixture-window.exe
BARE_WINDOW=$BUILD/tests/e2e/win32/kelvane-bare-window.exe
ZIP=$(ls "$BUILD"/kelvane-*-windows-x64.zip 2>/dev/null | head -n1)
PREFIX=$BUILD/tests/e2e/win32/wineprefix
FIXTURES=$ROOT/tests/fixtures
for bin in "$KELVANE_EXE" "$FIXTURE_WINDOW" "$BARE_WINDOW"; do
  [ -f "$bin" ] || { echo "missing $bin (build kelvane, kelvane-fixture-window and kelvane-bare-window)"; exit 1; }
done

WORK=$(mktemp -d)
die() { echo "windows-figures: $*"; exit 1; }
. "$(dirname "$0")/wine-common.sh"
trap 'stop_wine_and_display; rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
kb() { echo "$(($(stat -c %s "$1") / 1024)) KB"; }

echo "size:"
printf '  kelvane.exe            %s\n' "$(kb "$KELVANE_EXE")"
[ -n "$ZIP" ] && printf '  %s  %s\n' "$(basename "$ZIP")" "$(kb "$ZIP")"

make_prefix
start_display
"$WINESERVER" -p >/dev/null 2>&1 </dev/null
# One start first, which fills Wine's caches.
"$WINE64" "$BARE_WINDOW" >/dev/null 2>&1

# One start: prints "startup-ms whole-run-ms".
run_once() {
  rm -f "$WORK/out.txt"
  local t0 t1
  t0=$(date +%s%N)
  "$WINE64" "$@" --out "$(winpath "$WORK/out.txt")" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "$(awk -F'\t' '/^startup-ms/ {print $2}' "$WORK/out.txt" 2>/dev/null) $(((t1 - t0) / 1000000))"
}

: >"$WORK/bare" && : >"$WORK/text" && : >"$WORK/kelvane"
for ((i = 0; i < RUNS; i++)); do
  # Alternate, so that all see the same machine load.
  run_once "$BARE_WINDOW" >>"$WORK/bare"
  run_once "$BARE_WINDOW" --text >>"$WORK/text"
  run_once "$FIXTURE_WINDOW" --startup-time "$(winpath "$FIXTURES/desktop-hdd.drive")" \
    "$(winpath "$FIXTURES/ssd.drive")" >>"$WORK/kelvane"
done
for f in bare text kelvane; do
  grep -q '^[0-9.]* [0-9]*$' "$WORK/$f" || die "no start-up figure from the $f window: $(head -n3 "$WORK/$f")"
done
bare=$(cut -d' ' -f1 "$WORK/bare" | median) text=$(cut -d' ' -f1 "$WORK/text" | median)
kv=$(cut -d' ' -f1 "$WORK/kelvane" | median)
bare_run=$(cut -d' ' -f2 "$WORK/bare" | median) text_run=$(cut -d' ' -f2 "$WORK/text" | median)
kv_run=$(cut -d' ' -f2 "$WORK/kelvane" | median)
echo "start-up under Wine, X11 on Xvfb (median of $RUNS):"
echo "                          to the painted window   whole wine64 run"
printf '  bare Win32 window        %8.1f ms             %6d ms\n' "$bare" "$bare_run"
printf '  bare window with text    %8.1f ms             %6d ms\n' "$text" "$text_run"
printf '  Kelvane, two drives      %8.1f ms             %6d ms\n' "$kv" "$kv_run"
printf '  Kelvane / bare           %8.2f x              %6.2f x   (aim 1.3 x)\n' \
  "$(echo "$kv / $bare" | bc -l)" "$(echo "$kv_run / $bare_run" | bc -l)"
printf '  Kelvane / bare with text %8.2f x              %6.2f x\n' \
  "$(echo "$kv / $text" | bc -l)" "$(echo "$kv_run / $text_run" | bc -l)"

rm -f "$WORK/out.txt"
"$WINE64" "$FIXTURE_WINDOW" --refresh-cost "$REFRESHES" --out "$(winpath "$WORK/out.txt")" \
  "$(winpath "$FIXTURES/thirty-attributes.drive")" >/dev/null 2>&1
figure() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$WORK/out.txt"; }
[ -n "$(figure refresh-wall-us)" ] || die "no refresh figure"
echo "one refresh of a $(figure rows)-attribute drive on the Win32 backend (mean of $REFRESHES):"
printf '  refresh alone            %8.1f us wall   %8.1f us CPU\n' "$(figure refresh-wall-us)" "$(figure refresh-cpu-us)"
printf '  refresh and repaint      %8.1f us wall   %8.1f us CPU\n' \
  "$(figure refresh-and-paint-wall-us)" "$(figure refresh-and-paint-cpu-us)"
