#!/usr/bin/env python3
"""Runs kelvane-report on simulated drives and checks what it prints.

Usage: check_report.py [--emulator PART]... REPORT GOLDEN FIXTURE...
    PART     the program (and its arguments, one option each) that runs
             REPORT, for a cross build: the Wine wrapper and its prefix
    REPORT   the kelvane-report executable
    GOLDEN   the expected --json output for FIXTURE...
Set KELVANE_UPDATE_GOLDEN=1 to rewrite GOLDEN from the current output.
"""
import difflib
import json
import os
import re
import subprocess
import sys

# The texts the window shows, and beside them the typed values.
TEXT_KEYS = {"entry", "path", "device", "temperature", "model", "serial", "firmware",
             "buffer_size", "cylinders", "heads", "sectors_per_track", "panel", "panel_hint"}
DRIVE_KEYS = TEXT_KEYS | {"smart", "attributes", "problem", "temperature_celsius", "protocol"}
ROW_TEXT_KEYS = {"id", "name", "value", "worst", "threshold", "description"}
ROW_KEYS = ROW_TEXT_KEYS | {"data"}
DATA_KEYS = {"id", "value", "worst", "threshold", "flags", "raw"}
# An NVMe drive's rows: the health log field's offset, its value and its
# threshold, integers of any size or null for an empty cell.
NVME_DATA_KEYS = {"id", "value", "threshold"}


def data_keys(drive):
    return NVME_DATA_KEYS if drive.get("protocol") == "nvme" else DATA_KEYS

failures = []
emulator = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def run(report, *args):
    return subprocess.run([*emulator, report, *args], capture_output=True, timeout=60)


def is_int(v, low, high):
    return isinstance(v, int) and not isinstance(v, bool) and low <= v <= high


def check_shape(doc, what="--json"):
    if not isinstance(doc, dict) or set(doc) != {"drives", "problem"} or \
            not isinstance(doc["drives"], list):
        fail(f'{what}: the top level is not {{"drives": [...], "problem": ...}}')
        return
    if doc["drives"] and doc["problem"] is not None:
        fail(f"{what}: drives were listed, yet the top-level problem is {doc['problem']!r}")
    if not doc["drives"] and not (isinstance(doc["problem"], str) and doc["problem"]):
        fail(f"{what}: no drive was listed and the top-level problem gives no reason")
    for n, drive in enumerate(doc["drives"]):
        if set(drive) != DRIVE_KEYS:
            fail(f"{what}: drive {n}: keys {sorted(set(drive) ^ DRIVE_KEYS)} differ")
            continue
        if not isinstance(drive["smart"], bool):
            fail(f"{what}: drive {n}: smart is not true/false")
        if drive["protocol"] not in ("ata", "nvme"):
            fail(f"{what}: drive {n}: protocol {drive['protocol']!r} is neither ata nor nvme")
        for key in TEXT_KEYS:
            if not isinstance(drive[key], str):
                fail(f"{what}: drive {n}: {key} is not a string")
        if drive["problem"] is not None and not (isinstance(drive["problem"], str) and
                                                 drive["problem"]):
            fail(f"{what}: drive {n}: problem is neither null nor a text")
        for r, row in enumerate(drive["attributes"]):
            if set(row) != ROW_KEYS or not all(isinstance(row[k], str) for k in ROW_TEXT_KEYS):
                fail(f"{what}: drive {n} row {r}: not the six texts {sorted(ROW_TEXT_KEYS)} "
                     "and data")
            elif not isinstance(row["data"], dict) or set(row["data"]) != data_keys(drive):
                fail(f"{what}: drive {n} row {r}: data keys are not {sorted(data_keys(drive))}")


def check_typed(doc, what):
    """The typed values say what the display texts say."""
    for n, drive in enumerate(doc.get("drives", [])):
        if set(drive) != DRIVE_KEYS:
            continue
        where = f"{what}: drive {n}"
        celsius, shown = drive["temperature_celsius"], drive["temperature"]
        if celsius is None:
            if shown != "":
                fail(f"{where}: temperature shows {shown!r} but temperature_celsius is null")
        elif not is_int(celsius, 1, 255) or shown != f"{celsius} \u00b0C":
            fail(f"{where}: temperature_celsius {celsius!r} against the text {shown!r}")
        if drive["protocol"] == "nvme":
            for key in ("buffer_size", "cylinders", "heads", "sectors_per_track"):
                if drive[key] != "":
                    fail(f"{where}: an NVMe drive has no {key}, yet it shows {drive[key]!r}")
        for r, row in enumerate(drive["attributes"]):
            data = row.get("data")
            if not isinstance(data, dict) or set(data) != data_keys(drive):
                continue
            at = f"{where} row {r}"
            if drive["protocol"] == "nvme":
                if not is_int(data["id"], 0, 255) or row["id"] != f"{data['id']:02X}":
                    fail(f"{at}: data.id {data['id']!r} against the text {row['id']!r}")
                for key in ("value", "threshold"):
                    v = data[key]
                    if v is not None and not (isinstance(v, int) and not isinstance(v, bool)):
                        fail(f"{at}: data.{key} {v!r} is neither a number nor null")
                    elif row[key] != ("" if v is None else str(v)):
                        fail(f"{at}: data.{key} {v!r} against the text {row[key]!r}")
                if row["worst"] != "":
                    fail(f"{at}: an NVMe row has no worst value, yet it shows {row['worst']!r}")
                continue
            for key, high in (("id", 255), ("value", 255), ("worst", 255), ("threshold", 255),
                              ("flags", 0xFFFF), ("raw", 0xFFFF_FFFF_FFFF)):
                if not is_int(data[key], 0, high):
                    fail(f"{at}: data.{key} {data[key]!r} is not a number from 0 to {high}")
                    break
            else:
                if data["id"] == 0 or row["id"] != f"{data['id']:02X}":
                    fail(f"{at}: data.id {data['id']} against the text {row['id']!r}")
                for key in ("value", "worst", "threshold"):
                    if row[key] != str(data[key]):
                        fail(f"{at}: data.{key} {data[key]} against the text {row[key]!r}")
def parse(raw, what):
    text = raw.decode("utf-8")  # raises on anything but UTF-8
    for c in text:
        if ord(c) < 0x20 and c != "\n":
            fail(f"{what}: raw control character U+{ord(c):04X} in the output")
            break
    return json.loads(text)


def every_fixture(fixtures):
    """Every fixture file in the folders the given fixtures come from."""
    folders = sorted({os.path.dirname(os.path.abspath(f)) for f in fixtures})
    return [os.path.join(d, f) for d in folders for f in sorted(os.listdir(d))
            if f.endswith(".drive")]


def main():
    args = sys.argv[1:]
    while len(args) >= 2 and args[0] == "--emulator":
        emulator.append(args[1])
        args = args[2:]
    if len(args) < 3:
        fail("usage: check_report.py [--emulator PART]... REPORT GOLDEN FIXTURE...")
        return
    report, golden, fixtures = args[0], args[1], args[2:]

    result = run(report, "--json", "--fixtures", *fixtures)
    if result.returncode != 0:
        fail(f"--json exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
        return
    doc = parse(result.stdout, "--json")
    check_shape(doc)
    check_typed(doc, "--json")
    actual = json.dumps(doc, indent=1, ensure_ascii=False, sort_keys=True).splitlines()
    if os.environ.get("KELVANE_UPDATE_GOLDEN") == "1":
        with open(golden, "wb") as f:
            f.write(result.stdout)
    with open(golden, "rb") as f:
        expected_doc = json.loads(f.read().decode("utf-8"))
    expected = json.dumps(expected_doc, indent=1, ensure_ascii=False, sort_keys=True).splitlines()
    if actual != expected:
        fail("--json output differs from " + golden + ":\n" + "\n".join(
            difflib.unified_diff(expected, actual, "expected", "actual", lineterm="")))

    # Options after the files: --fixtures takes the files up to the next option.
    after = run(report, "--fixtures", *fixtures, "--json")
    if after.returncode != 0 or after.stdout != result.stdout:
        fail("--fixtures FILE... --json: not the same output as --json --fixtures FILE...")

    # Every fixture drive alone: the typed values against the texts.
    for fixture in every_fixture(fixtures):
        name = os.path.basename(fixture)
        alone = run(report, "--fixtures", fixture, "--json")
        if alone.returncode != 0:
            fail(f"{name}: exited with {alone.returncode}")
            continue
        one = parse(alone.stdout, name)
        check_shape(one, name)
        check_typed(one, name)

    # No drive at all: an empty list with the reason, and still exit status 0.
    no_drive = [f for f in fixtures if f.endswith("no-drive.drive")]
    if no_drive:
        result = run(report, "--json", "--fixtures", no_drive[0])
        empty = parse(result.stdout, "no drive") if result.returncode == 0 else None
        if not isinstance(empty, dict) or empty.get("drives") != [] or \
                "no disk" not in str(empty.get("problem")):
            fail("no drive: expected no drives, the fixture's reason and status 0")
        result = run(report, "--fixtures", no_drive[0])
        if result.returncode != 0 or b"No physical drive" not in result.stdout or \
                empty is None or str(empty.get("problem")).encode() not in result.stdout:
            fail("no drive, text: expected the no-drive line, its reason and status 0")

    # The text form names every drive entry and its model, and each reason,
    # their control characters (C0, DEL, C1) shown as \u escapes.
    result = run(report, "--fixtures", *fixtures)
    text = result.stdout.decode("utf-8")
    if result.returncode != 0:
        fail(f"text form exited with {result.returncode}")
    for c in text:
        if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) < 0xA0:
            fail(f"text form: raw control character U+{ord(c):04X}")
            break
    for drive in doc.get("drives", []):
        for key in ("entry", "model", "problem"):
            shown = re.sub("[\x00-\x1f\x7f-\x9f]", lambda m: f"\\u{ord(m.group()):04X}",
                           drive.get(key) or "")
            if shown and shown not in text:
                fail(f"text form lacks {shown!r}")
    if not any(d.get("problem") for d in doc.get("drives", [])):
        fail("no fixture drive carries a problem: the reason printing goes untested")

    # Bad arguments: a message on stderr and exit status 2.
    for args in (["--bogus"], ["--fixtures"], ["stray"], ["--fixtures", "/nonexistent.drive"],
                 ["--fixtures", "--json"], ["--fixtures", fixtures[0], "--fixtures", fixtures[0]],
                 ["--fixtures", fixtures[0], "-x"]):
        result = run(report, *args)
        if result.returncode != 2 or not result.stderr.strip():
            fail(f"{args}: expected a message and exit status 2")
    result = run(report, "--help")
    if result.returncode != 0 or b"--fixtures" not in result.stdout or \
            b"--version" not in result.stdout:
        fail("--help: expected the usage with --fixtures and --version, and status 0")
    result = run(report, "--version")
    if result.returncode != 0 or \
            not re.fullmatch(rb"kelvane-report \d+\.\d+(\.\d+)*\n", result.stdout):
        fail(f"--version: expected 'kelvane-report X.Y' and status 0, got {result.stdout!r}")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
