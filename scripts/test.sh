#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# once as built for release, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time, then
# cross-built for Windows with the tests under Wine, then the Debian package
# built, installed, checked and removed again.
# Every pass runs, whatever an earlier one did; the passes that failed are
# listed at the end and make the exit status 1.
#
#   scripts/test.sh [--no-package]   --no-package: leave out the package pass,
#                                    the one pass that installs on this system
set -uo pipefail
cd "$(dirname "$0")/.."

package=1
for arg in "$@"; do
  case "$arg" in
    --no-package) package=0 ;;
    *) echo "usage: scripts/test.sh [--no-package]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh test || exit 1
jobs=$(nproc)
failed=()

# pass NAME COMMAND...: runs one pass; a failing step ends the pass, not the run.
pass() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  else
    echo "== $name: passed in $((SECONDS - start)) s"
  fi
}

default_pass() {
  cmake --preset default &&
    cmake --build --preset default -j "$jobs" &&
    ctest --preset default -j "$jobs"
}

sanitize_pass() {
  cmake --preset sanitize &&
    cmake --build --preset sanitize -j "$jobs" &&
    ctest --preset sanitize -j "$jobs" --label-exclude vm
}

fuzz_pass() {
  cmake --preset fuzz &&
    cmake --build --preset fuzz -j "$jobs" &&
    ctest --test-dir build/fuzz -L fuzz --output-on-failure
}

# The build folder's Wine server ends with this pass, however the pass ends
# (ctest's wine.stop test ends it too when the tests run to their end).
stop_wine() { tests/windows/wine-run "$PWD/build/windows/wineprefix" --stop || true; }
windows_pass() {
  trap stop_wine EXIT
  local status=0
  # A test that fails is run once more, alone and with its output: under
  # Wine a test program has been seen to fail at start in 0.01 s while others
  # start beside it on the same Wine server (not reproduced alone). A test
  # that fails again fails the pass; the first failure stays in the log.
  { cmake --preset windows &&
    cmake --build --preset windows -j "$jobs" &&
    { ctest --preset windows -j "$jobs" || {
      echo "== Windows: running the failed tests again, one at a time"
      ctest --preset windows --rerun-failed --output-on-failure
    }; }; } || status=1
  stop_wine
  trap - EXIT
  return $status
}

package_pass() {
  scripts/package-deb.sh && tests/package/check-package.sh build/package/kelvane_*.deb
}

pass "build and test (default)" default_pass
pass "build and test (AddressSanitizer + UndefinedBehaviorSanitizer)" sanitize_pass
pass "fuzz targets (libFuzzer, bounded)" fuzz_pass
pass "build and test (Windows: MinGW-w64 cross-build, tests under Wine)" windows_pass
if [ "$package" = 1 ]; then
  pass "Debian package (installs, checks and removes it)" package_pass
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo
  echo "== FAILED passes:"
  printf '   %s\n' "${failed[@]}"
  exit 1
fi
echo
echo "== all passes succeeded"
