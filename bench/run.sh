#!/usr/bin/env bash
# Runs every benchmark this build can run and writes bench/RESULTS.md.
# usage: bench/run.sh BUILD_DIR [--quick]   (--quick: fewer runs, for trying the scripts)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [--quick]}" && pwd)
runs=9
min_time=0.5
reps=5
if [[ "${2:-}" == "--quick" ]]; then
  runs=2; min_time=0.05; reps=2
fi

out=$(mktemp -d -t zmbench-results-XXXXXX)
trap 'rm -rf "$out"' EXIT
export LC_ALL=C.UTF-8

section() { echo "== $*" >&2; }

# Builds a benchmark program that needs members other branches may not have
# landed yet; says which are missing when it does not link.
optional() {
  local target=$1 log="$out/build-$1.log"
  cmake --build "$build" --target "$target" >"$log" 2>&1 && return 0
  local missing
  missing=$(grep -o "undefined reference to \`[^']*'" "$log" | sed -e "s/undefined reference to \`//" \
    -e "s/'$//" -e 's/std::__cxx11::basic_string<char16_t[^)]*>/String/g' -e 's/(.*//' | sort -u |
    head -6 | paste -sd, - | sed 's/,/, /g')
  echo "$target does not build yet${missing:+; missing: $missing}" > "$out/$target.skip"
  echo "skipped: $(cat "$out/$target.skip")" >&2
  return 1
}

# Google Benchmark binaries: BINARY TITLE, written as JSON for the report.
micro_args=()
micro() {
  local bin=$1 title=$2 json="$out/$1.json"
  if [[ -f "$out/$bin.skip" ]]; then
    cp "$out/$bin.skip" "$json.skip"
  elif [[ -x "$build/bench/$bin" ]]; then
    section "$title ($bin)"
    if ! "$build/bench/$bin" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
      --benchmark_report_aggregates_only=true --benchmark_out_format=json \
      --benchmark_out="$json" >&2; then
      rm -f "$json"
      echo "$bin failed" > "$json.skip"
    fi
  else
    echo "$bin was not built" > "$json.skip"
    echo "skipped: $(cat "$json.skip")" >&2
  fi
  micro_args+=("$title=$json")
}

optional stream_bench || true
optional cups_requests || true

micro scale_bench "Discovery and name matching (virtual printers)"
micro component_bench "One device-mode property write"
micro print_bench "The print path in one process (the demo's printing, no start-up)"
micro stream_bench "The settings stream and settings files"
python3 "$here/micro_report.py" "$out/micro.md" "${micro_args[@]}"

# A comparison script that fails leaves a section saying so; the rest still runs.
compare() {
  local title=$1 script=$2 md=$3
  section "$title"
  if ! { python3 "$here/$script" "$build" "$md" --runs "$runs" 2>&1 1>&3 | tee "$out/$script.err" >&2; } 3>&1; then
    printf '## %s\n\nThe comparison failed: %s\n\n' "$title" \
      "$(grep -v '^ ' "$out/$script.err" | tail -1)" > "$md"
  fi
}
compare "Printing" print_compare.py "$out/print.md"
compare "Start-up to first paint" startup_compare.py "$out/startup.md"
compare "CUPS" cups_compare.py "$out/cups.md"

{
  echo "# Benchmark results"
  echo
  echo "Written by \`make bench\` (bench/run.sh); the targets are goals to report against,"
  echo "never tests. Wherever a target is missed, the figure is marked **missed** and the"
  echo "profile is discussed under \"Where targets are missed\"."
  echo
  echo "## Machine"
  echo
  echo "- CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores available"
  echo "- Memory: $(awk '/MemTotal/ {printf "%.1f GB", $2/1048576}' /proc/meminfo)"
  echo "- System: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  echo "- Load average when the run started: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- Build: $(grep -m1 CMAKE_BUILD_TYPE "$build/CMakeCache.txt" | cut -d= -f2) of commit $(git -C "$here/.." rev-parse --short HEAD), $(date -u +%Y-%m-%d)"
  echo "- Packages: $(dpkg-query -W -f='${Package} ${Version}, ' libcairo2 libpango-1.0-0 libicu72 paps cups-daemon qt6-base-dev 2>/dev/null | sed 's/, $//')"
  echo
  cat "$out/micro.md" "$out/print.md" "$out/startup.md" "$out/cups.md"
  if [[ -f "$here/ANALYSIS.md" ]]; then
    echo
    cat "$here/ANALYSIS.md"
  fi
} > "$here/RESULTS.md"
section "wrote bench/RESULTS.md"
