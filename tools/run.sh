#!/usr/bin/env bash
# Sets everything up, then opens the bundled sample log in the window. With
# no display to show it on, the command-line decoder decodes the sample
# instead and writes the table, the sheet of record 1 and the hex dump to
# build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/kittiwake samples/pass-a.kss
fi
mkdir -p build/demo
echo "No display to show the window on; decoding samples/pass-a.kss into build/demo/ instead:"
build/bin/kittiwake-decode --out-dir build/demo samples/pass-a.kss
