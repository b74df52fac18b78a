#!/usr/bin/env python3
"""Runs kelvane-report --fixtures on files that are not fixture files.

Usage: check_bad_fixtures.py REPORT

Each case must end with exit status 2, print nothing on stdout, and say what
is wrong on stderr in a short line of printable ASCII. A case that has not
ended after HANG_BOUND seconds counts as blocked. The time each case took is
printed.
"""
import os
import random
import subprocess
import sys
import tempfile
import time

HANG_BOUND = 10.0  # far beyond any read of a small file: only a block or a runaway read gets here
MAX_MESSAGE = 300


def main():
    report = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        fifo = os.path.join(work, "no-writer.fifo")
        os.mkfifo(fifo)
        oversize = os.path.join(work, "oversize.drive")
        with open(oversize, "w") as f:
            f.write(("# " + "x" * 76 + "\n") * 1000)  # 80,000 bytes of comments
        garbage = os.path.join(work, "garbage.drive")
        rng = random.Random(12)
        with open(garbage, "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(4000)))
        long_number = os.path.join(work, "long-number.drive")
        with open(long_number, "w") as f:
            f.write("model: fine\ncylinders: " + "9" * 10000 + "\n")

        cases = [  # (what, file, part of the message)
            ("/proc/self/mem", "/proc/self/mem", "cannot read"),
            ("/dev/zero", "/dev/zero", "a device, not a regular fixture file"),
            ("a FIFO with no writer", fifo, "a FIFO, not a regular fixture file"),
            ("a directory", work, "a directory, not a regular fixture file"),
            ("an oversize file", oversize, "more than a fixture file holds"),
            ("binary garbage", garbage, "garbage.drive:1: "),
            ("a 10,000-digit number", long_number, "long-number.drive:2: cylinders: 9999"),
        ]
        for what, path, expected in cases:
            start = time.monotonic()
            try:
                result = subprocess.run([report, "--fixtures", path, "--json"],
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=HANG_BOUND)
            except subprocess.TimeoutExpired:
                failures.append(f"{what}: still running after {HANG_BOUND:.0f} s")
                continue
            took = time.monotonic() - start
            err = result.stderr
            print(f"{what}: exit {result.returncode} in {took:.3f} s: "
                  f"{err.decode('ascii', 'backslashreplace').strip()}")
            if result.returncode != 2:
                failures.append(f"{what}: exit status {result.returncode}, expected 2")
            if result.stdout:
                failures.append(f"{what}: printed {len(result.stdout)} bytes on stdout")
            if expected.encode() not in err:
                failures.append(f"{what}: stderr lacks {expected!r}")
            if len(err) > MAX_MESSAGE:
                failures.append(f"{what}: {len(err)} bytes on stderr, more than {MAX_MESSAGE}")
            if any(b < 0x20 and b != 0x0A or b >= 0x7F for b in err):
                failures.append(f"{what}: stderr holds bytes other than printable ASCII")
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
