#!/usr/bin/env python3
"""The report's Prometheus metrics for each simulated drive, byte for byte.

Usage: check_metrics.py check|update [--emulator PART]... [--promtool PROMTOOL]
                        REPORT GOLDEN FIXTURE...
    check    runs REPORT --prometheus - --fixtures F for every FIXTURE with
             SOURCE_DATE_EPOCH fixed and compares the bytes with GOLDEN/<name>.prom,
             checks the text format's rules the collectors enforce;
             writes the same into a file with --prometheus FILE and compares it
             with what standard output had; checks that bad uses of the
             option are refused; with PROMTOOL, runs
             `promtool check metrics` on each and on all fixtures together
    update   writes GOLDEN/<name>.prom instead (from the Linux build)
    PART     the program (and its arguments, one option each) that runs
             REPORT, for a cross build: the Wine wrapper and its prefix

The Windows build checks the same files: the same bytes on both systems.
"""
import difflib
import os
import subprocess
import sys
import tempfile

EPOCH = "1700000000"


def usage():
    print(__doc__.strip(), file=sys.stderr)
    return 2


def format_faults(data):
    """What the textfile collectors would reject or drop in `data`: not UTF-8,
    CR or no final LF, a sample without its family's HELP and TYPE before it,
    a family split in two, a sample timestamp, the same series twice."""
    faults = []
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return [f"not UTF-8: {e}"]
    if not text.endswith("\n") or "\r" in text:
        faults.append("not LF line ends with a final newline")
    seen, headed, done, family = set(), {}, set(), None
    for line in text.splitlines():
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            name = line.split(" ")[2]
            if name != family:
                if name in done:
                    faults.append(f"family {name} split")
                if family:
                    done.add(family)
                family = name
            headed.setdefault(name, set()).add(line[2:6])
            continue
        series, _, value = line.rpartition(" ")
        name = series.split("{", 1)[0]
        if name != family or headed.get(name) != {"HELP", "TYPE"}:
            faults.append(f"no HELP and TYPE before {line}")
        if " " in series and not series.endswith("}"):
            faults.append(f"a timestamp: {line}")
        if series in seen:
            faults.append(f"the same series twice: {series}")
        seen.add(series)
        try:
            float(value)
        except ValueError:
            faults.append(f"not a number: {line}")
    return faults


def main(argv):
    if not argv or argv[0] not in ("check", "update"):
        return usage()
    mode, args, emulator, promtool = argv[0], argv[1:], [], None
    while len(args) >= 2 and args[0] in ("--emulator", "--promtool"):
        if args[0] == "--emulator":
            emulator.append(args[1])
        else:
            promtool = args[1]
        args = args[2:]
    if len(args) < 3:
        return usage()
    report, golden, fixtures = args[0], args[1], args[2:]
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    failures = []

    def run(*extra):
        return subprocess.run([*emulator, report, *extra], capture_output=True, timeout=120,
                              env=env)

    def promtool_check(name, data):
        if not promtool:
            return
        r = subprocess.run([promtool, "check", "metrics"], input=data, capture_output=True,
                           timeout=60)
        # promtool prints lint findings and exits 1 on any of them.
        if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
            failures.append(f"{name}: promtool check metrics: {r.returncode} "
                            f"{(r.stdout + r.stderr).decode(errors='replace')}")

    with tempfile.TemporaryDirectory(prefix="kelvane-metrics-") as scratch:
        for fixture in fixtures:
            name = os.path.basename(fixture)[:-len(".drive")]
            result = run("--prometheus", "-", "--fixtures", fixture)
            if result.returncode != 0:
                failures.append(f"{name}: exit status {result.returncode}: "
                                f"{result.stderr.decode(errors='replace')}")
                continue
            path = os.path.join(golden, name + ".prom")
            if mode == "update":
                os.makedirs(golden, exist_ok=True)
                with open(path, "wb") as f:
                    f.write(result.stdout)
                continue
            if not os.path.exists(path):
                failures.append(f"{name}: no {path} (run this script's update)")
                continue
            with open(path, "rb") as f:
                expected = f.read()
            if result.stdout != expected:
                diff = difflib.unified_diff(
                    [repr(l) for l in expected.splitlines(keepends=True)],
                    [repr(l) for l in result.stdout.splitlines(keepends=True)],
                    path, "actual", lineterm="")
                failures.append(f"{name}: the output differs from {path}:\n" + "\n".join(diff))
            out = os.path.join(scratch, name + ".prom")
            written = run("--prometheus", out, "--fixtures", fixture)
            if written.returncode != 0 or written.stdout:
                failures.append(f"{name}: --prometheus FILE: exit status {written.returncode}, "
                                f"{len(written.stdout)} bytes on standard output, "
                                f"{written.stderr.decode(errors='replace')}")
            else:
                with open(out, "rb") as f:
                    if f.read() != result.stdout:
                        failures.append(f"{name}: the file differs from standard output")
            if sorted(os.listdir(scratch)) != sorted(
                    os.path.basename(f)[:-len(".drive")] + ".prom" for f in
                    fixtures[:fixtures.index(fixture) + 1]):
                failures.append(f"{name}: files left in the folder: {os.listdir(scratch)}")
            failures.extend(f"{name}: {fault}" for fault in format_faults(result.stdout))
            promtool_check(name, result.stdout)
        if mode == "check":
            # Arguments the report refuses, with status 2 and nothing written.
            for bad in (["--prometheus"], ["--prometheus", ""],
                        ["--prometheus", "-", "--prometheus", "-"],
                        ["--json", "--prometheus", "-"], ["--prometheus", "-", "--json"],
                        ["--prometheus", "--json"]):
                r = run(*bad, "--fixtures", fixtures[0])
                if r.returncode != 2 or r.stdout or b"kelvane-report: " not in r.stderr:
                    failures.append(f"arguments {bad}: exit status {r.returncode}, "
                                    f"{len(r.stdout)} bytes out, {r.stderr!r}")
            everything = run("--prometheus", "-", "--fixtures", *fixtures)
            if everything.returncode != 0:
                failures.append(f"all fixtures: exit status {everything.returncode}")
            failures.extend(f"all fixtures: {f}" for f in format_faults(everything.stdout))
            promtool_check("all fixtures", everything.stdout)
            names = {os.path.basename(f)[:-len(".drive")] for f in fixtures}
            for f in sorted(os.listdir(golden)):
                if f.endswith(".prom") and f[:-len(".prom")] not in names:
                    failures.append(f"{f}: no fixture {f[:-len('.prom')]}.drive given")
    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    verb = "checked" if mode == "check" else "written"
    print(f"{len(fixtures)} fixtures {verb}, {len(failures)} failures"
          + ("" if promtool or mode == "update" else " (no promtool)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
