# Runs inside the guest (sourced by run-guest's /init, as root): reads the
# emulated drives with kelvane-report and with the guest's own smartctl, in
# these steps, each printed as one kv_block:
#   smartctl-sdX         smartctl -i -A for every disk, before anything else
#   report               kelvane-report --json as root with all capabilities
#   report-no-rawio      the same without CAP_SYS_RAWIO (dropped with capsh)
#   timing-*             the time of KV_TIMING_RUNS runs of a few commands
#   nvme-id-ctrl-nvmeN, nvme-smart-log-nvmeN
#                        nvme-cli's JSON for each NVMe controller, after some
#                        reads from its namespace so that the counters move
#   nvme-raw             kelvane-nvme-raw: what the backend answers for each
#                        NVMe drive, with the kernel's trace of every NVMe
#                        command set up meanwhile ("trace: ..." lines)
#   nvme-raw-no-admin    the same without CAP_SYS_ADMIN
#   report-nvme-trace    kelvane-report --json as root, output dropped, traced
#   report-no-admin      kelvane-report --json without CAP_SYS_ADMIN, traced
#   user-view            what an ordinary user may read of each disk: its node's
#                        mode, the sysfs identity and VPD files, its hwmon inputs
#   report-user          kelvane-report --json as uid 1000 with no capabilities
#                        and no access to the device nodes
#   user-view-drivetemp, report-user-drivetemp
#                        the same once the drivetemp module is loaded
#   smart-off            smartctl -s off on the disk whose serial is KV_SMART_OFF_SERIAL
#   smartctl-after-off   smartctl -i -A on that disk: the SMART read is refused
#   report-smart-off     kelvane-report --json again
#   stuck-host-busy      with a scsi_debug disk whose host never takes a
#                        command: the report read through a pipe, when the
#                        report ended and when the pipe's reader saw its end,
#                        and the processes of kelvane-report still alive then
#   stuck-drops          the same with a scsi_debug disk that drops every command
# Every report runs under a timeout, so a read that hangs shows as rc=143.

kv_report() {
  timeout "${KV_REPORT_TIMEOUT:-60}" kelvane-report --json
}

# A monotonic clock in nanoseconds: busybox's date has no %N.
kv_now() {
  if [ -r /proc/timer_list ]; then
    sed -n 's/^now at \([0-9]*\) nsecs$/\1/p' /proc/timer_list | head -n 1
  else
    awk '{ printf "%d\n", $1 * 1000000000 }' /proc/uptime
  fi
}

# kv_time NAME COMMAND...: runs COMMAND KV_TIMING_RUNS times, output dropped.
kv_time() {
  kv_tname=$1; shift
  kv_runs=${KV_TIMING_RUNS:-10}
  kv_t0=$(kv_now)
  kv_i=0
  kv_failed=0
  while [ $kv_i -lt "$kv_runs" ]; do
    "$@" >/dev/null 2>&1 || kv_failed=$((kv_failed + 1))
    kv_i=$((kv_i + 1))
  done
  kv_t1=$(kv_now)
  echo "==KV-TIMING $kv_tname runs=$kv_runs failed=$kv_failed ns=$((kv_t1 - kv_t0))=="
}

# Every whole disk: its name, where its device link leads and its SCSI vendor.
kv_disk_map() {
  for b in /sys/block/*; do
    [ -e "$b/device" ] || continue
    echo "${b##*/} $(readlink -f "$b/device") $(cat "$b/device/vendor" 2>/dev/null | tr -d ' ')"
  done
}
kv_block disk-map kv_disk_map

# Some reads from every NVMe namespace before anything else, so that its
# data-units-read and host-read-commands counters are not zero.
kv_nvme_ctrls=$(ls /sys/class/nvme 2>/dev/null)
for b in /sys/block/nvme*; do
  [ -e "$b" ] && dd if="/dev/${b##*/}" of=/dev/null bs=64k count=32 2>/dev/null
done

# The ATA disks (behind libata) are the ones smartctl reads as well.
kv_disks=$(for b in /sys/block/sd*; do
  readlink -f "$b/device" | grep -q '/ata[0-9]*/' && echo "${b##*/}"
done)
for d in $kv_disks; do
  kv_block "smartctl-$d" smartctl -i -A "/dev/$d"
done

kv_block report kv_report

kv_no_rawio() {
  capsh --drop=cap_sys_rawio --shell=/bin/sh -- -c \
    'grep -E "^Cap(Eff|Bnd):" /proc/self/status; exec timeout "${KV_REPORT_TIMEOUT:-60}" kelvane-report --json'
}
kv_block report-no-rawio kv_no_rawio

# The kernel's trace of every NVMe command it sets up, admin ones included
# (qid=0): what reached the controllers while a command ran.
kv_trace=/sys/kernel/tracing
kv_trace_on() {
  [ -e $kv_trace/events/nvme ] || mount -t tracefs nodev $kv_trace 2>/dev/null
  echo > $kv_trace/trace
  echo 1 > $kv_trace/events/nvme/nvme_setup_cmd/enable
}
kv_trace_off() {
  echo 0 > $kv_trace/events/nvme/nvme_setup_cmd/enable
  grep -o 'nvme_setup_cmd: .*' $kv_trace/trace | sed 's/^/trace: /'
  echo "trace-done"
}
kv_traced() {
  kv_trace_on
  "$@"
  kv_rc=$?
  kv_trace_off
  return $kv_rc
}
kv_no_admin() {
  capsh --drop=cap_sys_admin --shell=/bin/sh -- -c \
    "grep -E '^Cap(Eff|Bnd):' /proc/self/status; exec timeout ${KV_REPORT_TIMEOUT:-60} $*"
}
kv_report_quiet() { kv_report > /dev/null; }
if [ -n "$kv_nvme_ctrls" ]; then
  for c in $kv_nvme_ctrls; do
    kv_block "nvme-id-ctrl-$c" nvme id-ctrl "/dev/$c" -o json
    kv_block "nvme-smart-log-$c" nvme smart-log "/dev/$c" -o json
  done
  kv_block nvme-raw kv_traced kelvane-nvme-raw
  kv_block nvme-raw-no-admin kv_traced kv_no_admin kelvane-nvme-raw
  kv_block report-nvme-trace kv_traced kv_report_quiet
  kv_block report-no-admin kv_traced kv_no_admin kelvane-report --json
fi

# An ordinary user: uid 1000, no capabilities (a change of user from root
# clears them), outside every group that owns a device node.
kv_as_user() {
  capsh --gid=1000 --groups=1000 --uid=1000 --shell=/bin/sh -- -c \
    "id; grep -E '^Cap(Eff|Bnd):' /proc/self/status; exec timeout ${KV_REPORT_TIMEOUT:-60} $*"
}
kv_user_view() {
  for b in /sys/block/*; do
    [ -e "$b/device" ] || continue
    kv_n=${b##*/}
    echo "disk $kv_n node $(ls -l "/dev/$kv_n" | cut -c1-10)"
    for f in model rev serial firmware_rev vpd_pg80 vpd_pg89; do
      [ -e "$b/device/$f" ] || continue
      kv_can=no
      capsh --uid=1000 --shell=/bin/sh -- -c "cat '$b/device/$f' > /dev/null 2>&1" && kv_can=yes
      echo "file $kv_n $f $(ls -l "$b/device/$f" | cut -c1-10) user-reads=$kv_can"
    done
    for t in "$b"/device/hwmon*/temp1_input "$b"/device/hwmon/hwmon*/temp1_input; do
      [ -e "$t" ] && echo "hwmon $kv_n ${t#$b/device/} $(cat "$t" 2>&1)"
    done
  done
}
kv_block user-view kv_user_view
kv_block report-user kv_as_user kelvane-report --json
if [ -n "$KV_DRIVETEMP" ]; then
  kv_drivetemp() { kv_load_module drivetemp && grep '^drivetemp ' /proc/modules; }
  kv_block load-drivetemp kv_drivetemp
  sleep 1
  kv_block user-view-drivetemp kv_user_view
  kv_block report-user-drivetemp kv_as_user kelvane-report --json
fi

if [ -n "$KV_TIMING_RUNS" ]; then
  kv_first=$(echo $kv_disks | cut -d' ' -f1)
  kv_time report kv_report
  # The same wrapper twice, once without CAP_SYS_RAWIO, where the kernel
  # refuses every ATA command at once: the difference is the commands' cost.
  # The two alternate, so that a change in the host's load hits both alike.
  kv_with=0 kv_without=0 kv_i=0
  while [ $kv_i -lt "$KV_TIMING_RUNS" ]; do
    kv_t0=$(kv_now)
    capsh --drop=cap_wake_alarm --shell=/bin/sh -- -c 'exec kelvane-report --json' >/dev/null 2>&1
    kv_t1=$(kv_now)
    capsh --drop=cap_sys_rawio --shell=/bin/sh -- -c 'exec kelvane-report --json' >/dev/null 2>&1
    kv_t2=$(kv_now)
    kv_with=$((kv_with + kv_t1 - kv_t0))
    kv_without=$((kv_without + kv_t2 - kv_t1))
    kv_i=$((kv_i + 1))
  done
  echo "==KV-TIMING report-wrapped runs=$KV_TIMING_RUNS failed=0 ns=$kv_with=="
  echo "==KV-TIMING report-wrapped-no-rawio runs=$KV_TIMING_RUNS failed=0 ns=$kv_without=="
  kv_time smartctl-i-A-one-disk smartctl -i -A "/dev/$kv_first"
  if [ -n "$kv_nvme_ctrls" ]; then
    # One NVMe drive: the backend's open, descriptor, Identify and health log
    # against nvme-cli's two commands. The drive's number: the SCSI disks
    # come first, then nvme0n1.
    kv_nvme_number=$(ls -d /sys/block/sd* 2>/dev/null | wc -l)
    kv_time nvme-one-drive-backend kelvane-nvme-raw "$kv_nvme_number"
    kv_time nvme-one-drive-nvme-cli sh -c \
      'nvme id-ctrl /dev/nvme0 -o json && nvme smart-log /dev/nvme0 -o json'
  fi
fi

kv_off=""
for d in $kv_disks; do
  if smartctl -i "/dev/$d" | grep -q "^Serial Number: *$KV_SMART_OFF_SERIAL\$"; then kv_off=$d; fi
done
if [ -n "$kv_off" ]; then
  kv_block smart-off sh -c "echo device=/dev/$kv_off; smartctl -s off /dev/$kv_off"
  kv_block smartctl-after-off smartctl -i -A "/dev/$kv_off"
  kv_block report-smart-off kv_report
fi

# A disk that never answers: scsi_debug, first answering so that it is
# scanned, then told to fail every command (every_nth=1) in the way OPTS
# gives. The report must end within its bound while the command it gave up
# is still in the kernel; the command is let go afterwards.
kv_debug=/sys/bus/pseudo/drivers/scsi_debug
kv_stuck_report() {
  echo 1 > $kv_debug/every_nth
  echo "$1" > $kv_debug/opts
  kv_t0=$(kv_now)
  if [ "$2" = pipe ]; then
    # The report's output through a pipe, as a script reads it: the reader
    # must see the end when the report ends, not when the stuck command does.
    rm -f /tmp/kv-report-end /tmp/kv-report-rc
    { timeout "${KV_REPORT_TIMEOUT:-60}" kelvane-report --json; echo $? > /tmp/kv-report-rc
      kv_now > /tmp/kv-report-end; } | timeout 30 cat
    kv_t1=$(kv_now)
    kv_rc=$(cat /tmp/kv-report-rc 2>/dev/null || echo 125)
    echo "report-exit-ms=$(( ($(cat /tmp/kv-report-end) - kv_t0) / 1000000 ))"
    echo "pipe-end-ms=$(( (kv_t1 - kv_t0) / 1000000 ))"
  else
    timeout "${KV_REPORT_TIMEOUT:-60}" kelvane-report --json
    kv_rc=$?
    kv_t1=$(kv_now)
  fi
  echo "report-ms=$(( (kv_t1 - kv_t0) / 1000000 ))"
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = kelvane-report ] || continue
    echo "still-in-kernel pid=${p#/proc/} state=$(cut -d' ' -f3 "$p/stat") wchan=$(cat "$p/wchan" 2>/dev/null)"
  done
  echo 0 > $kv_debug/opts
  echo 0 > $kv_debug/every_nth
  # Wait for the given-up command to come back, for the next case.
  kv_i=0
  while [ $kv_i -lt 300 ]; do
    kv_left=0
    for p in /proc/[0-9]*; do
      [ "$(cat "$p/comm" 2>/dev/null)" = kelvane-report ] && kv_left=1
    done
    [ $kv_left = 0 ] && break
    sleep 0.1
    kv_i=$((kv_i + 1))
  done
  echo "let-go-ms=$(( ($(kv_now) - kv_t1) / 1000000 )) left=$kv_left"
  return $kv_rc
}
if [ -n "$KV_SCSI_DEBUG" ]; then
  kv_before=$(ls /sys/block)
  kv_load_module scsi_debug dev_size_mb=8 delay=0 ndelay=10000
  kv_i=0
  while [ $kv_i -lt 100 ]; do
    kv_new=""
    for b in /sys/block/sd*; do
      echo "$kv_before" | grep -qx "${b##*/}" || kv_new=${b##*/}
    done
    [ -n "$kv_new" ] && break
    sleep 0.1
    kv_i=$((kv_i + 1))
  done
  kv_block scsi-debug sh -c "echo device=/dev/$kv_new; cat $kv_debug/opts $kv_debug/every_nth"
  kv_block stuck-host-busy kv_stuck_report 0x8000 pipe
  kv_block stuck-drops kv_stuck_report 4
fi
