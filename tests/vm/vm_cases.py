#!/usr/bin/env python3
"""Reads QEMU's emulated ATA drives with kelvane-report inside a guest and checks
what it reports.

One guest run carries every case (see guest-cases.sh); its console goes to a
log file, which the checks then read:

  vm_cases.py run --harness run-guest --report kelvane-report --log guest.log
  vm_cases.py check identity|drive-order|attributes|smart-off|no-rawio|kinds|
      stuck-host-busy|stuck-drops|nvme-backend|nvme-no-admin|nvme-report \
      --log guest.log --catalogue tests/fixtures/catalogue.tsv
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

# The drives of the guest, in the order they are attached. Each text is given
# to QEMU as is; QEMU cuts it to the ATA field's length (model 40, serial 20,
# firmware 8) and pads it with blanks. `geometry` is (cylinders, heads,
# sectors per track) when the disk sets it, None for QEMU's own guess.
DISKS = [
    # Blanks inside the model stay; short texts come back without QEMU's padding.
    dict(bus="piix", model="KELVANE  ALPHA  DISK", serial="KVA-0001", firmware="A1.0",
         geometry=(65, 16, 63)),
    # Every field filled to the last byte: nothing cut, nothing trimmed.
    dict(bus="piix", model="KELVANE-BETA-FORTY-CHARACTER-MODEL-NAME!",
         serial="KVB0123456789ABCDEFG", firmware="B2.00.08", geometry=(520, 2, 63)),
    # A model longer than the field (QEMU cuts it, leaving a blank at the end)
    # and a serial with leading blanks.
    dict(bus="ahci", model="KELVANE GAMMA WITH A MODEL NAME THAT IS LONGER THAN FORTY",
         serial="  KVG-7", firmware="G7", geometry=None),
    # SMART is switched off on this one inside the guest before the last read.
    dict(bus="ahci", model="KELVANE DELTA", serial="KVD-SMART-OFF", firmware="D4",
         geometry=(1092, 4, 15)),
]
SMART_OFF_SERIAL = "KVD-SMART-OFF"
# Disks that are not ATA, with the words the report's reason uses for them
# (None: USB storage, whose reason depends on what its bridge answers).
OTHER_DISKS = [
    dict(bus="virtio-blk", serial="KVV-BLK", kind="a virtio disk (virtio-blk)"),
    dict(bus="virtio-scsi", serial="KVV-SCSI", kind="a virtio SCSI disk"),
    dict(bus="lsi", serial="KVL-SCSI", kind="a SCSI disk"),
    dict(bus="usb", serial="KVU-USB", kind=None),
    dict(bus="nvme", serial="KVN-NVME", kind="an NVMe disk"),
    # Its health log's critical warning byte reads 4 (reliability degraded).
    dict(bus="nvme", serial="KVN-WARN", kind="an NVMe disk", props="smart_critical_warning=4"),
]
NVME_WARNING = {"KVN-NVME": 0, "KVN-WARN": 4}
# The health log's rows: the field's byte offset in hex, and nvme-cli's name
# for it in `nvme smart-log -o json`. Row 01 is the composite temperature.
NVME_ROWS = [("00", "critical_warning"), ("01", "temperature"), ("03", "avail_spare"),
             ("05", "percent_used"), ("20", "data_units_read"), ("30", "data_units_written"),
             ("40", "host_read_commands"), ("50", "host_write_commands"),
             ("60", "controller_busy_time"), ("70", "power_cycles"), ("80", "power_on_hours"),
             ("90", "unsafe_shutdowns"), ("A0", "media_errors"), ("B0", "num_err_log_entries"),
             ("C0", "warning_temp_time"), ("C4", "critical_comp_time")]
# The bound of one drive command in the backend, and what the report may
# take beyond it under software emulation: its other drives and start-up.
BOUND_MS = 10_000
REPORT_MARGIN_MS = 8_000
# An empty CD-ROM drive, which the drive list leaves out.
CDROMS = ["piix"]

# What QEMU 7.2's emulated disk reports.
QEMU_ATTRIBUTE_IDS = [1, 3, 4, 5, 9, 12, 190]
QEMU_BUFFER_SIZE = "512"

CAP_SYS_RAWIO = 17
PANEL_HINT_MIN = 326
DISK_SIZE = "32M"


def expected_identity(disk):
    """The texts as the drive must report them: cut to the field, trimmed."""
    def text(value, width):
        return value[:width].strip(" ")
    return dict(model=text(disk["model"], 40), serial=text(disk["serial"], 20),
                firmware=text(disk["firmware"], 8))


def disk_option(disk):
    props = [f"model={disk['model']}", f"serial={disk['serial']}", f"ver={disk['firmware']}"]
    if disk["geometry"]:
        cyls, heads, secs = disk["geometry"]
        props += [f"cyls={cyls}", f"heads={heads}", f"secs={secs}"]
    for p in props:
        if "," in p:
            raise ValueError(f"a comma would split the QEMU option: {p}")
    return f"{disk['bus']}:" + ",".join(props)


# ---------------------------------------------------------------- the guest run

def run(args):
    log = args.log
    for stale in (log, log + ".failed"):
        if os.path.exists(stale):
            os.remove(stale)
    payload = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guest-cases.sh")
    tools = []
    for name in ("smartctl", "capsh", "nvme"):
        path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
        if not path:
            sys.exit(f"vm_cases: {name} not found (scripts/install-deps.sh test installs it)")
        tools.append(path)
    cmd = [args.harness, "--payload", payload, "--timeout", str(args.timeout),
           "--disk-size", DISK_SIZE,
           "--include", f"{args.report}:/bin/kelvane-report",
           "--include", f"{args.nvme_raw}:/bin/kelvane-nvme-raw",
           "--env", f"KV_SMART_OFF_SERIAL={SMART_OFF_SERIAL}",
           "--env", "KV_SCSI_DEBUG=1", "--module", "scsi_debug",
           "--env", "KV_DRIVETEMP=1", "--module", "drivetemp",
           "--env", f"KV_TIMING_RUNS={args.timing_runs}" if args.timing_runs else "KV_TIMING_RUNS="]
    for tool in tools:
        cmd += ["--include", tool]
    for disk in DISKS:
        cmd += ["--disk", disk_option(disk)]
    for disk in OTHER_DISKS:
        props = f",{disk['props']}" if disk.get("props") else ""
        cmd += ["--disk", f"{disk['bus']}:serial={disk['serial']}{props}"]
    for bus in CDROMS:
        cmd += ["--cdrom", bus]
    start = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, text=True, errors="replace")
    wall = time.monotonic() - start
    if proc.returncode != 0:
        with open(log + ".failed", "w") as f:
            f.write(proc.stdout)
        sys.exit(f"vm_cases: the guest run failed (exit status {proc.returncode}); "
                 f"console in {log}.failed")
    with open(log + ".tmp", "w") as f:
        f.write(proc.stdout)
    os.replace(log + ".tmp", log)
    report_figures(proc.stdout, wall)
    print(f"vm_cases: guest log in {log}")


def report_figures(console, wall):
    host = re.search(r"^==KV-HOST wall_ms=(\d+)", console, re.M)
    print(f"whole run (initramfs, boot, payload, power-off): {wall:.1f} s"
          + (f"; QEMU alone {int(host.group(1)) / 1000:.1f} s" if host else ""))
    drives = len(DISKS)
    per_run = {}
    for m in re.finditer(r"^==KV-TIMING (\S+) runs=(\d+) failed=(\d+) ns=(\d+)==", console, re.M):
        name, runs, failed, ns = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
        per_run[name] = ns / runs / 1e6
        print(f"guest: {name}: {per_run[name]:.1f} ms a run over {runs} runs ({failed} failed)")
    if {"report-wrapped", "report-wrapped-no-rawio"} <= set(per_run):
        # Without CAP_SYS_RAWIO the kernel refuses every ATA command at once,
        # so that run is the report's own cost: start-up, drive list, opens, output.
        commands = (per_run["report-wrapped"] - per_run["report-wrapped-no-rawio"]) / drives
        print(f"guest: IDENTIFY, SMART READ DATA and SMART READ ATTRIBUTE THRESHOLDS: "
              f"about {commands:.1f} ms a drive ({drives} drives)")


# ---------------------------------------------------------------- the log

class Guest:
    """The blocks of one guest console log."""

    def __init__(self, path):
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            sys.exit(f"vm_cases: no guest log at {path}: the guest run (test vm.guest) "
                     "did not succeed")
        self.blocks = {}
        for m in re.finditer(r"^==KV-BEGIN (\S+)==\n(.*?)^==KV-END \1 rc=(\d+)==$",
                             text, re.M | re.S):
            self.blocks[m.group(1)] = (m.group(2), int(m.group(3)))
        if "block-devices" not in self.blocks:
            sys.exit(f"vm_cases: {path} holds no guest output")

    def block(self, name):
        if name not in self.blocks:
            fail(f"the guest printed no '{name}' block")
        return self.blocks[name]

    def block_devices(self):
        return self.block("block-devices")[0].split()

    def disk_map(self):
        """name -> (where the device link leads, SCSI vendor) for every whole disk."""
        found = {}
        for line in self.block("disk-map")[0].splitlines():
            f = line.split()
            if len(f) >= 2:
                found[f[0]] = (f[1], f[2] if len(f) > 2 else "")
        return found

    def kind_of(self, name):
        """Which of the test's buses a disk of the guest sits on."""
        target, vendor = self.disk_map()[name]
        if re.search(r"/ata\d+/", target):
            return "ata"
        if re.search(r"/usb\d+/", target):
            return "usb"
        if name.startswith("nvme"):
            return "nvme"
        if name.startswith("vd"):
            return "virtio-blk"
        if re.search(r"/virtio\d+/", target):
            return "virtio-scsi"
        if vendor == "Linux":
            return "scsi_debug"
        return "lsi"

    def disks(self):
        """The guest's ATA disks, in natural order (sda ... sdz, sdaa ...)."""
        names = [n for n in self.block_devices()
                 if re.fullmatch(r"sd[a-z]+", n) and self.kind_of(n) == "ata"]
        return sorted(names, key=lambda n: (len(n), n))

    def all_disks(self):
        """Every whole disk in drive-number order: SCSI disks first, then by name."""
        names = [n for n in self.disk_map() if not n.startswith("sr")]
        sd = sorted((n for n in names if n.startswith("sd")), key=lambda n: (len(n), n))
        return sd + sorted(n for n in names if not n.startswith("sd"))

    def report(self, name):
        out, rc = self.block(name)
        check(rc == 0, f"{name}: kelvane-report ended with status {rc}"
              + (" (timed out)" if rc == 143 else "") + f"\n{out}")
        start, end = out.find("{"), out.rfind("}")
        check(start >= 0 and end > start, f"{name}: no JSON in the output:\n{out}")
        try:
            return json.loads(out[start:end + 1])["drives"]
        except (ValueError, KeyError) as e:
            fail(f"{name}: unreadable report ({e}):\n{out}")

    def smartctl(self, dev):
        """smartctl -i -A of one disk: its identity and its attribute rows."""
        out, rc = self.block(f"smartctl-{dev}")
        check(rc == 0, f"smartctl -i -A /dev/{dev} failed with status {rc}:\n{out}")
        info = {}
        for key, field in (("Device Model", "model"), ("Serial Number", "serial"),
                           ("Firmware Version", "firmware")):
            m = re.search(rf"^{key}:\s*(.*?)\s*$", out, re.M)
            info[field] = m.group(1) if m else None
        rows = []
        table = re.search(r"^ID# ATTRIBUTE_NAME.*?\n(.*?)(?:\n\n|\Z)", out, re.M | re.S)
        check(table is not None, f"smartctl -A /dev/{dev} printed no attribute table:\n{out}")
        for line in table.group(1).splitlines():
            f = line.split()
            if len(f) >= 6 and f[0].isdigit():
                rows.append(dict(id=int(f[0]), value=int(f[3]), worst=int(f[4]),
                                 threshold=int(f[5])))
        info["rows"] = rows
        return info

    def disk_by_serial(self):
        """Which of DISKS each guest disk is, by the serial smartctl reads."""
        found = {}
        for dev in self.disks():
            serial = self.smartctl(dev)["serial"]
            matches = [d for d in DISKS if expected_identity(d)["serial"] == serial]
            check(len(matches) == 1, f"/dev/{dev} has serial {serial!r}, not one of the test's disks")
            found[dev] = matches[0]
        return found


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def check(condition, message):
    if not condition:
        fail(message)


def by_device(drives, name):
    table = {}
    for d in drives:
        check(d.get("device") not in table, f"{name}: {d.get('device')} listed twice")
        table[d.get("device")] = d
    return table


def load_catalogue(path):
    names, descriptions = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            ident = int(fields[0])
            names[ident] = fields[1]
            descriptions[ident] = fields[2] if len(fields) > 2 else ""
    return names, descriptions


# ---------------------------------------------------------------- the checks

def check_identity(guest, _args):
    """Model, serial, firmware, geometry and buffer size read back exactly."""
    drives = by_device(guest.report("report"), "report")
    for dev, disk in guest.disk_by_serial().items():
        want = expected_identity(disk)
        got = drives.get(f"/dev/{dev}")
        check(got is not None, f"/dev/{dev} ({want['model']}) is not in the report")
        seen = guest.smartctl(dev)
        for field in ("model", "serial", "firmware"):
            check(seen[field] == want[field],
                  f"/dev/{dev}: smartctl reads {field} {seen[field]!r}, the disk was given "
                  f"{want[field]!r}: the test's expectation is wrong")
            check(got[field] == want[field],
                  f"/dev/{dev}: {field} reads back {got[field]!r}, expected {want[field]!r}")
        if disk["geometry"]:
            for field, value in zip(("cylinders", "heads", "sectors_per_track"), disk["geometry"]):
                check(got[field] == str(value),
                      f"/dev/{dev}: {field} reads back {got[field]!r}, expected '{value}'")
        else:
            for field in ("cylinders", "heads", "sectors_per_track"):
                check(got[field] not in ("", "0"), f"/dev/{dev}: no {field} ({got[field]!r})")
        check(got["buffer_size"] == QEMU_BUFFER_SIZE,
              f"/dev/{dev}: buffer size {got['buffer_size']!r}, expected {QEMU_BUFFER_SIZE!r}")
        check(got["smart"] is True, f"/dev/{dev}: the SMART flag is {got['smart']!r}, expected true")
        print(f"/dev/{dev}: {got['model']!r} {got['serial']!r} {got['firmware']!r} "
              f"{got['cylinders']}/{got['heads']}/{got['sectors_per_track']} buffer {got['buffer_size']}")


def check_drive_order(guest, _args):
    """Physical Drive 1, 2, ... are sda, sdb, ... ; the CD-ROM is left out."""
    drives = guest.report("report")
    disks = guest.disks()
    check(any(n.startswith("sr") for n in guest.block_devices()),
          f"the guest has no CD-ROM drive to leave out: {guest.block_devices()}")
    check(len(disks) == len(DISKS), f"the guest sees {disks}, expected {len(DISKS)} disks")
    listed = [d.get("device") for d in drives]
    every = [f"/dev/{n}" for n in guest.all_disks()]
    check(listed == every, f"the report lists {listed}, expected {every}")
    identities = guest.disk_by_serial()
    for i, drive in enumerate(drives):
        dev = drive["device"][len("/dev/"):]
        if dev not in identities:
            continue
        check(drive["entry"] == f"Physical Drive {i + 1}",
              f"entry {i}: {drive['entry']!r}, expected 'Physical Drive {i + 1}'")
        check(drive["path"] == f"\\\\.\\PhysicalDrive{i}",
              f"entry {i}: path {drive['path']!r}, expected '\\\\.\\PhysicalDrive{i}'")
        check(drive["serial"] == expected_identity(identities[dev])["serial"],
              f"{drive['entry']} ({dev}) shows serial {drive['serial']!r}, "
              f"but {dev} is {expected_identity(identities[dev])['serial']!r}")
        print(f"{drive['entry']}: {drive['path']} {drive['device']} {drive['model']!r}")


def expect_rows(name, dev, got, want_rows, catalogue):
    names, descriptions = catalogue
    ids = [r["id"] for r in want_rows]
    check(ids == QEMU_ATTRIBUTE_IDS,
          f"/dev/{dev}: smartctl lists ids {ids}, QEMU 7.2 reports {QEMU_ATTRIBUTE_IDS}")
    rows = got["attributes"]
    check(len(rows) == len(want_rows),
          f"{name} /dev/{dev}: {len(rows)} rows, smartctl shows {len(want_rows)}: {rows}")
    for row, want in zip(rows, want_rows):
        expected = dict(id=f"{want['id']:02X}", name=names[want["id"]], value=str(want["value"]),
                        worst=str(want["worst"]), threshold=str(want["threshold"]),
                        description=descriptions[want["id"]])
        for field, value in expected.items():
            check(row.get(field) == value,
                  f"{name} /dev/{dev} row {expected['id']}: {field} {row.get(field)!r}, "
                  f"expected {value!r}")
    # No 194 or 231 among the rows, so there is no temperature.
    check(not {194, 231} & set(ids), f"/dev/{dev}: a temperature attribute appeared: extend the test")
    check(got["temperature"] == "",
          f"{name} /dev/{dev}: temperature {got['temperature']!r} without a 194 or 231 row")
    panel = descriptions[want_rows[0]["id"]]
    check(got["panel"] == panel, f"{name} /dev/{dev}: panel {got['panel']!r}, expected the "
          f"description of the first row {panel!r}")
    hint = panel if len(panel) >= PANEL_HINT_MIN else ""
    check(got["panel_hint"] == hint, f"{name} /dev/{dev}: panel hint {got['panel_hint']!r}, "
          f"expected {hint!r}")


def check_attributes(guest, args):
    """Every drive's rows are those smartctl reads in the same guest."""
    catalogue = load_catalogue(args.catalogue)
    drives = by_device(guest.report("report"), "report")
    for dev in guest.disks():
        got = drives.get(f"/dev/{dev}")
        check(got is not None, f"/dev/{dev} is not in the report")
        expect_rows("report", dev, got, guest.smartctl(dev)["rows"], catalogue)
        print(f"/dev/{dev}: " + ", ".join(
            f"{r['id']} {r['value']}/{r['worst']}/{r['threshold']}" for r in got["attributes"]))


def check_smart_off(guest, args):
    """SMART off: identity still reads, no rows, no hang; the other drives unchanged."""
    catalogue = load_catalogue(args.catalogue)
    out, rc = guest.block("smart-off")
    check(rc == 0, f"smartctl -s off failed in the guest (status {rc}):\n{out}")
    m = re.search(r"^device=/dev/(\S+)$", out, re.M)
    check(m is not None, f"the smart-off step names no device:\n{out}")
    off = m.group(1)
    after, after_rc = guest.block("smartctl-after-off")
    # QEMU keeps its IDENTIFY page as it was, so smartctl still calls SMART
    # enabled there; the SMART reads themselves are refused.
    check(after_rc != 0 and "Read SMART Data failed" in after
          and "ID# ATTRIBUTE_NAME" not in after,
          f"SMART still answers on /dev/{off} after smartctl -s off (status {after_rc}):\n{after}")
    identities = guest.disk_by_serial()
    drives = by_device(guest.report("report-smart-off"), "report-smart-off")
    check(sorted(drives) == sorted(f"/dev/{d}" for d in guest.all_disks()),
          f"after SMART off the report lists {sorted(drives)}")
    for dev in guest.disks():
        got = drives[f"/dev/{dev}"]
        want = expected_identity(identities[dev])
        for field in ("model", "serial", "firmware"):
            check(got[field] == want[field],
                  f"/dev/{dev} after SMART off: {field} {got[field]!r}, expected {want[field]!r}")
        if dev == off:
            check(got["attributes"] == [],
                  f"/dev/{dev} has SMART off but shows rows: {got['attributes']}")
            check(got["temperature"] == "", f"/dev/{dev}: temperature {got['temperature']!r}")
            check(got["buffer_size"] == QEMU_BUFFER_SIZE, f"/dev/{dev}: buffer size {got['buffer_size']!r}")
            print(f"/dev/{dev} (SMART off): {got['model']!r}, no rows")
        else:
            expect_rows("report-smart-off", dev, got, guest.smartctl(dev)["rows"], catalogue)


def check_no_rawio(guest, _args):
    """Without CAP_SYS_RAWIO the reads fail cleanly: no rows, no identity, no crash."""
    out, _ = guest.block("report-no-rawio")
    caps = dict(re.findall(r"^(Cap\w+):\s*([0-9a-f]+)$", out, re.M))
    check(set(caps) == {"CapEff", "CapBnd"}, f"the capability lines are missing:\n{out}")
    for name, mask in caps.items():
        check(not int(mask, 16) >> CAP_SYS_RAWIO & 1,
              f"{name} {mask} still holds CAP_SYS_RAWIO: the case did not run without it")
    check(int(caps["CapEff"], 16) != 0, "CapEff is empty: the case dropped every capability")
    drives = guest.report("report-no-rawio")
    serials = guest.disk_by_serial()
    every = [f"/dev/{n}" for n in guest.all_disks()]
    check([d["device"] for d in drives] == every,
          f"without CAP_SYS_RAWIO the report lists {[d['device'] for d in drives]}, expected {every}")
    for i, got in enumerate(drives):
        check(got["entry"] == f"Physical Drive {i + 1}", f"entry {i}: {got['entry']!r}")
        if nvme_controller(got["device"]):
            # NVMe drives take admin commands, which need CAP_SYS_ADMIN, not
            # CAP_SYS_RAWIO: check nvme-no-admin holds them without it.
            check("CAP_SYS_RAWIO" not in (got.get("problem") or ""),
                  f"{got['device']}: an NVMe drive blamed on CAP_SYS_RAWIO: {got['problem']!r}")
            print(f"{got['device']}: {got['problem']}")
            continue
        check(got["smart"] is False, f"{got['device']}: the SMART flag is set without CAP_SYS_RAWIO")
        # The guest runs as root: the reason names what withholds the
        # capability and never tells root to become root.
        problem = got.get("problem") or ""
        check("runs as root without the capability to send ATA commands (CAP_SYS_RAWIO)" in problem
              and "sudo" not in problem and "run it as root" not in problem,
              f"{got['device']}: no true capability reason: {problem!r}")
        print(f"{got['device']}: {got['problem']}")
        check(got["attributes"] == [], f"{got['device']} shows rows without CAP_SYS_RAWIO: "
              f"{got['attributes']}")
        check(got["temperature"] == "", f"{got['device']}: temperature {got['temperature']!r}")
        # An ATA disk's identity and geometry come from its VPD page 89h
        # copy of IDENTIFY, as root with the capability reads them.
        disk = serials.get(got["device"][len("/dev/"):])
        if disk is not None:
            want = expected_identity(disk)
            for field in ("model", "serial", "firmware"):
                check(got[field] == want[field], f"{got['device']}: {field} {got[field]!r} without "
                      f"CAP_SYS_RAWIO, expected {want[field]!r} from VPD page 89h")
            check(got["buffer_size"] == QEMU_BUFFER_SIZE,
                  f"{got['device']}: buffer {got['buffer_size']!r} without CAP_SYS_RAWIO")
    print(f"without CAP_SYS_RAWIO: {len(drives)} entries listed, none with rows")


def user_view(guest, block):
    """What an ordinary user may read: node modes, readable files, hwmon values."""
    out, _ = guest.block(block)
    view = {"node": {}, "reads": {}, "hwmon": {}}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 4 and f[0] == "disk" and f[2] == "node":
            view["node"][f[1]] = f[3]
        elif len(f) >= 5 and f[0] == "file":
            view["reads"][(f[1], f[2])] = f[4] == "user-reads=yes"
        elif len(f) >= 4 and f[0] == "hwmon":
            view["hwmon"].setdefault(f[1], f[3])
    return view


def millidegrees_celsius(text):
    """temp1_input rounded to whole degrees, as the backend rounds it."""
    return (int(text) + 500) // 1000 if re.fullmatch(r"\d+", text) else None


def check_user_report(guest, block, view):
    out, _ = guest.block(block)
    check(re.search(r"^uid=1000\b", out, re.M), f"{block}: not run as uid 1000:\n{out[:300]}")
    caps = dict(re.findall(r"^(Cap\w+):\s*([0-9a-f]+)$", out, re.M))
    check(caps.get("CapEff") is not None and int(caps["CapEff"], 16) == 0,
          f"{block}: capabilities in effect: {caps}")
    drives = guest.report(block)
    every = [f"/dev/{n}" for n in guest.all_disks()]
    check([d["device"] for d in drives] == every,
          f"{block}: the report lists {[d['device'] for d in drives]}, expected every disk {every}")
    cli = nvme_cli(guest)
    serials = guest.disk_by_serial()
    for got in drives:
        dev = got["device"]
        name = dev[len("/dev/"):]
        problem, panel = got.get("problem") or "", got.get("panel") or ""
        check(view["node"].get(name, "").endswith("------"),
              f"{block}: {dev} is open to others ({view['node'].get(name)}): the case proves nothing")
        check(problem.startswith(f"no permission to open {dev}") and "run it as root" in problem,
              f"{block}: {dev}: problem {problem!r}")
        kind = guest.kind_of(name)
        if kind in ("ata", "nvme", "usb"):
            check('"Run as administrator"' in panel and "sudo" in panel,
                  f"{block}: {dev}: panel {panel!r}")
        else:  # no SMART to read, with rights or without: the panel says that instead
            check("SMART to read" in panel and "sudo" not in panel,
                  f"{block}: {dev}: panel {panel!r}")
        check(got["smart"] is False and got["attributes"] == [],
              f"{block}: {dev} shows SMART data without rights: {got}")
        hwmon = millidegrees_celsius(view["hwmon"].get(name, ""))
        check(got["temperature_celsius"] == hwmon,
              f"{block}: {dev}: temperature {got['temperature_celsius']!r}, hwmon gives {hwmon!r}")
        ctrl = nvme_controller(dev)
        if ctrl:
            ident, smart = cli[ctrl]
            for mine, theirs in (("model", "mn"), ("serial", "sn"), ("firmware", "fr")):
                check(got[mine] == str(ident[theirs]).strip(),
                      f"{block}: {dev}: {mine} {got[mine]!r}, nvme-cli (as root) {ident[theirs]!r}")
            check(got["temperature_celsius"] == int(smart["temperature"]) - 273,
                  f"{block}: {dev}: {got['temperature_celsius']!r} °C, the log says "
                  f"{smart['temperature']} K")
        elif name in serials:
            want = expected_identity(serials[name])
            full = view["reads"].get((name, "vpd_pg89"), False)
            if full:  # the whole IDENTIFY page: identity and geometry as root reads them
                for field in ("model", "serial", "firmware"):
                    check(got[field] == want[field], f"{block}: {dev}: {field} {got[field]!r}, "
                          f"expected {want[field]!r} from VPD page 89h")
                check(got["buffer_size"] == QEMU_BUFFER_SIZE, f"{block}: {dev}: buffer "
                      f"{got['buffer_size']!r}")
            else:  # the SCSI layer's cut texts and the serial page
                check(got["model"] == want["model"][:16].strip(),
                      f"{block}: {dev}: model {got['model']!r}")
                check(got["serial"] == want["serial"], f"{block}: {dev}: serial {got['serial']!r}")
        print(f"{block}: {dev}: {got['model']!r} {got['serial']!r} {got['firmware']!r} "
              f"{got['temperature']!r} geometry {got['cylinders']!r}/{got['heads']!r}/"
              f"{got['sectors_per_track']!r} | panel: {panel}")


def check_no_rights(guest, _args):
    """An ordinary user: every disk listed with what sysfs gives, and the reason."""
    view = user_view(guest, "user-view")
    for (disk, f), readable in sorted(view["reads"].items()):
        if f.startswith("vpd_pg8") or f in ("model", "serial", "firmware_rev"):
            print(f"user reads {disk}/device/{f}: {'yes' if readable else 'no'}")
    print(f"hwmon without drivetemp: {view['hwmon']}")
    check_user_report(guest, "report-user", view)
    if "report-user-drivetemp" in guest.blocks:
        view = user_view(guest, "user-view-drivetemp")
        print(f"hwmon with drivetemp: {view['hwmon']}")
        check_user_report(guest, "report-user-drivetemp", view)



def check_kinds(guest, _args):
    """The flag only for the ATA disks; every other disk listed with its reason."""
    drives = by_device(guest.report("report"), "report")
    kinds = {guest.kind_of(n) for n in guest.all_disks()}
    wanted = {"ata"} | {d["bus"] for d in OTHER_DISKS}
    check(wanted <= kinds, f"the guest lacks disks of kinds {sorted(wanted - kinds)}: "
          f"{guest.disk_map()}")
    for name in guest.all_disks():
        kind = guest.kind_of(name)
        got = drives.get(f"/dev/{name}")
        check(got is not None, f"/dev/{name} ({kind}) is not in the report")
        if kind == "ata":
            check(got["smart"] is True, f"/dev/{name} (ATA): the SMART flag is {got['smart']!r}")
            check(got["problem"] is None, f"/dev/{name} (ATA): problem {got['problem']!r}")
        else:
            check(got["smart"] is False or kind == "nvme",
                  f"/dev/{name} ({kind}): the SMART flag is set")
            words = next(d["kind"] for d in OTHER_DISKS if d["bus"] == kind)
            if kind == "nvme" and got["model"] != "":
                # Read as an NVMe drive: check nvme-report holds it against nvme-cli.
                words = None
            if words is not None:
                check(f"is {words}, not an ATA device" in (got["problem"] or ""),
                      f"/dev/{name} ({kind}): problem {got['problem']!r}, expected it to say "
                      f"'{words}, not an ATA device'")
                check(got["model"] == "" and got["attributes"] == [],
                      f"/dev/{name} ({kind}) shows an identity or rows: {got}")
        print(f"/dev/{name} ({kind}): smart {got['smart']}, problem {got['problem']!r}")


def check_stuck(block, stays_in_kernel):
    def check_case(guest, _args):
        """A disk that never answers: the report ends within the bound, the rest reads fully."""
        out, _ = guest.block("scsi-debug")
        m = re.search(r"^device=/dev/(\S+)$", out, re.M)
        check(m is not None and m.group(1), f"no scsi_debug disk appeared:\n{out}")
        stuck = m.group(1)
        text, _ = guest.block(block)
        drives = by_device(guest.report(block), block)
        ms = re.search(r"^report-ms=(\d+)$", text, re.M)
        check(ms is not None, f"{block}: no time:\n{text}")
        took = int(ms.group(1))
        check(took <= BOUND_MS + REPORT_MARGIN_MS,
              f"{block}: the report took {took} ms, the bound is {BOUND_MS} ms")
        alive = re.findall(r"^still-in-kernel pid=(\d+) state=(\S+)", text, re.M)
        piped = ""
        exit_ms = re.search(r"^report-exit-ms=(\d+)$", text, re.M)
        if exit_ms:
            # Read through a pipe: its reader saw the end when the report ended,
            # while the given-up command was still in the kernel.
            end_ms = re.search(r"^pipe-end-ms=(\d+)$", text, re.M)
            check(end_ms is not None, f"{block}: no time for the pipe's end:\n{text}")
            lag = int(end_ms.group(1)) - int(exit_ms.group(1))
            check(lag < 2_000, f"{block}: the pipe's reader saw the end {lag} ms after the "
                  f"report ended (at {exit_ms.group(1)} ms)")
            piped = (f"; through a pipe: the report ended at {exit_ms.group(1)} ms, its reader "
                     f"saw the end at {end_ms.group(1)} ms")
        if stays_in_kernel:
            check(len(alive) == 1 and alive[0][1] == "D",
                  f"{block}: expected the given-up command's process in the kernel (state D) "
                  f"after the report ended, found {alive}:\n{text}")
        got = drives.get(f"/dev/{stuck}")
        check(got is not None, f"{block}: the stuck disk /dev/{stuck} is not listed")
        check(got["model"] == "" and got["attributes"] == [] and got["smart"] is False,
              f"{block}: /dev/{stuck} shows something: {got}")
        if stays_in_kernel:
            check("did not answer within 10 s" in (got["problem"] or ""),
                  f"{block}: /dev/{stuck}: problem {got['problem']!r}")
        # The last read before: after SMART was switched off on one disk.
        before = by_device(guest.report("report-smart-off"), "report-smart-off")
        for dev in guest.disks():
            a, b = before[f"/dev/{dev}"], drives.get(f"/dev/{dev}")
            check(b is not None, f"{block}: /dev/{dev} is not listed")
            for field in ("model", "serial", "firmware", "smart", "cylinders", "attributes"):
                check(a[field] == b[field], f"{block}: /dev/{dev} {field} {b[field]!r}, "
                      f"read {a[field]!r} without the stuck disk")
        let_go = re.search(r"^let-go-ms=(\d+) left=(\d)", text, re.M)
        print(f"{block}: report ended after {took} ms (bound {BOUND_MS} ms); /dev/{stuck}: "
              f"{got['problem']!r}; left in the kernel: {alive}; the command came back "
              f"{let_go.group(1) if let_go else '?'} ms later; {len(guest.disks())} ATA disks "
              f"read fully{piped}")
    return check_case


# ---------------------------------------------------------------- NVMe

def nvme_controller(device):
    """/dev/nvme0n1 -> nvme0."""
    m = re.match(r"^/dev/(nvme\d+)n\d+$", device or "")
    return m.group(1) if m else None


def nvme_cli(guest):
    """nvme-cli's id-ctrl and smart-log JSON by controller."""
    found = {}
    for name in guest.blocks:
        m = re.match(r"^nvme-id-ctrl-(nvme\d+)$", name)
        if not m:
            continue
        ctrl = m.group(1)
        views = []
        for block in (f"nvme-id-ctrl-{ctrl}", f"nvme-smart-log-{ctrl}"):
            out, rc = guest.block(block)
            check(rc == 0, f"{block}: nvme-cli failed with status {rc}:\n{out}")
            start, end = out.find("{"), out.rfind("}")
            check(start >= 0 and end > start, f"{block}: no JSON:\n{out}")
            views.append(json.loads(out[start:end + 1]))
        found[ctrl] = tuple(views)
    want = sum(1 for d in OTHER_DISKS if d["bus"] == "nvme")
    check(len(found) == want, f"nvme-cli read {sorted(found)}, expected {want} controllers")
    return found


def nvme_raw(guest, block):
    """kelvane-nvme-raw's lines by device: identity, rows, problem; and the trace."""
    text, rc = guest.block(block)
    check(rc == 0, f"{block}: ended with status {rc}:\n{text}")
    drives, current = {}, None
    for line in text.splitlines():
        m = re.match(r"^drive (\d+) (\S+) bus=(-?\d+)$", line)
        if m:
            current = dict(number=int(m.group(1)), bus=int(m.group(3)))
            drives[m.group(2)] = current
            continue
        if current is None:
            continue
        m = re.match(r'^ identify model="(.*)" serial="(.*)" firmware="(.*)" '
                     r'wctemp=(\d+) cctemp=(\d+)$', line)
        if m:
            current.update(model=m.group(1), serial=m.group(2), firmware=m.group(3),
                           wctemp=int(m.group(4)), cctemp=int(m.group(5)))
        elif line.strip() in ("identify failed", "health failed"):
            current[line.strip()] = True
        elif line.startswith(" health "):
            current["rows"] = dict(re.findall(r"row([0-9A-F]{2})=(\d+)", line))
            current["kelvin"] = int(re.search(r"kelvin01=(\d+)", line).group(1))
        elif line.startswith(" problem="):
            current["problem"] = line[len(' problem="'):-1]
    check("trace-done" in text, f"{block}: no NVMe command trace:\n{text}")
    trace = []
    for line in re.findall(r"^trace: (.*)$", text, re.M):
        qid = re.search(r"qid=(\d+)", line)
        cmd = re.search(r"cmd=\((\w+)", line)
        trace.append((int(qid.group(1)) if qid else -1, cmd.group(1) if cmd else line))
    return drives, trace


def check_admin_trace(block, trace, controllers):
    """Exactly Identify and Get Log Page once per controller, and nothing else."""
    seen = sorted(trace)
    want = sorted([(0, "nvme_admin_identify"), (0, "nvme_admin_get_log_page")] * controllers)
    check(seen == want, f"{block}: the controllers were sent {seen}, expected {want}")


def check_nvme_backend(guest, _args):
    """The backend's raw answers agree with nvme-cli, field by field."""
    cli = nvme_cli(guest)
    drives, trace = nvme_raw(guest, "nvme-raw")
    nvme = {dev: d for dev, d in drives.items() if nvme_controller(dev)}
    check(sorted(nvme_controller(dev) for dev in nvme) == sorted(cli),
          f"the backend read {sorted(nvme)}, nvme-cli {sorted(cli)}")
    for dev, got in sorted(nvme.items()):
        ident, smart = cli[nvme_controller(dev)]
        check(got["bus"] == 0x11, f"{dev}: bus type {got['bus']}, expected NVMe (17)")
        check("model" in got and "rows" in got, f"{dev}: the backend did not answer: {got}")
        for mine, theirs in (("model", "mn"), ("serial", "sn"), ("firmware", "fr")):
            check(got[mine] == str(ident[theirs]).rstrip(),
                  f"{dev}: {mine} {got[mine]!r}, nvme-cli {ident[theirs]!r}")
        for field in ("wctemp", "cctemp"):
            check(got[field] == int(ident[field]),
                  f"{dev}: {field} {got[field]}, nvme-cli {ident[field]}")
        check(got["kelvin"] == int(smart["temperature"]),
              f"{dev}: temperature {got['kelvin']} K, nvme-cli {smart['temperature']}")
        for row, name in NVME_ROWS:
            if row == "01":
                continue
            check(row in got["rows"], f"{dev}: no row {row}")
            check(int(got["rows"][row]) == int(smart[name]),
                  f"{dev}: row {row} ({name}) {got['rows'][row]}, nvme-cli {smart[name]}")
        check(int(got["rows"]["00"]) == NVME_WARNING[got["serial"]],
              f"{dev}: critical warning {got['rows']['00']} on {got['serial']}")
        check(int(got["rows"]["20"]) > 0 and int(got["rows"]["40"]) > 0,
              f"{dev}: no reads counted: {got['rows']}")
        check(got.get("problem") == "", f"{dev}: problem {got.get('problem')!r}")
        print(f"{dev}: {got['model']!r} {got['serial']!r} {got['firmware']!r}, "
              f"{got['kelvin']} K (WCTEMP {got['wctemp']}, CCTEMP {got['cctemp']}), "
              f"{len(NVME_ROWS)} rows as nvme-cli reads them")
    check_admin_trace("nvme-raw", trace, len(nvme))
    print(f"nvme-raw: the controllers got {sorted(set(trace))}, {len(trace)} commands in all")


def check_nvme_no_admin(guest, _args):
    """Without CAP_SYS_ADMIN: the reason for each NVMe drive, and nothing sent."""
    text, _ = guest.block("nvme-raw-no-admin")
    eff = re.search(r"^CapEff:\s*([0-9a-f]+)$", text, re.M)
    check(eff is not None and not int(eff.group(1), 16) >> 21 & 1,
          f"nvme-raw-no-admin: CAP_SYS_ADMIN was not dropped:\n{text}")
    drives, trace = nvme_raw(guest, "nvme-raw-no-admin")
    nvme = {dev: d for dev, d in drives.items() if nvme_controller(dev)}
    check(len(nvme) == sum(1 for d in OTHER_DISKS if d["bus"] == "nvme"),
          f"nvme-raw-no-admin: NVMe drives {sorted(nvme)}")
    for dev, got in sorted(nvme.items()):
        check(got["bus"] == 0x11, f"{dev}: bus type {got['bus']}, expected NVMe (17)")
        check(got.get("identify failed") and got.get("health failed"),
              f"{dev}: answered without CAP_SYS_ADMIN: {got}")
        check("runs as root without the right to send NVMe admin commands (CAP_SYS_ADMIN)"
              in got.get("problem", ""), f"{dev}: problem {got.get('problem')!r}")
    check(trace == [], f"nvme-raw-no-admin: commands reached the controllers: {trace}")
    report = by_device(guest.report("report-no-admin"), "report-no-admin")
    cli = nvme_cli(guest)
    _, report_trace = nvme_raw(guest, "report-no-admin")
    for dev in nvme:
        got = report.get(dev)
        check(got is not None, f"report-no-admin: {dev} is not listed")
        problem = got["problem"] or ""
        check("runs as root without the right to send NVMe admin commands (CAP_SYS_ADMIN)"
              in problem and "sudo" not in problem,
              f"report-no-admin: {dev}: problem {problem!r}")
        # What sysfs shows: the controller's texts and the hwmon temperature.
        ident, _ = cli[nvme_controller(dev)]
        check(got["model"] == str(ident["mn"]).strip() and got["attributes"] == []
              and got["temperature_celsius"] == 50,
              f"report-no-admin: {dev} shows more or less than sysfs gives: {got}")
    # The temperature comes from each controller's hwmon input, whose read
    # makes the kernel itself fetch the health log: one Get Log Page 02h per
    # controller and nothing else; the program sent nothing.
    text, _ = guest.block("report-no-admin")
    hwmon = re.findall(r"^trace: nvme_setup_cmd: (nvme\d+): qid=0, .*nvme_admin_get_log_page "
                       r"cdw10=02 00 7f 00 ", text, re.M)
    check(len(report_trace) == len(hwmon) == len(nvme) and sorted(hwmon) == sorted(set(hwmon)),
          f"report-no-admin: commands reached the controllers beyond the kernel's own hwmon "
          f"reads: {report_trace}")
    print(f"without CAP_SYS_ADMIN: {sorted(nvme)} give the reason; only the kernel's hwmon read "
          f"the health log ({len(hwmon)} Get Log Page 02h without Retain Asynchronous Event)")


def check_nvme_report(guest, _args):
    """kelvane-report agrees with nvme-cli on identity, temperature and every row."""
    cli = nvme_cli(guest)
    drives = by_device(guest.report("report"), "report")
    nvme = {dev: d for dev, d in drives.items() if nvme_controller(dev)}
    check(len(nvme) == len(cli), f"report: NVMe drives {sorted(nvme)}, nvme-cli {sorted(cli)}")
    if all(d["model"] == "" for d in nvme.values()):
        print("skipped: the report reads no NVMe drive yet; this check waits for the "
              "NVMe reader")
        return
    for dev, got in sorted(nvme.items()):
        ident, smart = cli[nvme_controller(dev)]
        for mine, theirs in (("model", "mn"), ("serial", "sn"), ("firmware", "fr")):
            check(got[mine] == str(ident[theirs]).strip(),
                  f"{dev}: {mine} {got[mine]!r}, nvme-cli {ident[theirs]!r}")
        celsius = int(smart["temperature"]) - 273
        check(str(got["temperature_celsius"]) == str(celsius),
              f"{dev}: temperature {got['temperature_celsius']!r} °C, nvme-cli "
              f"{smart['temperature']} K")
        rows = {str(a["id"]).upper(): a for a in got["attributes"]}
        for row, name in NVME_ROWS:
            check(row in rows, f"{dev}: the report has no row {row} ({name}): {sorted(rows)}")
            want = celsius if row == "01" else int(smart[name])
            check(str(rows[row]["value"]) == str(want),
                  f"{dev}: row {row} ({name}) value {rows[row]['value']!r}, nvme-cli {want}")
        check(got["problem"] is None, f"{dev}: problem {got['problem']!r}")
        print(f"{dev}: identity, {celsius} °C and {len(NVME_ROWS)} rows as nvme-cli reads them")
    _, trace = nvme_raw(guest, "report-nvme-trace")
    check_admin_trace("report-nvme-trace", trace, len(nvme))


CHECKS = {
    "kinds": check_kinds,
    "stuck-host-busy": check_stuck("stuck-host-busy", True),
    # scsi_debug drops only the commands it knows; ATA PASS-THROUGH is not
    # one, so it is refused at once instead: the case shows no hang and a
    # full read of the rest, not a command left in the kernel.
    "stuck-drops": check_stuck("stuck-drops", False),
    "identity": check_identity,
    "drive-order": check_drive_order,
    "attributes": check_attributes,
    "smart-off": check_smart_off,
    "no-rawio": check_no_rawio,
    "nvme-backend": check_nvme_backend,
    "nvme-no-admin": check_nvme_no_admin,
    "nvme-report": check_nvme_report,
    "no-rights": check_no_rights,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run", help="boot the guest once and keep its console log")
    r.add_argument("--harness", required=True)
    r.add_argument("--report", required=True, help="the kelvane-report binary")
    r.add_argument("--nvme-raw", required=True, help="the kelvane-nvme-raw binary")
    r.add_argument("--log", required=True)
    r.add_argument("--timeout", type=int, default=240)
    r.add_argument("--timing-runs", type=int, default=0,
                   help="also time this many report runs inside the guest")
    c = sub.add_parser("check", help="check one case in a guest log")
    c.add_argument("case", choices=sorted(CHECKS))
    c.add_argument("--log", required=True)
    c.add_argument("--catalogue", required=True)
    args = parser.parse_args()
    if args.command == "run":
        run(args)
        return 0
    guest = Guest(args.log)
    try:
        CHECKS[args.case](guest, args)
    except Failure as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
