#!/usr/bin/env python3
"""The report's --json output for each simulated drive, byte for byte.

Usage: report_goldens.py check|update [--emulator PART]... REPORT FIXTURES GOLDEN
    check    runs REPORT --json --fixtures F for every FIXTURES/*.drive and
             compares the bytes it prints with GOLDEN/<name>.json; every
             fixture needs its file and every file its fixture
    update   writes GOLDEN/<name>.json from REPORT's output instead (from the
             Linux build: scripts/update-report-goldens.sh)
    PART     the program (and its arguments, one option each) that runs
             REPORT, for a cross build: the Wine wrapper and its prefix

The Windows build checks the same files, so the report prints the same bytes
on both systems: UTF-8, LF line ends.
"""
import difflib
import os
import subprocess
import sys


def usage():
    print(__doc__.strip(), file=sys.stderr)
    return 2


def main(argv):
    if not argv or argv[0] not in ("check", "update"):
        return usage()
    mode, args, emulator = argv[0], argv[1:], []
    while len(args) >= 2 and args[0] == "--emulator":
        emulator.append(args[1])
        args = args[2:]
    if len(args) != 3:
        return usage()
    report, fixtures, golden = args

    names = sorted(f[:-len(".drive")] for f in os.listdir(fixtures) if f.endswith(".drive"))
    if not names:
        print(f"FAIL: no *.drive file in {fixtures}", file=sys.stderr)
        return 1
    failures = []
    for name in names:
        drive = os.path.join(fixtures, name + ".drive")
        result = subprocess.run([*emulator, report, "--json", "--fixtures", drive],
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            failures.append(f"{name}: exit status {result.returncode}: "
                            f"{result.stderr.decode(errors='replace')}")
            continue
        path = os.path.join(golden, name + ".json")
        if mode == "update":
            os.makedirs(golden, exist_ok=True)
            with open(path, "wb") as f:
                f.write(result.stdout)
            continue
        if not os.path.exists(path):
            failures.append(f"{name}: no {path} (scripts/update-report-goldens.sh writes it)")
            continue
        with open(path, "rb") as f:
            expected = f.read()
        if result.stdout != expected:
            diff = difflib.unified_diff(
                [repr(l) for l in expected.splitlines(keepends=True)],
                [repr(l) for l in result.stdout.splitlines(keepends=True)],
                path, "actual", lineterm="")
            failures.append(f"{name}: the output differs from {path}:\n" + "\n".join(diff))
    if mode == "check":
        for f in sorted(os.listdir(golden)):
            if f.endswith(".json") and f[:-len(".json")] not in names:
                failures.append(f"{f}: no fixture {f[:-len('.json')]}.drive in {fixtures}")
    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    verb = "checked" if mode == "check" else "written"
    print(f"{len(names) - len(failures)} of {len(names)} fixtures {verb}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
