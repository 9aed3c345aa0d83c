#!/usr/bin/env bash
# The configuration utility left open: resident memory after a minute with
# its 300 ms refresh running (office scenario, associated) and the CPU time it
# used over that minute, on a virtual display.
#   tests/bench/cfgutil_idle.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/default/bin"
seconds=${1:-60}
export ORV_ROOT=$(mktemp -d /tmp/orvidle-XXXXXX) XDG_RUNTIME_DIR=$(mktemp -d /tmp/orvidle-rt-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$ORV_ROOT" "$XDG_RUNTIME_DIR"' EXIT
"$bin/orvdev" install wlan0 lo >/dev/null
"$bin/orvdev" scenario "$top/scenarios/office.reg" >/dev/null
Xvfb :78 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=:78 QT_QPA_PLATFORM=xcb
"$bin/QZwAdvCfg" 2>/dev/null &
pid=$!
sleep 5 # the first survey
ticks=$(getconf CLK_TCK)
read -r -a before < "/proc/$pid/stat"
sleep "$seconds"
read -r -a after < "/proc/$pid/stat"
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
cpu=$(( (after[13] + after[14]) - (before[13] + before[14]) ))
echo "resident memory after ${seconds}s open: $((rss / 1024)) MiB ($rss kB)"
echo "CPU time over ${seconds}s open: $((cpu * 1000 / ticks)) ms"
