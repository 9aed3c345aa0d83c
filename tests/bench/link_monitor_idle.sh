#!/usr/bin/env bash
# The link monitor at rest: resident memory after a minute idle, the CPU time
# it used over that minute, and how often its threads and the packet service
# woke (context switches), on a virtual display with a tray. One adapter is
# associated with an open network of the office scenario, so the tray icon
# animates.
#   tests/bench/link_monitor_idle.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="${IDLE_BIN:-$top/build/default/bin}"
seconds=${1:-60}
display=${IDLE_DISPLAY:-:79}
export ORV_ROOT=$(mktemp -d /tmp/orvidle-XXXXXX) XDG_RUNTIME_DIR=$(mktemp -d /tmp/orvidle-rt-XXXXXX)
service=
trap 'kill $(jobs -p) $service 2>/dev/null; wait 2>/dev/null; rm -rf "$ORV_ROOT" "$XDG_RUNTIME_DIR"' EXIT
# As root, laid out as the package lays out the system's machine root, with
# an account of this run's own (a uid in no account database) for the packet
# service, which never serves as root: its folder lanvox/, and the member
# store's folder shared with its group so that it reads the association.
if [ "$(id -u)" = 0 ]; then
    account=$((600000 + $$ % 100000))
    chmod 0755 "$ORV_ROOT"
    install -d -m 0755 "$ORV_ROOT/registry"
    install -d -o 0 -g "$account" -m 2770 "$ORV_ROOT/registry/members"
    install -d -o "$account" -g "$account" -m 0750 "$ORV_ROOT/lanvox"
fi
"$bin/orvdev" install wlan0 lo >/dev/null
"$bin/orvdev" settings >/dev/null
"$bin/orvdev" services >/dev/null
"$bin/orvdev" scenario "$top/scenarios/office.reg" >/dev/null
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
"$bin/QZ-Wake" 2>/dev/null &
pid=$!
sleep 3

# The packet service of this machine root (the service control starts it).
service=
for candidate in $(pgrep -x lanvoxd || true); do
    if { tr '\0' '\n' < "/proc/$candidate/environ"; } 2>/dev/null | grep -qx "ORV_ROOT=$ORV_ROOT"; then
        service=$candidate
    fi
done

# Context switches (voluntary + involuntary) and the scheduler's CPU time in
# nanoseconds of every thread: "tid name count ns".
switches() {
    for task in /proc/"$1"/task/*; do
        [ -r "$task/status" ] || continue
        ns=$(awk '{print $1}' "$task/schedstat" 2>/dev/null || echo 0)
        awk -v tid="${task##*/}" -v ns="${ns:-0}" '/^Name:/ {name=$2} /ctxt_switches/ {n+=$2}
             END {print tid, name, n, ns}' "$task/status" 2>/dev/null || true
    done
}
total() { awk '{n+=$3} END {print n+0}'; }
# CPU time of every thread in nanoseconds (the scheduler's own count, finer
# than the clock ticks of /proc/PID/stat).
cpuNs() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{n+=$1} END {printf "%d", n}'; }

ticks=$(getconf CLK_TCK)
read -r -a before < "/proc/$pid/stat"
threadsBefore=$(switches "$pid")
cpuNsBefore=$(cpuNs "$pid")
serviceBefore=$([ -n "$service" ] && switches "$service" | total || echo 0)
sleep "$seconds"
read -r -a after < "/proc/$pid/stat"
threadsAfter=$(switches "$pid")
cpuNsAfter=$(cpuNs "$pid")
serviceAfter=$([ -n "$service" ] && switches "$service" | total || echo 0)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
cpu=$(( (after[13] + after[14]) - (before[13] + before[14]) ))
echo "resident memory after ${seconds}s idle: $((rss / 1024)) MiB ($rss kB)"
echo "CPU time over ${seconds}s idle: $((cpu * 1000 / ticks)) ms" \
     "(threads' own count: $(awk -v n=$((cpuNsAfter - cpuNsBefore)) 'BEGIN {printf "%.1f", n / 1e6}') ms)"
monitorSwitches=$(( $(echo "$threadsAfter" | total) - $(echo "$threadsBefore" | total) ))
echo "QZ-Wake context switches over ${seconds}s (all threads): $monitorSwitches" \
     "($(awk -v n="$monitorSwitches" -v s="$seconds" 'BEGIN {printf "%.1f", n / s}')/s)"
# Per thread, for threads that lived through the whole measurement.
join <(echo "$threadsBefore" | sort) <(echo "$threadsAfter" | sort) |
    awk -v s="$seconds" '{d = $6 - $3; printf "  thread %-7s %-16s %6d (%.1f/s) %7.1f ms\n", $1, $2, d, d / s, ($7 - $4) / 1e6}'
if [ -n "$service" ]; then
    serviceSwitches=$((serviceAfter - serviceBefore))
    echo "lanvoxd context switches over ${seconds}s: $serviceSwitches" \
         "($(awk -v n="$serviceSwitches" -v s="$seconds" 'BEGIN {printf "%.1f", n / s}')/s)"
else
    echo "lanvoxd: not found running for $ORV_ROOT"
fi
