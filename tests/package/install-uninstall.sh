#!/usr/bin/env bash
# cmake --install of a build into a scratch folder (DESTDIR) puts every file
# in place, and the uninstall target takes all of them away again. Touches
# nothing outside the scratch folder.
#
#   install-uninstall.sh BUILD_DIR PREFIX WITH_DESKTOP(0|1)
set -uo pipefail
build=$1
prefix=$2
desktop=$3
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
  echo "install: FAIL: $*"
  failures=$((failures + 1))
}

DESTDIR=$dest cmake --install "$build" >/dev/null || { echo "install: FAIL: cmake --install"; exit 1; }
expected=(bin/kelvane-report share/man/man1/kelvane-report.1.gz share/doc/kelvane/copyright
  share/doc/kelvane/changelog.gz share/doc/kelvane/prometheus-alerts.yml)
if [ "$desktop" = 1 ]; then
  expected+=(bin/kelvane share/applications/kelvane.desktop share/man/man1/kelvane.1.gz
    share/metainfo/org.example.kelvane.metainfo.xml share/polkit-1/actions/org.example.kelvane.policy
    share/icons/hicolor/16x16/apps/kelvane.png share/icons/hicolor/32x32/apps/kelvane.png
    share/icons/hicolor/scalable/apps/kelvane.svg)
fi
for f in "${expected[@]}"; do
  [ -f "$dest$prefix/$f" ] || fail "$prefix/$f not installed"
done
# The Prometheus service and timer (under /lib/systemd/system for /usr).
for unit in kelvane-prometheus.service kelvane-prometheus.timer; do
  [ -n "$(find "$dest" -path "*/lib/systemd/system/$unit" -type f)" ] || fail "$unit not installed"
done
if [ "$desktop" = 1 ]; then
  grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/bin/kelvane</annotate>" \
    "$dest$prefix/share/polkit-1/actions/org.example.kelvane.policy" ||
    fail "the polkit action does not name $prefix/bin/kelvane"
fi
installed=$(find "$dest" -type f | wc -l)
echo "install: $installed files installed under $prefix"

DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
[ -e "$dest$prefix/share/doc/kelvane" ] && fail "$prefix/share/doc/kelvane left after uninstall"
[ "$failures" -eq 0 ] && echo "install: uninstall removed all $installed files"
exit $((failures > 0))
