#!/usr/bin/env bash
# Sets everything up, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
preset=release
[[ "${CI:-}" == true ]] && preset=ci
ctest --preset "$preset" -j"$(nproc)"
