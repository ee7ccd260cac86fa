#!/usr/bin/env bash
# Makes the README's pictures: the demo's window, and the printer setup dialog
# and the property sheet in English and under a Japanese locale (NAME-ja.png),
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
  PRINTSYS_STATE_DIR=$work/state QT_QPA_PLATFORM=xcb
unset CUPS_SERVER LANGUAGE LC_ALL LC_MESSAGES
xvfb=(xvfb-run -a -s "-screen 0 1280x900x24")

# The demo starts in app/, where it finds ../Test.txt; it is stopped once taken.
# Its window holds only the form's own texts, the same in every language.
LANG=C.UTF-8 "${xvfb[@]}" bash -c '
  (cd "$1/app" && exec "$2/app/zmdemo" 2>/dev/null) & demo=$!
  sleep 3
  "$2/scripts/screenshot/zmscreenshot" screen "$3"; rc=$?
  kill "$demo"; wait "$demo" 2>/dev/null || true
  exit $rc' _ "$src" "$build" "$out/demo.png"

# The dialogs under one locale: LANG, and the suffix of the pictures' names.
# Qt takes the language from LANG without a generated C library locale.
take() {
  local lang=$1 suffix=$2
  LANG=$lang "${xvfb[@]}" "$build/scripts/screenshot/zmscreenshot" setup "$out/setup-dialog$suffix.png"
  LANG=$lang "${xvfb[@]}" "$build/scripts/screenshot/zmscreenshot" sheet "$out/property-sheet$suffix.png"
}
take C.UTF-8 ""
take ja_JP.UTF-8 -ja
echo "screenshots: $out/demo.png $out/{setup-dialog,property-sheet}{,-ja}.png"
