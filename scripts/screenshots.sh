#!/usr/bin/env bash
# Makes the README's pictures: the demo's window and the printer setup dialog,
# each under its own virtual X server, on the built-in virtual printers.
# Usage: scripts/screenshots.sh BUILD-DIR OUT-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target zmscreenshot zmdemo >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/spool" "$work/state"
export HOME=$work PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS= PRINTSYS_SPOOL_DIR=$work/spool \
  PRINTSYS_STATE_DIR=$work/state LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset CUPS_SERVER
xvfb=(xvfb-run -a -s "-screen 0 1280x900x24")

# The demo starts in app/, where it finds ../Test.txt; it is stopped once taken.
"${xvfb[@]}" bash -c '
  (cd "$1/app" && exec "$2/app/zmdemo" 2>/dev/null) & demo=$!
  sleep 3
  "$2/scripts/screenshot/zmscreenshot" screen "$3/demo.png"; rc=$?
  kill "$demo"; wait "$demo" 2>/dev/null || true
  exit $rc' _ "$src" "$build" "$out"
"${xvfb[@]}" "$build/scripts/screenshot/zmscreenshot" setup "$out/setup-dialog.png"
echo "screenshots: $out/demo.png $out/setup-dialog.png"
