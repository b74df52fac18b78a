#!/usr/bin/env bash
# The service and timer that write the metrics: systemd-analyze verify on the
# configured units (offline; no systemd needs to run), the hardening the
# service must keep, and its exposure as systemd-analyze security rates it.
#
#   check-units.sh SERVICE TIMER MANPAGE
# SERVICE is the configured unit; its ExecStart names the installed program,
# which is not there before installing, so verify sees a copy that runs this
# build's program instead. MANPAGE answers the units' man: reference.
set -uo pipefail
service=$1
timer=$2
manpage=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "units: FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$scratch/units" "$scratch/man/man1"
cp "$manpage" "$scratch/man/man1/"
exec_line=$(grep '^ExecStart=' "$service")
program=${exec_line#ExecStart=}
program=${program%% *}
[ "$exec_line" = "ExecStart=$program --prometheus /var/lib/prometheus/node-exporter/kelvane.prom" ] ||
  fail "ExecStart: $exec_line"
sed "s|^ExecStart=$program |ExecStart=/bin/true |" "$service" >"$scratch/units/kelvane-prometheus.service"
cp "$timer" "$scratch/units/"
if out=$(MANPATH="$scratch/man" systemd-analyze verify "$scratch/units/kelvane-prometheus.service" \
  "$scratch/units/kelvane-prometheus.timer" 2>&1) && [ -z "$out" ]; then
  echo "units: ok: systemd-analyze verify"
else
  fail "systemd-analyze verify: $out"
fi

# What the service must say, line for line.
required=(
  "User=root"
  "CapabilityBoundingSet=CAP_SYS_RAWIO CAP_SYS_ADMIN"
  "NoNewPrivileges=yes"
  "ProtectSystem=strict"
  "ReadWritePaths=/var/lib/prometheus/node-exporter"
  "ProtectHome=yes"
  "PrivateNetwork=yes"
  "PrivateTmp=yes"
  "Type=oneshot"
)
for line in "${required[@]}"; do
  grep -qxF "$line" "$service" || fail "the service lacks $line"
done
# Nothing that would hide the drives or give more rights.
# SecureBits=noroot would give root no capabilities at all on exec.
for bad in PrivateDevices=yes AmbientCapabilities=CAP PrivateUsers=yes ReadWritePaths=/$ DynamicUser=yes \
  "SecureBits=.*noroot" "User=[^r]"; do
  grep -q "^$bad" "$service" && fail "the service has $bad"
done
[ "$(grep -c '^ReadWritePaths=' "$service")" = 1 ] || fail "more than one writable path"
grep -qx 'OnUnitActiveSec=1min' "$timer" || fail "the timer does not run every minute"
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer is not wanted by timers.target"
grep -q '^\[Install\]' "$service" && fail "the service can be enabled on its own (an [Install] section)"

exposure=$(systemd-analyze security --offline=true "$scratch/units/kelvane-prometheus.service" 2>&1 |
  sed -n 's/.*Overall exposure level for kelvane-prometheus.service: \([0-9.]*\).*/\1/p')
if [ -z "$exposure" ]; then
  fail "systemd-analyze security gave no exposure level"
elif awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
  echo "units: ok: exposure $exposure (systemd-analyze security, 0 best, 10 worst)"
else
  fail "exposure $exposure above 2.0"
fi
exit $((failures > 0))
