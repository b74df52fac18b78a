#!/usr/bin/env bash
# Installs the Debian package on this machine, checks what it put in place,
# removes it again, with whatever the install pulled in (pkexec, ...), and
# checks that nothing is left. It changes the system, so
# it is not part of ctest: scripts/test.sh --package runs it in a pass of its
# own, and it refuses to run where kelvane is installed already.
#
#   tests/package/check-package.sh build/package/kelvane_<version>_<arch>.deb
set -uo pipefail

deb=$(realpath "$1")
FAILURES=0
INSTALLED=0
log() { echo "package: $*"; }
fail() {
  echo "package: FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

[ "$(id -u)" -eq 0 ] || { echo "package: must run as root (apt-get install)"; exit 2; }
if dpkg-query -W -f='${Status}' kelvane 2>/dev/null | grep -q 'ok installed'; then
  echo "package: kelvane is installed already; remove it first (apt-get remove kelvane)"
  exit 2
fi

# The state dpkg gives PACKAGE ("ii", "rc", ...; "-" when it is not
# installed, whether dpkg still knows its name ("un") or not).
state_of() {
  local s
  s=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | tr -d ' ')
  [ "$s" = un ] && s=
  echo "${s:--}"
}

# What the install pulls in besides kelvane (Depends and Recommends, such as
# pkexec and qt6-wayland), with the state each had before: removal takes
# back exactly these, purged when they were not there at all, removed as
# before when only their configuration was left ("rc"), untouched when they
# were installed already. Other developers' packages are never looked at.
declare -A BEFORE=()
PULLED=()
remove() {
  [ "$INSTALLED" = 1 ] || return 0
  local purge=(kelvane) keep_config=() p
  for p in "${PULLED[@]}"; do
    case "${BEFORE[$p]}" in
      rc) keep_config+=("$p") ;;
      *) purge+=("$p") ;;
    esac
  done
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${purge[@]}" >/dev/null
  if [ "${#keep_config[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${keep_config[@]}" >/dev/null
  fi
  INSTALLED=0
}
trap remove EXIT

version=$(dpkg-deb -f "$deb" Version)
log "$deb: version $version, $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libqt6gui6*) log "ok: depends on libqt6gui6 (holds the X11 platform plugin)" ;;
  *) fail "Depends lacks libqt6gui6: $depends" ;;
esac

# What apt would install (kelvane and what it pulls in), and their states now.
mapfile -t would < <(DEBIAN_FRONTEND=noninteractive apt-get install -s "$deb" 2>/dev/null |
  awk '/^Inst / {print $2}' | sed 's/:.*//')
for p in "${would[@]}" pkexec; do BEFORE[$p]=$(state_of "$p"); done
log "pkexec before the install: ${BEFORE[pkexec]}"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null || { fail "apt-get install failed"; exit 1; }
INSTALLED=1
for p in "${would[@]}"; do
  [ "$p" != kelvane ] && [ "${BEFORE[$p]}" != ii ] && [ "$(state_of "$p")" = ii ] && PULLED+=("$p")
done
log "the install pulled in: ${PULLED[*]:-nothing}"
mapfile -t owned < <(dpkg -L kelvane)

expected=(
  /usr/bin/kelvane
  /usr/bin/kelvane-report
  /usr/share/applications/kelvane.desktop
  /usr/share/polkit-1/actions/org.example.kelvane.policy
  /usr/share/metainfo/org.example.kelvane.metainfo.xml
  /usr/share/man/man1/kelvane.1.gz
  /usr/share/man/man1/kelvane-report.1.gz
  /usr/share/icons/hicolor/16x16/apps/kelvane.png
  /usr/share/icons/hicolor/32x32/apps/kelvane.png
  /usr/share/icons/hicolor/scalable/apps/kelvane.svg
  /usr/share/doc/kelvane/copyright
  /usr/share/doc/kelvane/changelog.gz
  /usr/share/doc/kelvane/prometheus-alerts.yml
  /lib/systemd/system/kelvane-prometheus.service
  /lib/systemd/system/kelvane-prometheus.timer
)
for f in "${expected[@]}"; do
  [ -f "$f" ] && log "ok: $f" || fail "$f is missing"
done

# The desktop entry and its admin action.
desktop=/usr/share/applications/kelvane.desktop
desktop-file-validate "$desktop" && log "ok: desktop-file-validate" || fail "desktop-file-validate"
grep -qx 'Actions=run-as-administrator;' "$desktop" &&
  sed -n '/^\[Desktop Action run-as-administrator\]/,/^\[/p' "$desktop" | grep -qx 'Exec=pkexec kelvane' &&
  log "ok: \"Run as administrator\" runs pkexec kelvane" || fail "no Run as administrator action with pkexec kelvane"

appstreamcli validate --no-net /usr/share/metainfo/org.example.kelvane.metainfo.xml &&
  log "ok: appstreamcli validate" || fail "appstreamcli validate"

# The polkit action: an administrator's password, the display kept, this binary.
policy=/usr/share/polkit-1/actions/org.example.kelvane.policy
xmllint --noout "$policy" || fail "the polkit policy is not well-formed XML"
python3 - "$policy" <<'PY' || fail "the polkit policy does not say what it should"
import sys
import xml.etree.ElementTree as ET
action = ET.parse(sys.argv[1]).getroot().find("action")
notes = {a.get("key"): a.text for a in action.findall("annotate")}
defaults = {d.tag: d.text for d in action.find("defaults")}
ok = (action.get("id") == "org.example.kelvane.run"
      and notes.get("org.freedesktop.policykit.exec.path") == "/usr/bin/kelvane"
      and notes.get("org.freedesktop.policykit.exec.allow_gui") == "true"
      and defaults == {"allow_any": "auth_admin", "allow_inactive": "auth_admin",
                       "allow_active": "auth_admin"})
print("package: %s: polkit action %s, %s, %s" % ("ok" if ok else "FAIL", action.get("id"), notes, defaults))
sys.exit(0 if ok else 1)
PY
if pkaction --action-id org.example.kelvane.run >/dev/null 2>&1; then
  log "ok: polkit knows org.example.kelvane.run"
else
  log "pkaction cannot tell (no polkit daemon on this machine?): skipped"
fi

# The Prometheus units: valid, naming the installed program, and not enabled
# (a package starts nothing by itself).
units=(/lib/systemd/system/kelvane-prometheus.service /lib/systemd/system/kelvane-prometheus.timer)
out=$(systemd-analyze verify "${units[@]}" 2>&1) && [ -z "$out" ] &&
  log "ok: systemd-analyze verify of the Prometheus units" || fail "systemd-analyze verify: $out"
grep -qx 'ExecStart=/usr/bin/kelvane-report --prometheus /var/lib/prometheus/node-exporter/kelvane.prom' \
  "${units[0]}" && log "ok: the service runs /usr/bin/kelvane-report" || fail "the service's ExecStart"
for unit in kelvane-prometheus.service kelvane-prometheus.timer; do
  state=$(systemctl is-enabled "$unit" 2>&1)
  case "$state" in
    disabled | static) log "ok: $unit is $state" ;;
    *) fail "$unit is $state" ;;
  esac
done
wants=$(find /etc/systemd -name 'kelvane-prometheus*' 2>/dev/null)
[ -z "$wants" ] && log "ok: no unit enabled in /etc/systemd" || fail "enabled: $wants"

# Nothing set up silently: no capability on the binary, no setuid bit.
caps=$(getcap /usr/bin/kelvane /usr/bin/kelvane-report 2>/dev/null)
[ -z "$caps" ] && log "ok: no file capabilities" || fail "capabilities set: $caps"
find /usr/bin/kelvane /usr/bin/kelvane-report -perm /6000 | grep -q . && fail "a setuid/setgid binary"

# The programs and their pages.
[ "$(kelvane-report --version)" = "kelvane-report ${version%%-*}" ] &&
  log "ok: kelvane-report --version" || fail "kelvane-report --version: $(kelvane-report --version)"
for page in kelvane kelvane-report; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] && log "ok: man $page" || fail "man $page: $warnings"
done
if ldd /usr/bin/kelvane | grep -q 'not found'; then
  fail "kelvane misses libraries: $(ldd /usr/bin/kelvane | grep 'not found')"
fi
xcb=$(find /usr/lib -path '*qt6/plugins/platforms/libqxcb.so' | head -n1)
[ -n "$xcb" ] && ! ldd "$xcb" | grep -q 'not found' && log "ok: X11 platform plugin $xcb" ||
  fail "no usable X11 platform plugin"

# Removing it removes everything it brought.
remove
dpkg-query -W -f='${Status}' kelvane 2>/dev/null | grep -q 'ok installed' && fail "still installed"
left=0
for f in "${owned[@]}" "${expected[@]}"; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then
    fail "left after removal: $f"
    left=1
  fi
done
[ -d /usr/share/doc/kelvane ] && fail "left after removal: /usr/share/doc/kelvane/"
[ "$left" = 0 ] && log "ok: removal left none of the package's files"
# Every package the install touched is back in the state it had before it.
changed=0
for p in kelvane "${!BEFORE[@]}"; do
  was=${BEFORE[$p]:--}
  now=$(state_of "$p")
  if [ "$now" != "$was" ]; then
    fail "$p was '$was' before the install and is '$now' after the removal"
    changed=1
  fi
done
[ "$changed" = 0 ] && log "ok: the packages the install pulled in are as they were (pkexec: $(state_of pkexec))"

if [ "$FAILURES" -gt 0 ]; then
  echo "package: $FAILURES check(s) failed"
  exit 1
fi
log "all checks passed"
