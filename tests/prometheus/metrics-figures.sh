#!/usr/bin/env bash
# Prints the time and peak memory of one kelvane-report --prometheus run
# against --json on the same drives (simulated: every fixture at once, and
# the 30-attribute drive alone; on a machine with drives, add --machine to
# read the machine's drives instead). Figures only; it checks nothing.
#
#   tests/prometheus/metrics-figures.sh BUILD_DIR [--machine] [RUNS]
set -euo pipefail
build=$1
shift
machine=0
if [ "${1:-}" = "--machine" ]; then
  machine=1
  shift
fi
runs=${1:-50}
report=$build/app/kelvane-report
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "$machine" = 1 ]; then
  sets=("the machine's drives|")
else
  # Every fixture that lists a drive (the probe stops at the one with none).
  listed=$(ls "$here"/tests/fixtures/*.drive | grep -v /no-drive.drive)
  sets=("$(echo "$listed" | wc -l) fixture drives|--fixtures $(echo $listed)"
    "thirty-attributes|--fixtures $here/tests/fixtures/thirty-attributes.drive")
fi
printf '%-18s %-26s %8s %8s %12s %8s\n' drives output "ms/run" "CPU ms" "max RSS KiB" bytes
for set in "${sets[@]}"; do
  name=${set%%|*}
  read -r -a drives <<<"${set#*|}"
  for output in "--json" "--prometheus -" "--prometheus $scratch/kelvane.prom"; do
    read -r -a args <<<"$output"
    # Wall time and the processor time (user + system) of the runs.
    TIMEFORMAT='%R %U %S'
    read -r wall user sys < <({ time (for ((i = 0; i < runs; i++)); do
      "$report" "${args[@]}" "${drives[@]}" >"$scratch/out"
    done); } 2>&1)
    rss=$(/usr/bin/time -f %M "$report" "${args[@]}" "${drives[@]}" 2>&1 >"$scratch/out" | tail -n1)
    bytes=$(if [ "${args[1]:-}" = - ] || [ "${args[0]}" = --json ]; then wc -c <"$scratch/out"; else wc -c <"$scratch/kelvane.prom"; fi)
    label=${output/$scratch\//}
    printf '%-18s %-26s %8.2f %8.2f %12s %8s\n' "$name" "$label" \
      "$(echo "$wall * 1000 / $runs" | bc -l)" "$(echo "($user + $sys) * 1000 / $runs" | bc -l)" \
      "$rss" "$bytes"
  done
done
echo "($runs runs each; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
