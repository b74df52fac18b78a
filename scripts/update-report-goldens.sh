#!/usr/bin/env bash
# Rewrites tests/app/report-golden/<fixture>.json, the report's --json output
# for each simulated drive in tests/fixtures, from the Linux build. The
# Windows build's test checks the same files: run this after a change to the
# report's output and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target kelvane-report
python3 tests/app/report_goldens.py update build/default/app/kelvane-report \
  tests/fixtures tests/app/report-golden
git status --short tests/app/report-golden
