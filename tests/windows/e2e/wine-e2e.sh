#!/bin/bash
# The Windows window on a Windows desktop under Wine: Xvfb, and Wine's own
# desktop with a taskbar and a notification area (explorer /desktop=shell).
# Four simulated drives: two ATA, one NVMe and one NVMe drive the user has no
# rights to (picked last). The window's state is read back from the real controls
# by the fixture window itself (WM_GETTEXT, CB_GETLBTEXT, LVM_GETITEMTEXT) when
# the test asks through a command file. The second drive is picked through the
# real drop-down with mouse clicks, Refresh is clicked, the tray entry's
# colour is read from a screenshot, the minimize button hides the window and a
# click on the tray entry brings it back in front; at the end the NVMe drive
# is picked in the drop-down. Screenshots go to ARTIFACTS.
#
#   wine-e2e.sh WINE64 WINESERVER FIXTURE_WINDOW_EXE FIXTURE_DIR ARTIFACTS PREFIX
#
# PREFIX is a Wine prefix of this test's own, made on the first run. Every
# Wine process of that prefix and the Xvfb started here are ended on the way
# out, also on failure; nothing else is touched.
set -u

WINE64=$1
WINESERVER=$2
WINDOW_EXE=$3
FIXTURES=$4
ARTIFACTS=$5
PREFIX=$6
HERE=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.txt
WORK=$(mktemp -d)
FAILURES=0
SECONDS=0

cleanup() {
  [ -f "$WORK/out.txt" ] && cp "$WORK/out.txt" "$ARTIFACTS/window-states.txt"
  [ -f "$WORK/wine.log" ] && cp "$WORK/wine.log" "$ARTIFACTS/wine-log.txt"
  stop_wine_and_display
  rm -rf "$WORK"
}
. "$(dirname "$0")/wine-common.sh"
trap cleanup EXIT
trap 'exit 1' INT TERM

log() { echo "wine-e2e: $*"; }
fail() {
  echo "wine-e2e: FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
die() {
  echo "wine-e2e: FAIL: $*"
  [ -f "$WORK/out.txt" ] && sed 's/^/  window: /' "$WORK/out.txt" | tail -40
  [ -s "$WORK/wine.log" ] && sed 's/^/  wine: /' "$WORK/wine.log" | tail -20
  [ -s "$WORK/xvfb.log" ] && sed 's/^/  xvfb: /' "$WORK/xvfb.log" | tail -10
  exit 1
}

# ---- The window and its state ---------------------------------------------

start_window() {
  "$WINE64" explorer /desktop=shell,1024x768 "$(winpath "$WINDOW_EXE")" \
    --out "$(winpath "$WORK/out.txt")" --commands "$(winpath "$WORK/commands.txt")" \
    "$@" >"$WORK/wine.log" 2>&1 &
  wait_for 'grep -q "^ready" "$WORK/out.txt" 2>/dev/null' 600 || die "the window did not come up"
}

# Commands reach the window through a file it polls, replaced whole.
send_command() {
  echo "$1" >"$WORK/commands.tmp"
  mv "$WORK/commands.tmp" "$WORK/commands.txt"
}
dump() { dump_from "$WORK/out.txt" 100; }
# Wine's controls take a little longer to answer a click.
CLICK_SETTLE=0.4

# The colour of one pixel of a screenshot as "R G B".
pixel() {
  convert "$ARTIFACTS/$1.png" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]' info:
}

# The pixels of a rectangle "X Y W H" of a screenshot, one "R G B" a line.
pixels() {
  local x y w h
  read -r x y w h <<<"$2"
  convert "$ARTIFACTS/$1.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
    sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# The tray entry's place: where the system says (Shell_NotifyIconGetRect),
# else where Wine's taskbar draws its only entry: the square of the taskbar's
# height at its right end.
tray_entry() {
  local place
  place=$(awk -F'\t' '$1 == "trayicon" {print $2; exit}' "$WORK/state")
  [ -z "$place" ] && place=$(awk -F'\t' '$1 == "taskbar" {split($2, r, " "); if (r[4] > 0) print r[1] + r[3] - r[4], r[2], r[4], r[4]; exit}' "$WORK/state")
  echo "$place"
}

# ---- The cases ------------------------------------------------------------

case_first_drive() {
  dump
  expect_state caption HDForm "Kelvane v1.4"
  expect_state client HDForm "456x518"
  expect_state shown DriveComboBox "Physical Drive 1"
  expect_state shown ModelNumberEdit "Corvane DT1000 HD-7200"
  expect_state shown SerialNumberEdit "ZN1K4T8Q"
  expect_state shown FirmwareRevEdit "CC43"
  expect_state shown BufferSizeEdit "16384"
  expect_state shown CylinderEdit "16383"
  expect_state shown HeadsEdit "16"
  expect_state shown SectorsPerTrackEdit "63"
  expect_state shown TemperatureLabel "38 °C"
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	checked"
  expect_state rows StatusListView 18
  expect_row StatusListView 0 "01	Read Error Rate	117	99	6"
  expect_row StatusListView 6 "0A	Spin Retry Count	100	100	97"
  expect_row StatusListView 14 "C2	Temperature	38	45	0"
  expect_state tray visible=1 "added=1	index=38"
  screenshot first-drive
  # Nothing is left unpainted: the inside of a group box shows the window's
  # face colour, as the form's own background does.
  local bx by bw bh fx fy fw fh form_bg inside
  read -r bx by bw bh <<<"$(state geometry InformationGroupBox)"
  read -r fx fy fw fh <<<"$(state geometry HDForm)"
  inside=$(pixel first-drive $((bx + bw / 2)) $((by + bh - 6)))
  form_bg=$(pixel first-drive $((fx + fw - 12)) $((fy + fh - 12)))
  [ "$inside" = "$form_bg" ] && log "ok: a group box's inside is the face colour ($inside)" ||
    fail "a group box's inside is $inside, the window's face $form_bg"
}

# Picks the second drive in the real drop-down, then clicks Refresh.
case_second_drive() {
  pick_drive 1 drop-down-open
  expect_state index DriveComboBox 1
  expect_state shown DriveComboBox "Physical Drive 2"
  expect_state shown ModelNumberEdit "Corvane SN500 SATA SSD 500GB"
  click_control RefrashButton
  dump
  expect_ssd_drive_shown
  expect_row StatusListView 10 "E7	Temperature	100	100	10"
  expect_state tray visible=1 "added=1	index=31"
  # The check box keeps showing the drive's flag whatever the user clicks.
  click_control SMARTCheckBox
  dump
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	checked"
  screenshot second-drive
}

# The tray entry's picture: the temperature drawn in its range's colour.
case_tray_icon() {
  local entry blue before after tx ty tw th
  entry=$(tray_entry)
  if [ -z "$entry" ]; then
    fail "the notification area shows no entry"
    grep '^taskbar' "$WORK/state" | sed 's/^/  /'
    return
  fi
  read -r tx ty tw th <<<"$entry"
  log "tray entry at $entry"
  # Blue pixels in the entry: 31 is drawn blue.
  blue=$(pixels second-drive "$entry" | awk '$3 > 150 && $1 < 100 && $2 < 160 {n++} END {print n + 0}')
  if [ "$blue" -ge 8 ]; then
    log "ok: the tray entry shows $blue blue pixels"
  else
    fail "the tray entry shows no blue number ($blue blue pixels)"
  fi
  # The entry changed with the drive: 38 and 31 are different pictures.
  before=$(pixels first-drive "$entry" | md5sum)
  after=$(pixels second-drive "$entry" | md5sum)
  [ "$before" != "$after" ] && log "ok: the tray entry changed from 38 to 31" ||
    fail "the tray entry still shows the first drive's picture"
  TRAY_X=$((tx + tw / 2))
  TRAY_Y=$((ty + th / 2))
}

# The minimize button hides the window; a click on the entry brings it back.
case_minimize_and_restore() {
  local place mx my
  place=$(state minimize HDForm)
  [ -n "$place" ] || die "no minimize button found on the caption"
  read -r mx my <<<"$place"
  click_at "$mx" "$my"
  wait_for 'dump; grep -q "^form	visible=0" "$WORK/state"' 50 ||
    fail "the window stays on screen after minimize"
  expect_state form visible=0 "iconic=1	foreground=0	component-visible=0"
  screenshot minimized
  click_at "$TRAY_X" "$TRAY_Y"
  wait_for 'dump; grep -q "^form	visible=1	iconic=0	foreground=1" "$WORK/state"' 50 ||
    fail "the window does not come back in front from the tray"
  expect_state form visible=1 "iconic=0	foreground=1	component-visible=1"
  screenshot restored
}

# The NVMe drive, the third entry, picked in the drop-down: identity from
# Identify Controller, empty geometry boxes, one row per health log field.
case_nvme_drive() {
  pick_drive 2
  expect_nvme_drive_shown
  expect_state tray visible=1 "added=1	index=41"
  screenshot nvme-drive
}

# The fourth entry, a drive the user has no rights to: listed, with the
# identity and temperature the driver gives every user, no flag and no rows,
# the tray showing its number and the panel saying how to see the rest.
case_no_rights_drive() {
  pick_drive 3
  expect_no_rights_drive_shown
  expect_state shown StatusStaticText \
    "The SMART data needs administrator rights: right-click > \"Run as administrator\"."
  expect_state tray visible=1 "added=1	index=50"
  screenshot no-rights-drive
}

# Closing ends the program normally.
case_close() {
  send_command quit
  if wait_for 'grep -q "^closed" "$WORK/out.txt"' 100; then
    local code
    code=$(awk -F'\t' '/^closed/ {print $2}' "$WORK/out.txt")
    [ "$code" = 0 ] && log "ok: closed with code 0" || fail "closed with code $code"
  else
    fail "the window did not close"
  fi
}

# ---- Run ------------------------------------------------------------------

make_prefix
start_display
log "display $DISPLAY"
start_window "$(winpath "$FIXTURES/desktop-hdd.drive")" "$(winpath "$FIXTURES/ssd.drive")" \
  "$(winpath "$FIXTURES/nvme-ssd.drive")" "$(winpath "$HERE/no-rights.drive")"
sleep 0.5
case_first_drive
case_second_drive
case_tray_icon
[ -n "${TRAY_X:-}" ] && case_minimize_and_restore
case_nvme_drive
case_no_rights_drive
case_close

log "took ${SECONDS} s"
if [ "$FAILURES" -gt 0 ]; then
  echo "wine-e2e: $FAILURES check(s) failed"
  exit 1
fi
log "all checks passed"
