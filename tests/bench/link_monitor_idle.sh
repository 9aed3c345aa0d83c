#!/usr/bin/env bash
# The link monitor at rest: resident memory after a minute idle and the CPU
# time it used over that minute, on a virtual display with a tray.
#   tests/bench/link_monitor_idle.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/default/bin"
seconds=${1:-60}
export ORV_ROOT=$(mktemp -d /tmp/orvidle-XXXXXX) XDG_RUNTIME_DIR=$(mktemp -d /tmp/orvidle-rt-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$ORV_ROOT" "$XDG_RUNTIME_DIR"' EXIT
"$bin/orvdev" install wlan0 lo >/dev/null
"$bin/orvdev" settings >/dev/null
Xvfb :79 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=:79 QT_QPA_PLATFORM=xcb
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
sleep 1
"$bin/QZ-Wake" 2>/dev/null &
pid=$!
sleep 2
ticks=$(getconf CLK_TCK)
read -r -a before < "/proc/$pid/stat"
sleep "$seconds"
read -r -a after < "/proc/$pid/stat"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
cpu=$(( (after[13] + after[14]) - (before[13] + before[14]) ))
echo "resident memory after ${seconds}s idle: $((rss / 1024)) MiB ($rss kB)"
echo "CPU time over ${seconds}s idle: $((cpu * 1000 / ticks)) ms"
