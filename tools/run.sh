#!/usr/bin/env bash
# Sets everything up, then decodes the bundled sample log: the table, the
# sheet of record 1 and the hex dump go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
mkdir -p build/demo
echo "Decoding samples/pass-a.kss into build/demo/:"
build/bin/kittiwake-decode --out-dir build/demo samples/pass-a.kss
