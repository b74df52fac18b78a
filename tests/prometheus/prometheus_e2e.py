#!/usr/bin/env python3
"""kelvane-report's metrics through the real node_exporter and Prometheus.

Usage: prometheus_e2e.py REPORT FIXTURE...   (fixtures of drives that list)

The report writes the fixture drives into a textfile folder; Debian's
prometheus-node-exporter serves the folder and prometheus scrapes it every
second, both started here on 127.0.0.1 with free ports. The test then asks
Prometheus's HTTP API, for each drive (by its drive label, backslashes and
all), for its temperature and the first attribute of its fixture, compares
them with the fixtures, and checks node_textfile_scrape_error is 0. Both
servers are ended by their process ids on every exit (and die with this
script if it is killed); every wait is bounded.
"""
import ctypes
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

WAIT_SECONDS = 60
PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def first_attribute(fixture):
    """(id, value) of the fixture's first attribute line, or None."""
    with open(fixture, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("attribute:"):
                fields = dict(p.split("=", 1) for p in line.split()[1:] if "=" in p)
                return int(fields["id"]), int(fields["value"])
    return None


def promql_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report, fixtures = argv[0], argv[1:]
    failures = []
    servers = []

    def stop(*_):
        for p in servers:
            if p.poll() is None:
                p.terminate()
        for p in servers:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        servers.clear()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))
    with tempfile.TemporaryDirectory(prefix="kelvane-prometheus-") as scratch:
        try:
            textfiles = os.path.join(scratch, "textfile")
            os.mkdir(textfiles)
            r = subprocess.run([report, "--prometheus", os.path.join(textfiles, "kelvane.prom"),
                                "--fixtures", *fixtures], capture_output=True, timeout=60)
            if r.returncode != 0:
                print(f"FAIL: the report: {r.returncode} {r.stderr!r}", file=sys.stderr)
                return 1
            found = json.loads(subprocess.run([report, "--json", "--fixtures", *fixtures],
                                              capture_output=True, check=True,
                                              timeout=60).stdout)["drives"]

            exporter_port, prometheus_port = free_port(), free_port()
            config = os.path.join(scratch, "prometheus.yml")
            with open(config, "w") as f:
                f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                        "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                        f"      - targets: ['127.0.0.1:{exporter_port}']\n")
            logs = open(os.path.join(scratch, "servers.log"), "wb")
            start = time.monotonic()
            servers.append(subprocess.Popen(
                ["prometheus-node-exporter", "--collector.disable-defaults",
                 "--collector.textfile", f"--collector.textfile.directory={textfiles}",
                 f"--web.listen-address=127.0.0.1:{exporter_port}"],
                stdout=logs, stderr=subprocess.STDOUT, preexec_fn=die_with_parent))
            servers.append(subprocess.Popen(
                ["prometheus", f"--config.file={config}",
                 f"--storage.tsdb.path={os.path.join(scratch, 'data')}",
                 f"--web.listen-address=127.0.0.1:{prometheus_port}"],
                stdout=logs, stderr=subprocess.STDOUT, preexec_fn=die_with_parent))

            def query(promql):
                url = (f"http://127.0.0.1:{prometheus_port}/api/v1/query?" +
                       urllib.parse.urlencode({"query": promql}))
                with urllib.request.urlopen(url, timeout=5) as answer:
                    body = json.load(answer)
                return [(s["metric"], s["value"][1]) for s in body["data"]["result"]]

            first = None
            while time.monotonic() - start < WAIT_SECONDS:
                for p in servers:
                    if p.poll() is not None:
                        raise RuntimeError(f"{p.args[0]} ended with {p.returncode}")
                try:
                    if query("node_textfile_scrape_error"):
                        first = time.monotonic() - start
                        break
                except OSError:
                    pass
                time.sleep(0.2)
            if first is None:
                raise RuntimeError(f"no answer from Prometheus within {WAIT_SECONDS} s")
            print(f"first answer {first:.1f} s after starting both servers")

            got = query("kelvane_report_drives")
            if [v for _, v in got] != [str(len(found))]:
                failures.append(f"kelvane_report_drives: {got}, listed {len(found)}")
            got = query('node_textfile_scrape_error{job="node"}')
            if [v for _, v in got] != ["0"]:
                failures.append(f"node_textfile_scrape_error: {got}")
            for drive in found:
                # Drive number N answers from the N+1-th fixture.
                fixture = fixtures[int(re.search(r"(\d+)$", drive["path"]).group(1))]
                label = promql_string(drive["path"])
                got = query(f"kelvane_drive_temperature_celsius{{drive={label}}}")
                want = [] if drive["temperature_celsius"] is None else [
                    str(drive["temperature_celsius"])]
                if [v for _, v in got] != want:
                    failures.append(f"{fixture}: temperature {got}, expected {want}")
                attribute = first_attribute(fixture)
                if attribute is None or not drive["attributes"]:
                    # No table read (its SMART pages failed): no attribute series.
                    got = query(f"kelvane_ata_attribute_value{{drive={label}}}")
                    if got:
                        failures.append(f"{fixture}: attributes of a drive without a table: {got}")
                    continue
                number, value = attribute
                got = query(f'kelvane_ata_attribute_value{{drive={label},id="{number}"}}')
                if [v for _, v in got] != [str(value)]:
                    failures.append(f"{fixture}: attribute {number}: {got}, expected {value}")
                elif got[0][0].get("device") != drive["device"]:
                    failures.append(f"{fixture}: device label {got[0][0]}")
                else:
                    print(f"{drive['path']}: {want or 'no'} °C, attribute {number} = {value}")
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            failures.append(str(e))
        finally:
            stop()
        if failures:
            with open(os.path.join(scratch, "servers.log"), "rb") as f:
                sys.stderr.write(f.read()[-3000:].decode(errors="replace"))
    for message in failures:
        print("FAIL: " + message, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
