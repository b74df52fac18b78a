#!/usr/bin/env python3
"""A privileged kelvane loads no one else's code, and says when there is no display.

Usage: check_privileged_start.py KELVANE PROBE_PLUGIN

Runs copies of KELVANE in a root-owned scratch folder: as an ordinary user
(a real unprivileged uid through setpriv), as root, as root with the
environment pkexec hands over, and under real secure execution (a copy with
the file capability cap_sys_rawio, run by the ordinary user). Each start is
offered PROBE_PLUGIN, a Qt platform plugin that records who loaded it,
through Qt's command-line options and through the QT_* variables. The
ordinary user's starts must load it (so the probe is shown able to load);
no privileged start may. It needs root (setpriv, setcap) and exits 77, which
CTest counts as skipped, without it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

USER = 65534  # an unprivileged uid (and gid)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def main():
    kelvane, probe = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("setcap"):
        print("skipped: needs root, setpriv and setcap")
        return 77
    # In /tmp, not a private TMPDIR: the unprivileged uid must reach it.
    work = tempfile.mkdtemp(prefix="kelvane-privileged-", dir="/tmp")
    try:
        return run_cases(work, kelvane, probe)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_cases(work, kelvane, probe):
    os.chmod(work, 0o755)
    plain = os.path.join(work, "bin", "kelvane")
    capable = os.path.join(work, "bin-cap", "kelvane")
    for copy in (plain, capable):
        os.makedirs(os.path.dirname(copy), mode=0o755)
        shutil.copy(kelvane, copy)
        os.chmod(copy, 0o755)
    setcap = subprocess.run(["setcap", "cap_sys_rawio+ep", capable], capture_output=True, text=True)
    if setcap.returncode != 0:
        print("skipped: setcap failed here: " + setcap.stderr.strip())
        return 77
    # The kernel marks the capable copy for secure execution only where file
    # capabilities count (not on a nosuid mount); the dynamic loader shows
    # the auxiliary vector on LD_SHOW_AUXV only when it is not so marked.
    # (set by env, so that it reaches only the last exec, not setpriv's).
    shown = subprocess.run(["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups",
                            "env", "LD_SHOW_AUXV=1", capable], env={"PATH": "/usr/bin:/bin"},
                           capture_output=True, text=True, timeout=60).stdout
    if "AT_SECURE:" in shown:
        print("skipped: the copy with a file capability does not run under secure execution "
              "here (a nosuid mount?)")
        return 77
    plugins = os.path.join(work, "plugins")
    platforms = os.path.join(plugins, "platforms")
    os.makedirs(platforms)
    os.chmod(plugins, 0o755)
    os.chmod(platforms, 0o777)  # the probe writes its record beside itself
    plugin = os.path.join(platforms, "libkelvaneprobe.so")
    shutil.copy(probe, plugin)
    os.chmod(plugin, 0o755)
    record = plugin + ".loaded"
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    os.makedirs(home, mode=0o777)
    os.chmod(home, 0o777)
    os.makedirs(runtime, mode=0o700)
    os.chown(runtime, USER, USER)

    base_env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
                "XDG_RUNTIME_DIR": runtime}
    # What pkexec hands the program: its own few variables, the user's QT_*,
    # LD_* and XDG_* stripped, the arguments passed through.
    pkexec_env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "USER": "root",
                  "LOGNAME": "root", "SHELL": "/bin/bash", "TERM": "xterm",
                  "PKEXEC_UID": str(USER)}
    as_user = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups"]
    probe_key = "kelvaneprobe"
    routes = {
        "options": (["-platformpluginpath", platforms, "-platform", probe_key], {}),
        "QT_QPA_PLATFORM_PLUGIN_PATH": ([], {"QT_QPA_PLATFORM_PLUGIN_PATH": platforms,
                                             "QT_QPA_PLATFORM": probe_key}),
        "QT_PLUGIN_PATH": ([], {"QT_PLUGIN_PATH": plugins, "QT_QPA_PLATFORM": probe_key}),
    }
    # (start, command prefix, environment, routes, privileged reason or None)
    starts = [
        ("ordinary user", as_user + [plain], base_env, list(routes), None),
        ("root", [plain], base_env, list(routes), "running as root"),
        ("pkexec-like", [plain], pkexec_env, ["options"], "running as root"),
        ("secure execution", as_user + [capable], base_env, list(routes),
         "running with raised rights"),
    ]
    for start, command, env, route_names, reason in starts:
        for route in route_names:
            args, extra = routes[route]
            if os.path.exists(record):
                os.remove(record)
            run = subprocess.run(command + args, env={**env, **extra}, capture_output=True,
                                 text=True, timeout=60)
            loaded = open(record).read().strip() if os.path.exists(record) else ""
            what = f"{start}, plugin offered through {route}"
            said = run.stderr.strip().replace("\n", " | ")
            if reason is None:
                if loaded != f"uid={USER} euid={USER} secure=0":
                    fail(f"{what}: the probe did not load as uid {USER} (record {loaded!r}, "
                         f"exit {run.returncode}: {said})")
                else:
                    print(f"ok: {what}: Qt's plugin route works for an ordinary user ({loaded})")
                continue
            if loaded:
                fail(f"{what}: the probe plugin was loaded ({loaded})")
            elif route == "options" and (run.returncode != 2 or reason not in run.stderr or
                                         "takes no options" not in run.stderr):
                fail(f"{what}: expected exit 2 refusing the options ({reason}), got exit "
                     f"{run.returncode}: {said}")
            elif route != "options" and (run.returncode != 1 or "no display" not in run.stderr):
                fail(f"{what}: expected the variables cleared, then exit 1 for no display, "
                     f"got exit {run.returncode}: {said}")
            else:
                print(f"ok: {what}: not loaded, exit {run.returncode}")

    # No display: a clear word and a pointer to kelvane-report, exit 1, not Qt's abort.
    displays = [("no display variable", {}, "there is no display"),
                ("an unreachable display", {"DISPLAY": ":65431"}, "no display could be reached")]
    for start, command in (("ordinary user", as_user + [plain]), ("root", [plain])):
        for what, extra, words in displays:
            run = subprocess.run(command, env={**base_env, **extra}, capture_output=True,
                                 text=True, timeout=60)
            said = run.stderr.strip().replace("\n", " | ")
            if (run.returncode != 1 or words not in run.stderr or "kelvane-report" not in run.stderr
                    or "Reinstalling" in run.stderr):
                fail(f"{start}, {what}: expected exit 1 saying {words!r} and naming "
                     f"kelvane-report, got exit {run.returncode}: {said}")
            else:
                print(f"ok: {start}, {what}: exit 1: {said}")

    check_session_bus(work, plain)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


def check_session_bus(work, kelvane):
    """As root with no session bus, the D-Bus library Qt loads autolaunches
    one through /usr/bin/dbus-launch. In a mount namespace whose /usr/bin
    holds a dbus-launch that records its call, kelvane runs as root, with
    pkexec's environment, on an Xvfb display until its window is up: the
    record must stay empty."""
    tools = ("Xvfb", "unshare", "xwininfo", "dash")
    if not all(shutil.which(t) for t in tools):
        print("skipped: the session bus check needs " + ", ".join(tools))
        return
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skipped: the session bus check needs a mount namespace (unshare -m)")
        return
    fake = os.path.join(work, "fake-usr-bin")
    os.makedirs(fake)
    shutil.copy(shutil.which("dash"), os.path.join(fake, "dash"))
    launched = os.path.join(work, "dbus-launch.called")
    with open(os.path.join(fake, "dbus-launch"), "w") as f:
        f.write(f'#!/usr/bin/dash\necho "dbus-launch $*" >> {launched}\nexit 1\n')
    os.chmod(os.path.join(fake, "dbus-launch"), 0o755)

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    window = None
    try:
        with os.fdopen(read_end) as r:
            display = ":" + r.readline().strip()
        env = {"DISPLAY": display, "HOME": "/root", "USER": "root", "LOGNAME": "root",
               "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID": str(USER)}
        script = f"mount --make-rprivate / && mount --bind {fake} /usr/bin && exec {kelvane}"
        window = subprocess.Popen(["unshare", "-m", "sh", "-c", script], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  start_new_session=True)
        # Until the window is mapped (Qt has set up its theme and the tray
        # entry by then), or kelvane has ended.
        shown = False
        for _ in range(600):
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": display},
                                  capture_output=True, text=True).stdout
            if '"Kelvane' in tree:
                shown = True
                break
            if window.poll() is not None:
                break
            subprocess.run(["sleep", "0.1"])
        called = open(launched).read().strip() if os.path.exists(launched) else ""
        if not shown:
            fail(f"root on {display}: the window never showed (exit {window.poll()})")
        elif called:
            fail(f"root with no session bus: a bus daemon was launched: {called}")
        else:
            print(f"ok: root with no session bus: the window showed, dbus-launch was not run")
    finally:
        if window is not None and window.poll() is None:
            os.killpg(window.pid, 15)
            window.wait(timeout=30)
        xvfb.terminate()
        xvfb.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
