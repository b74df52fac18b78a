# Helpers shared by the end-to-end scripts and the figures (sourced): waiting
# for a condition, the X display, asking a fixture window for its state and
# reading the block it writes into $WORK/state, checks, clicks and
# screenshots. The scripts set WORK (and ARTIFACTS for screenshots), define
# log, fail and die, and end XVFB_PID on the way out. A script defines
# send_command, which hands one command line to its window, before it calls
# dump.

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local tries=$2
  while ((tries-- > 0)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# A field of the state: state KIND NAME -> the rest of that line.
state() { awk -F'\t' -v k="$1" -v n="$2" '$1 == k && $2 == n {sub(/^[^\t]*\t[^\t]*\t/, ""); print; exit}' "$WORK/state"; }

# The centre of a control on screen, from its geometry line.
centre_of() { state geometry "$1" | awk '{print int($1 + $3 / 2), int($2 + $4 / 2)}'; }

# Row $2 of list $1 against its columns $3 (tab-separated).
expect_row() {
  local got
  got=$(awk -F'\t' -v n="$1" -v r="$2" '$1 == "row" && $2 == n && $3 == r {sub(/^[^\t]*\t[^\t]*\t[^\t]*\t/, ""); print; exit}' "$WORK/state")
  if [ "$got" = "$3" ]; then
    log "ok: $1 row $2 = $3"
  else
    fail "$1 row $2: expected '$3', got '$got'"
  fi
}

# ---- The display ------------------------------------------------------------

# Xvfb on a display of its own; exports DISPLAY and sets XVFB_PID.
# -displayfd: the server picks a free display number itself; other X servers
# on the machine may hold any fixed one.
# -noreset: by default an X server resets when its last client disconnects,
# and a reset closes every connection that is still in its handshake. Until a
# long-lived client (the window manager, Wine's desktop) holds its connection,
# the only clients are the short probes (xprop, xdotool, xwininfo): each one
# that disconnects resets the server, and the program connecting at that
# moment fails with "could not open display". How often that hits depends on
# how busy the machine is.
XVFB_PID=
start_display() {
  Xvfb -displayfd 8 -noreset -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 8>"$WORK/displayfd" &
  XVFB_PID=$!
  wait_for '[ -s "$WORK/displayfd" ]' 300 || die "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/displayfd")"
}

# ---- The window's state, clicks and screenshots -------------------------------

# Asks the window for its state and waits up to $2 tenths of a second for the
# block in its output file $1; the block lands in $WORK/state.
STATE_COUNT=0
dump_from() {
  local out=$1
  STATE_COUNT=$((STATE_COUNT + 1))
  send_command dump
  wait_for '[ "$(grep -c "^end$" "$out" 2>/dev/null)" -ge $STATE_COUNT ]' "$2" || die "no state from the window"
  awk -v n="$STATE_COUNT" '/^begin$/ {k++} k == n {print} /^end$/ && k == n {exit}' "$out" >"$WORK/state"
}

# A field of the state against what it must be: expect_state KIND NAME TEXT.
expect_state() {
  local got
  got=$(state "$1" "$2")
  if [ "$got" = "$3" ]; then
    log "ok: $1 $2 = $3"
  else
    fail "$1 $2: expected '$3', got '$got'"
  fi
}

# A real left click at X Y, then CLICK_SETTLE seconds for the window to act.
CLICK_SETTLE=0.3
click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool click 1
  sleep "$CLICK_SETTLE"
}

# A real click on the centre of control $1.
click_control() {
  local x y
  read -r x y < <(centre_of "$1")
  click_at "$x" "$y"
}

# The whole screen into $ARTIFACTS/NAME.png.
screenshot() {
  import -window root "$ARTIFACTS/$1.png" || die "no screenshot"
  log "screenshot $ARTIFACTS/$1.png"
}

# Picks entry $1 (from 0) of the drive drop-down with real clicks, one on the
# closed box and one on the entry in the open list, taking the screenshot $2
# (when given) while the list is open; reads the state before each click.
pick_drive() {
  local x y item ix iy iw ih
  read -r x y < <(centre_of DriveComboBox)
  click_at "$x" "$y"
  dump
  item=$(awk -F'\t' -v i="$1" '$1 == "popup" && $2 == "DriveComboBox" && $3 == i {print $4; exit}' "$WORK/state")
  [ -n "$item" ] || die "the drop-down did not open or has no entry $1"
  read -r ix iy iw ih <<<"$item"
  [ -n "${2:-}" ] && screenshot "$2"
  click_at $((ix + iw / 2)) $((iy + ih / 2))
  dump
}

# ---- What every window shows for the shared drives --------------------------

# The SATA SSD (ssd.drive) as the second entry.
expect_ssd_drive_shown() {
  expect_state index DriveComboBox 1
  expect_state shown ModelNumberEdit "Corvane SN500 SATA SSD 500GB"
  expect_state shown SerialNumberEdit "2239E6A1B7C4"
  expect_state shown FirmwareRevEdit "SVT01B6Q"
  expect_state shown BufferSizeEdit "0"
  expect_state shown TemperatureLabel "31 °C"
  expect_state rows StatusListView 14
}

# The NVMe drive (nvme-ssd.drive) as the third entry: identity from Identify
# Controller, empty geometry boxes, one row per health log field; Worst is
# empty on every NVMe row.
expect_nvme_drive_shown() {
  local box
  expect_state shown DriveComboBox "Physical Drive 3"
  expect_state shown ModelNumberEdit "Corvane NV2 PCIe 1TB"
  expect_state shown SerialNumberEdit "S5GXNG0N912345K"
  expect_state shown FirmwareRevEdit "3B2QGXA7"
  expect_state shown TemperatureLabel "41 °C"
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	checked"
  for box in CylinderEdit HeadsEdit SectorsPerTrackEdit BufferSizeEdit; do
    expect_state shown "$box" ""
  done
  expect_state rows StatusListView 18
  expect_row StatusListView 1 "01	Composite Temperature	41		84"
  expect_row StatusListView 3 "05	Percentage Used	3		"
  expect_row StatusListView 4 "20	Data Units Read	23456789		"
  expect_row StatusListView 17 "CA	Temperature Sensor 2	48		"
}

# The NVMe drive the user has no rights to as the fourth entry: the identity
# and temperature given to every user, no flag and no rows.
expect_no_rights_drive_shown() {
  expect_state shown DriveComboBox "Physical Drive 4"
  expect_state shown ModelNumberEdit "QEMU NVMe Ctrl"
  expect_state shown SerialNumberEdit "deadbeef"
  expect_state shown FirmwareRevEdit "9.2.0"
  expect_state shown TemperatureLabel "50 °C"
  expect_state shown SMARTCheckBox "S.M.A.R.T Enabled	unchecked"
  expect_state rows StatusListView 0
}
