#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/setup.sh [--bench]   (--bench adds what the benchmarks compare against)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libcairo2-dev libpango1.0-dev
  libharfbuzz-dev zlib1g-dev   # the PDF writer subsets fonts and compresses pages
  libicu-dev nlohmann-json3-dev
  libcups2-dev libavahi-client-dev cups-daemon cups-client cups-ipp-utils cups-filters
  cups-core-drivers cups-ppdc dbus
  fonts-ipafont-gothic fonts-dejavu-core   # DejaVu: a face that kerns, for the shaping test
  poppler-utils xvfb xauth xdotool
  libgtk-3-dev   # the test of GTK print-settings files reads and writes them with GTK
  clang libclang-rt-14-dev
  python3
  locales   # a test makes a Turkish locale of its own (localedef), whose letters match differently
  file   # CPackDeb reads the programs' dependencies with it
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev paps hyperfine time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
