#!/usr/bin/env bash
# The window's peak memory on a simulated log (default 1 GiB): build/bin/kw_window_memory
# opens it, writes its HEX dump and opens it again, and checks each peak
# against 1.5 times the bytes read plus 100 MB.
# Usage: bench/window_memory.sh [size, e.g. 1G or 300M]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

size="${1:-1G}"
data=build/bench-data
mkdir -p "$data"
log="$data/window-$size.kss"
[[ -f "$log" ]] || build/bin/kittiwake-sim --seed 7 --size "$size" --out "$log"
rm -f "$data/window-$size.hex"
QT_QPA_PLATFORM=offscreen build/bin/kw_window_memory "$log"
rm -f "$data/window-$size.hex"
