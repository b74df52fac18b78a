#!/usr/bin/env python3
"""kelvane-report --prometheus FILE replaces FILE whole, or not at all.

Usage: atomic_write.py REPORT FIXTURE_A FIXTURE_B
  - a reader reading FILE in a loop while the report rewrites it 150 times,
    from two fixtures in turn, only ever sees one of the two whole files;
  - a folder the report may not write to: exit status 1, the reason on
    standard error, the old file as it was and nothing else in the folder
    (as root the report runs as nobody, for whom root's folder is read-only).
"""
import os
import subprocess
import sys
import tempfile
import threading

RUNS = 150


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report, fixture_a, fixture_b = argv
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    failures = []

    def whole(fixture):
        return subprocess.run([report, "--prometheus", "-", "--fixtures", fixture], env=env,
                              capture_output=True, check=True, timeout=60).stdout

    expected = {whole(fixture_a), whole(fixture_b)}
    if len(expected) != 2:
        failures.append("the two fixtures give the same metrics")

    with tempfile.TemporaryDirectory(prefix="kelvane-atomic-") as folder:
        target = os.path.join(folder, "kelvane.prom")
        with open(target, "wb") as f:
            f.write(whole(fixture_a))
        done = threading.Event()
        errors = []

        def writer():
            try:
                for i in range(RUNS):
                    r = subprocess.run([report, "--prometheus", target, "--fixtures",
                                        (fixture_a, fixture_b)[i % 2]], env=env,
                                       capture_output=True, timeout=60)
                    if r.returncode != 0:
                        errors.append(f"run {i}: exit status {r.returncode}: {r.stderr!r}")
                        return
            finally:
                done.set()

        thread = threading.Thread(target=writer)
        thread.start()
        reads, partial = 0, []
        while not done.is_set():
            with open(target, "rb") as f:
                data = f.read()
            reads += 1
            if data not in expected and len(partial) < 3:
                partial.append(f"{len(data)} bytes: {data[-60:]!r}")
        thread.join()
        failures += errors
        if partial:
            failures.append(f"the reader saw a partial file: {partial}")
        left = sorted(os.listdir(folder))
        if left != ["kelvane.prom"]:
            failures.append(f"files left in the folder: {left}")
        print(f"{RUNS} writes, {reads} reads, {len(partial)} partial")

    with tempfile.TemporaryDirectory(prefix="kelvane-readonly-") as folder:
        target = os.path.join(folder, "kelvane.prom")
        with open(target, "wb") as f:
            f.write(b"old\n")
        os.chmod(folder, 0o555)
        command = [report, "--prometheus", target, "--fixtures", fixture_a]
        if os.geteuid() == 0:
            os.chmod(folder, 0o755)  # root's own, read-only to nobody
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       *command]
        r = subprocess.run(command, env=env, capture_output=True, timeout=60)
        os.chmod(folder, 0o755)
        message = r.stderr.decode(errors="replace").strip()
        print(f"read-only folder: exit status {r.returncode}: {message}")
        if r.returncode != 1:
            failures.append(f"read-only folder: exit status {r.returncode}, not 1")
        if f"cannot write {target}: cannot create a temporary file" not in message:
            failures.append(f"read-only folder: no clear reason: {message!r}")
        with open(target, "rb") as f:
            if f.read() != b"old\n":
                failures.append("read-only folder: the old file changed")
        if sorted(os.listdir(folder)) != ["kelvane.prom"]:
            failures.append(f"read-only folder: files left: {os.listdir(folder)}")

    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
