#!/usr/bin/env bash
# Installs the Debian packages Kelvane needs, and only those missing.
#   scripts/install-deps.sh run    build and run the program
#   scripts/install-deps.sh test   build and run the whole test suite
#   scripts/install-deps.sh package  build the Debian package and check it
set -euo pipefail

profile=${1:-run}

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core)
testing=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth openbox tint2 xdotool x11-apps x11-utils imagemagick xxd
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod smartmontools libcap2-bin python3
  # nvme-cli runs in the VM guest beside Kelvane's own NVMe reads.
  nvme-cli
  # The metrics: promtool, the real Prometheus and node_exporter, systemd-analyze for the units.
  prometheus prometheus-node-exporter systemd
  # The Windows build: MinGW-w64 (posix threads) with windres, and Wine to run its tests.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine)
packaging=(dpkg-dev lintian appstream desktop-file-utils libxml2-utils man-db)

case "$profile" in
  run) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${testing[@]}") ;;
  package) wanted=("${build[@]}" "${packaging[@]}") ;;
  *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}) or run this script as root." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Installing Debian's prometheus and node_exporter enables and starts their
# services on a machine that runs systemd; the tests start their own copies
# on loopback and want none running. A policy-rc.d that refuses keeps every
# package this script installs from starting a service, and the two test
# servers are then disabled so that they do not start at the next boot.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  trap 'rm -f "$policy"' EXIT
  printf '#!/bin/sh\n# Written by install-deps.sh while it installs; removed when it ends.\nexit 101\n' \
    > "$policy"
  chmod 755 "$policy"
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
for p in "${missing[@]}"; do
  case "$p" in
    prometheus | prometheus-node-exporter)
      command -v systemctl >/dev/null && systemctl disable --quiet "$p.service" 2>/dev/null || true ;;
  esac
done
