#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and prints its executions;
# fails when one finds a crash, a leak or undefined behaviour.
#   run_fuzzers.sh <bin dir> <seconds> <target>...
# A target starts from a copy of its seed corpus (corpus/<target>/ next to
# this script: real exchanges, minimised), so that the committed seeds are
# never changed, and uses the dictionary <target>.dict when there is one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
seconds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$@"; do
  mkdir -p "$work/$target"
  if [ -d "$here/corpus/$target" ]; then
    cp -R "$here/corpus/$target/." "$work/$target/"
  fi
  options=()
  if [ -f "$here/$target.dict" ]; then
    options+=(-dict="$here/$target.dict")
  fi
  log="$work/$target.log"
  if "$bin/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=2400 "${options[@]}" \
      -artifact_prefix="$work/$target-" "$work/$target" >"$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
    echo "$target: ${done_line:-ran} (no findings)"
  else
    echo "$target: FINDING"
    tail -40 "$log"
    # The input goes with the scratch directory: printed whole, so that the
    # finding can be replayed (base64 -d > input; <target> input).
    for input in "$work/$target-"*; do
      [ -f "$input" ] && echo "$(basename "$input"): $(base64 -w0 "$input")"
    done
    status=1
  fi
done
exit $status
