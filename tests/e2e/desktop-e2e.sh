#!/bin/bash
# The real window on a real (virtual) desktop: Xvfb, openbox as window manager
# and, when installed, tint2 as notification-area host. Four simulated drives,
# two ATA, one NVMe and one NVMe drive the user has no rights to; the second
# one is picked through the drop-down with real mouse clicks, then Refresh is
# clicked, and the window's state must show the second drive; at the end the
# NVMe drive and the drive without rights are picked the same way.
# With a tray host: the entry shows the temperature in its colour, a minimize
# through the window manager hides the window, a click on the entry brings it
# back. Screenshots are kept in ARTIFACTS.
#
#   desktop-e2e.sh FIXTURE_WINDOW FIXTURE_DIR ARTIFACTS
#
# Only the processes this script starts are ended, by their PIDs.
set -u

WINDOW_BIN=$1
FIXTURES=$2
ARTIFACTS=$3
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d)
PIDS=()
FAILURES=0

cleanup() {
  exec 7>&- 2>/dev/null
  [ -f "$WORK/app.out" ] && cp "$WORK/app.out" "$ARTIFACTS/window-states.txt"
  [ -f "$WORK/app.err" ] && cp "$WORK/app.err" "$ARTIFACTS/window-stderr.txt"
  local pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  # The display last, once every client of it has ended.
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

log() { echo "e2e: $*"; }
fail() {
  echo "e2e: FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
die() {
  echo "e2e: FAIL: $*"
  [ -f "$WORK/app.out" ] && sed 's/^/  app: /' "$WORK/app.out" | tail -40
  [ -f "$WORK/app.err" ] && sed 's/^/  app stderr: /' "$WORK/app.err" | tail -20
  local f
  for f in xvfb openbox tint2; do
    [ -s "$WORK/$f.log" ] && sed "s/^/  $f: /" "$WORK/$f.log" | tail -20
  done
  exit 1
}

. "$(dirname "$0")/e2e-lib.sh"

# ---- The desktop ----------------------------------------------------------

start_window_manager() {
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  PIDS+=($WM_PID)
  # openbox owns the WM_S0 selection once it runs.
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' 300 ||
    die "openbox did not start"
  # The window manager found must be ours, still running, on our display.
  kill -0 "$WM_PID" 2>/dev/null || die "openbox ended (another window manager answered)"
}

# A tray host in the bottom panel; returns 1 when tint2 is not installed.
start_tray_host() {
  command -v tint2 >/dev/null || return 1
  cat >"$WORK/tint2rc" <<'EOF'
panel_items = S
panel_position = bottom right horizontal
panel_size = 40 24
panel_background_id = 0
systray_padding = 4 2 4
systray_icon_size = 16
systray_sort = ascending
EOF
  tint2 -c "$WORK/tint2rc" >"$WORK/tint2.log" 2>&1 &
  local tray_pid=$!
  PIDS+=($tray_pid)
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && xdotool search --class tint2 >/dev/null 2>&1' 300 ||
    die "tint2 did not start"
  kill -0 "$tray_pid" 2>/dev/null || die "tint2 ended (another panel answered)"
  kill -0 "$WM_PID" 2>/dev/null || die "openbox ended"
  return 0
}

# ---- The window and its state ---------------------------------------------

start_app() {
  mkfifo "$WORK/commands"
  export XDG_RUNTIME_DIR="$WORK/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  QT_QPA_PLATFORM=xcb "$WINDOW_BIN" --commands "$@" <"$WORK/commands" >"$WORK/app.out" 2>"$WORK/app.err" &
  APP_PID=$!
  PIDS+=($APP_PID)
  exec 7>"$WORK/commands"
  wait_for 'grep -q "^ready" "$WORK/app.out"' 300 || die "the window did not come up"
  WINDOW_ID=$(awk -F'\t' '/^ready/ {print $2; exit}' "$WORK/app.out")
  wait_for 'xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q IsViewable' 300 || die "the window is not mapped"
}

send_command() { echo "$1" >&7; }
dump() { dump_from "$WORK/app.out" 300; }

# ---- The cases ------------------------------------------------------------

# A fixed window: 456 x 518, minimize and close but no maximize or resize.
case_fixed_window() {
  local actions size
  actions=$(xprop -id "$WINDOW_ID" _NET_WM_ALLOWED_ACTIONS)
  size=$(xwininfo -id "$WINDOW_ID" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
  [ "$size" = 456x518 ] && log "ok: client area $size" || fail "client area $size, not 456x518"
  case "$actions" in
    *MAXIMIZE*) fail "the window manager offers maximize: $actions" ;;
    *MINIMIZE*) log "ok: minimize without maximize" ;;
    *) fail "the window manager offers no minimize: $actions" ;;
  esac
  xdotool windowsize "$WINDOW_ID" 600 700
  sleep 0.3
  size=$(xwininfo -id "$WINDOW_ID" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
  [ "$size" = 456x518 ] && log "ok: no resize" || fail "resized to $size"
}

# Picks the second drive in the real drop-down, then clicks Refresh.
case_second_drive() {
  dump
  expect_state shown DriveComboBox "Physical Drive 1"
  expect_state shown ModelNumberEdit "Corvane DT1000 HD-7200"
  pick_drive 1 drop-down-open
  expect_state shown DriveComboBox "Physical Drive 2"
  expect_state shown ModelNumberEdit "Corvane SN500 SATA SSD 500GB"
  click_control RefrashButton
  dump
  expect_ssd_drive_shown
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	checked"
  # The check box keeps showing the drive's flag whatever the user clicks.
  click_control SMARTCheckBox
  dump
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	checked"
  screenshot second-drive
}

# The tray entry's picture: the temperature in its range colour.
case_tray_icon() {
  dump
  local entry
  entry=$(awk -F'\t' '$1 == "trayicon" {print $3; exit}' "$WORK/state")
  expect_state tray visible=1 "added=1	index=31"
  read -r tx ty tw th <<<"$entry"
  if [ -z "$entry" ] || [ "${tw:-0}" -le 0 ]; then
    fail "the tray entry has no place on screen ($entry)"
    return
  fi
  screenshot tray
  # Count the clearly blue pixels in the entry: 31 is drawn blue.
  local blue
  blue=$(convert "$ARTIFACTS/tray.png" -crop "${tw}x${th}+${tx}+${ty}" +repage -depth 8 txt:- |
    sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk '$3 > 150 && $1 < 100 && $2 < 160 {n++} END {print n + 0}')
  if [ "$blue" -ge 8 ]; then
    log "ok: the tray entry at $tx,$ty shows $blue blue pixels"
  else
    fail "the tray entry at $tx,$ty shows no blue number ($blue blue pixels)"
  fi
  TRAY_X=$((tx + tw / 2))
  TRAY_Y=$((ty + th / 2))
}

# Minimize through the window manager hides the window; the entry brings it back.
case_minimize_and_restore() {
  xdotool windowminimize "$WINDOW_ID"
  wait_for '! xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q IsViewable' 150 || fail "the window stays on screen after minimize"
  sleep 0.3
  dump
  expect_state form visible=0 "minimized=1	component-visible=0	component-minimized=1"
  screenshot minimized
  click_at "$TRAY_X" "$TRAY_Y"
  wait_for 'xwininfo -id "$WINDOW_ID" 2>/dev/null | grep -q IsViewable' 150 || fail "the window does not come back from the tray"
  sleep 0.3
  dump
  expect_state form visible=1 "minimized=0	component-visible=1	component-minimized=0"
  screenshot restored
}

# The NVMe drive, the third entry, picked in the drop-down: identity from
# Identify Controller, empty geometry boxes, one row per health log field.
case_nvme_drive() {
  pick_drive 2
  expect_nvme_drive_shown
  expect_state selected StatusListView 0
  if [ "$HAVE_TRAY" = 1 ]; then
    expect_state tray visible=1 "added=1	index=41"
  fi
  screenshot nvme-drive
}

# The fourth entry, a drive the user has no rights to: listed, with the
# identity and temperature the system gives every user, no flag and no rows,
# the tray showing its number and the panel saying how to see the rest.
case_no_rights_drive() {
  pick_drive 3
  expect_no_rights_drive_shown
  expect_state shown StatusStaticText \
    "The SMART data needs administrator rights: use the menu's \"Run as administrator\", or sudo."
  if [ "$HAVE_TRAY" = 1 ]; then
    expect_state tray visible=1 "added=1	index=50"
  fi
  screenshot no-rights-drive
}

# Closing through the window manager ends the program with code 0.
case_close() {
  xdotool windowactivate --sync "$WINDOW_ID" 2>/dev/null || true
  xdotool key --window "$WINDOW_ID" alt+F4
  local tries=50
  while ((tries-- > 0)) && kill -0 "$APP_PID" 2>/dev/null; do sleep 0.1; done
  if kill -0 "$APP_PID" 2>/dev/null; then
    fail "the window did not close on alt+F4"
    echo quit >&7
    tries=30
    while ((tries-- > 0)) && kill -0 "$APP_PID" 2>/dev/null; do sleep 0.1; done
    kill "$APP_PID" 2>/dev/null
  fi
  wait "$APP_PID"
  local code=$?
  [ "$code" -eq 0 ] && log "ok: exit code 0" || fail "exit code $code"
}

# ---- Run ------------------------------------------------------------------

start_display
log "display $DISPLAY"
start_window_manager
HAVE_TRAY=0
start_tray_host && HAVE_TRAY=1
start_app "$FIXTURES/desktop-hdd.drive" "$FIXTURES/ssd.drive" "$FIXTURES/nvme-ssd.drive" \
  "$FIXTURES/no-rights-nvme.drive"
sleep 0.5
screenshot first-drive
case_fixed_window
case_second_drive
if [ "$HAVE_TRAY" = 1 ]; then
  case_tray_icon
  [ -n "${TRAY_X:-}" ] && case_minimize_and_restore
else
  log "tint2 not installed: tray cases skipped"
fi
case_nvme_drive
case_no_rights_drive
case_close

if [ "$FAILURES" -gt 0 ]; then
  echo "e2e: $FAILURES check(s) failed"
  sed 's/^/  app stderr: /' "$WORK/app.err" | tail -20
  exit 1
fi
log "all checks passed"
