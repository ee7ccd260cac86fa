#!/usr/bin/env bash
# A bounded fuzz run: FUZZER SECONDS [SEEDS]. SEEDS is a folder of seed inputs
# (default fuzz/corpus). New inputs go to a scratch corpus, so the committed
# seeds stay as they are; a finding is kept and shown.
set -euo pipefail
fuzzer=$1
seconds=${2:-60}
seeds=${3:-"$(dirname "$0")/corpus"}
work=$(mktemp -d)
trap 'rm -rf "$work/corpus"' EXIT
mkdir "$work/corpus"
name=$(basename "$fuzzer")
echo "fuzz: $name started at $(date +%H:%M:%S), runs for $seconds s"
# The font and type systems' caches live as long as the process, by design.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
     -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1; then
  stat() { grep -E "^stat::$1:" "$work/log" | awk '{print $2}'; }
  echo "fuzz: $name passed: $(stat number_of_executed_units) inputs in $seconds s, $(stat new_units_added) new, no failure"
  rm -rf "$work"
  exit 0
fi
tail -60 "$work/log"
echo "fuzz: $name FAILED: the fuzzer found a failing input; kept in $work" >&2
exit 1
