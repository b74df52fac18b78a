#!/bin/bash
# Figures of the Windows program, measured under Wine on an Xvfb display with
# openbox as window manager (without one, Wine waits 2 s after a top-level
# window hides), on simulated drives:
#   - the size of kelvane.exe and of the download zip (stat -L: the build's
#     programs may be links);
#   - start-up to the filled, painted window (kelvane-fixture-window, two
#     drives) against a bare Win32 window of the same size and frame, empty
#     and with one static text, alternating in the same run (medians of
#     RUNS): from process creation as the program sees it, and the whole
#     wine64 run (loader, start, paint, exit) as the shell sees it; once with
#     every process (Wine server, desktop, program) on CPU 0, once unpinned,
#     where each server request may pay a wake-up on the other CPU;
#   - the Wine-server requests of each start, and of one refresh of a
#     30-attribute drive (with its repaint): the figure that does not depend
#     on the machine's load;
#   - one refresh of a 30-attribute drive on the Win32 backend (a BM_CLICK on
#     Refresh), with and without the repaint that follows: wall and CPU time.
# The Wine server and Wine's desktop process run through each part of the
# measurement (started first, kept alive by an idle program), so no start
# pays for them. The load is printed beside the figures.
#
#   tests/windows/e2e/windows-figures.sh [BUILD_DIR] [RUNS] [REFRESHES]
set -u
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${1:-$ROOT/build/windows}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${2:-21}
REFRESHES=${3:-200}
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
KELVANE_EXE=$BUILD/app/kelvane.exe
FIXTURE_WINDOW=$BUILD/tests/windows/e2e/kelvane-fixture-window.exe
BARE_WINDOW=$BUILD/tests/windows/e2e/kelvane-bare-window.exe
ZIP=$(ls "$BUILD"/kelvane-*-windows-x64.zip 2>/dev/null | head -n1)
PREFIX=$BUILD/tests/windows/e2e/wineprefix
FIXTURES=$ROOT/tests/fixtures
for bin in "$KELVANE_EXE" "$FIXTURE_WINDOW" "$BARE_WINDOW"; do
  [ -f "$bin" ] || { echo "missing $bin (build kelvane, kelvane-fixture-window and kelvane-bare-window)"; exit 1; }
done
for tool in openbox taskset bc; do
  command -v $tool >/dev/null || { echo "windows-figures: $tool is missing"; exit 1; }
done

WORK=$(mktemp -d)
die() { echo "windows-figures: $*"; exit 1; }
. "$(dirname "$0")/wine-common.sh"
OPENBOX_PID= KEEPER_PID=
stop_all() {
  stop_session
  [ -n "$OPENBOX_PID" ] && kill "$OPENBOX_PID" 2>/dev/null && wait "$OPENBOX_PID" 2>/dev/null
  OPENBOX_PID=
  stop_wine_and_display
  rm -rf "$WORK"
}
trap stop_all EXIT
trap 'exit 1' INT TERM

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
size() { local b; b=$(stat -L -c %s "$1"); printf '%9d bytes (%d KB)' "$b" $((b / 1024)); }
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

echo "size:"
printf '  kelvane.exe             %s\n' "$(size "$KELVANE_EXE")"
[ -n "$ZIP" ] && printf '  %s  %s\n' "$(basename "$ZIP")" "$(size "$ZIP")"

make_prefix
start_display
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
OPENBOX_PID=$!
sleep 1

# A Wine session: a persistent server (its trace to $2 when given) and an
# idle program that keeps Wine's desktop process alive between the runs;
# everything on the CPUs $1 ("" for all).
PIN=()
start_session() {
  local cpus=$1 trace=${2:-}
  PIN=()
  [ -n "$cpus" ] && PIN=(taskset -c "$cpus")
  if [ -n "$trace" ]; then
    "${PIN[@]}" "$WINESERVER" -p -d1 >/dev/null 2>"$trace" </dev/null
  else
    "${PIN[@]}" "$WINESERVER" -p >/dev/null 2>&1 </dev/null
  fi
  # cmd.exe waits for input on a pipe that stays open until stop_session.
  mkfifo "$WORK/keeper"
  "${PIN[@]}" "$WINE64" cmd.exe <"$WORK/keeper" >/dev/null 2>&1 &
  KEEPER_PID=$!
  exec 7>"$WORK/keeper"
  # One start first, which fills Wine's caches and brings the desktop up.
  "${PIN[@]}" "$WINE64" "$BARE_WINDOW" >/dev/null 2>&1
}
stop_session() {
  "$WINESERVER" -k 2>/dev/null
  timeout 10 "$WINESERVER" -w 2>/dev/null
  if [ -n "$KEEPER_PID" ]; then
    exec 7>&-
    kill "$KEEPER_PID" 2>/dev/null
    wait "$KEEPER_PID" 2>/dev/null
    KEEPER_PID=
    rm -f "$WORK/keeper"
  fi
}

# One start: prints "startup-ms whole-run-ms".
run_once() {
  rm -f "$WORK/out.txt"
  local t0 t1
  t0=$(date +%s%N)
  "${PIN[@]}" "$WINE64" "$@" --out "$(winpath "$WORK/out.txt")" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "$(awk -F'\t' '/^startup-ms/ {print $2}' "$WORK/out.txt" 2>/dev/null) $(((t1 - t0) / 1000000))"
}
KELVANE_ARGS=(--startup-time "$(winpath "$FIXTURES/desktop-hdd.drive")" "$(winpath "$FIXTURES/ssd.drive")")

startup_figures() {  # $1: title
  : >"$WORK/bare" && : >"$WORK/text" && : >"$WORK/kelvane"
  local before after
  before=$(load)
  for ((i = 0; i < RUNS; i++)); do
    # Alternate, so that all see the same machine load.
    run_once "$BARE_WINDOW" >>"$WORK/bare"
    run_once "$BARE_WINDOW" --text >>"$WORK/text"
    run_once "$FIXTURE_WINDOW" "${KELVANE_ARGS[@]}" >>"$WORK/kelvane"
  done
  after=$(load)
  for f in bare text kelvane; do
    grep -q '^[0-9.]* [0-9]*$' "$WORK/$f" || die "no start-up figure from the $f window: $(head -n3 "$WORK/$f")"
  done
  local bare text kv bare_run text_run kv_run
  bare=$(cut -d' ' -f1 "$WORK/bare" | median) text=$(cut -d' ' -f1 "$WORK/text" | median)
  kv=$(cut -d' ' -f1 "$WORK/kelvane" | median)
  bare_run=$(cut -d' ' -f2 "$WORK/bare" | median) text_run=$(cut -d' ' -f2 "$WORK/text" | median)
  kv_run=$(cut -d' ' -f2 "$WORK/kelvane" | median)
  echo "start-up under Wine, X11 on Xvfb with openbox, $1 (median of $RUNS):"
  echo "  ($before before, $after after)"
  echo "                          to the painted window   whole wine64 run"
  printf '  bare Win32 window        %8.1f ms             %6d ms\n' "$bare" "$bare_run"
  printf '  bare window with text    %8.1f ms             %6d ms\n' "$text" "$text_run"
  printf '  Kelvane, two drives      %8.1f ms             %6d ms\n' "$kv" "$kv_run"
  printf '  Kelvane / bare with text %8.2f x              %6.2f x   (aim 1.5 x)\n' \
    "$(echo "$kv / $text" | bc -l)" "$(echo "$kv_run / $text_run" | bc -l)"
}

start_session 0
startup_figures "every Wine process on CPU 0"
stop_session
start_session ""
startup_figures "unpinned"

rm -f "$WORK/out.txt"
"$WINE64" "$FIXTURE_WINDOW" --refresh-cost "$REFRESHES" --out "$(winpath "$WORK/out.txt")" \
  "$(winpath "$FIXTURES/thirty-attributes.drive")" >/dev/null 2>&1
figure() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$WORK/out.txt"; }
[ -n "$(figure refresh-wall-us)" ] || die "no refresh figure"
echo "one refresh of a $(figure rows)-attribute drive on the Win32 backend, unpinned (mean of $REFRESHES; $(load)):"
printf '  refresh alone            %8.1f us wall   %8.1f us CPU\n' "$(figure refresh-wall-us)" "$(figure refresh-cpu-us)"
printf '  refresh and repaint      %8.1f us wall   %8.1f us CPU\n' \
  "$(figure refresh-and-paint-wall-us)" "$(figure refresh-and-paint-cpu-us)"
stop_session

# The requests: the server traces every request with the id of the thread
# that made it. A program's threads are the one whose init_first_thread names
# its Unix pid and those its threads create (new_thread's reply).
TRACE=$WORK/trace.txt
start_session "" "$TRACE"
traced_run() {  # prints the pid of the wine64 process
  "$WINE64" "$@" >/dev/null 2>&1 &
  local pid=$!
  wait $pid
  echo $pid
}
requests() {  # $1: Unix pid; prints "total" then "count name" of the top ones
  awk -v pid="$1" '
    $2 == "init_first_thread(" && index($0, "unix_pid=" pid ",") { t = $1; sub(":", "", t); ours[t] = 1 }
    {
      t = $1; sub(":", "", t)
      if (!(t in ours)) next
      if ($2 == "new_thread()" && match($0, /tid=[0-9a-f]+/)) ours[substr($0, RSTART + 4, RLENGTH - 4)] = 1
      if ($2 ~ /^[a-z_]+\($/) { n++; count[substr($2, 1, length($2) - 1)]++ }
    }
    END {
      print n + 0
      for (k in count) print count[k], k | "sort -rn | head -n 6"
    }' "$TRACE"
}
p_bare=$(traced_run "$BARE_WINDOW")
p_text=$(traced_run "$BARE_WINDOW" --text)
p_kv=$(traced_run "$FIXTURE_WINDOW" "${KELVANE_ARGS[@]}")
p_r1=$(traced_run "$FIXTURE_WINDOW" --refresh-cost 1 "$(winpath "$FIXTURES/thirty-attributes.drive")")
p_r11=$(traced_run "$FIXTURE_WINDOW" --refresh-cost 11 "$(winpath "$FIXTURES/thirty-attributes.drive")")
stop_session
r_bare=$(requests "$p_bare" | head -n1) r_text=$(requests "$p_text" | head -n1)
r_kv=$(requests "$p_kv" | head -n1)
r_r1=$(requests "$p_r1" | head -n1) r_r11=$(requests "$p_r11" | head -n1)
[ "$r_bare" -gt 0 ] && [ "$r_kv" -gt 0 ] || die "no requests found in the server's trace"
echo "Wine-server requests (wineserver -d1):"
printf '  bare Win32 window        %8d\n' "$r_bare"
printf '  bare window with text    %8d\n' "$r_text"
printf '  Kelvane, two drives      %8d   %.2f x the bare window with text (aim 2 x)\n' \
  "$r_kv" "$(echo "$r_kv / $r_text" | bc -l)"
printf '  one refresh and repaint, 30 attributes  %d (mean of 10)\n' $(((r_r11 - r_r1) / 10))
echo "  Kelvane's most frequent requests at start-up:"
requests "$p_kv" | tail -n +2 | sed 's/^/    /'
