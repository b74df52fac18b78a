#!/usr/bin/env bash
# Rewrites tests/app/report-golden/<fixture>.json, the report's --json output
# for each simulated drive in tests/fixtures, and tests/prometheus/golden/, its
# --prometheus output, from the Linux build. The Windows build's tests check
# the same files: run this after a change to the report's output and commit
# what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target kelvane-report
python3 tests/app/report_goldens.py update build/default/app/kelvane-report \
  tests/fixtures tests/app/report-golden
# The Prometheus metrics of the same fixtures and the report tests' two.
python3 tests/prometheus/check_metrics.py update build/default/app/kelvane-report \
  tests/prometheus/golden tests/fixtures/*.drive tests/app/escapes.drive tests/app/no-rights.drive
git status --short tests/app/report-golden tests/prometheus/golden
