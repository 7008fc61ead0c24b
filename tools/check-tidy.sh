#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over every source file of the
# project (not the generated ones), with the compile commands of the build
# in build/. Any finding fails. Takes a few minutes on two cores; name files
# to check only those: tools/check-tidy.sh core/kiss_framer.cpp ...
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/compile_commands.json ]] || tools/setup.sh >/dev/null
if (($# > 0)); then
  exec clang-tidy -p build --quiet "$@"
fi
# run-clang-tidy takes a pattern of the files to check among those the
# build compiles; the build's own folders hold generated code only.
run-clang-tidy -p build -j "$(nproc)" -quiet \
  "^$PWD/(core|export|settings|live|archive|programs|cli|ui|tools|tests|bench)/" >build/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/tidy.log | grep -E -A3 '(warning|error):' | head -200
  echo "clang-tidy found the problems above."
  exit 1
}
echo "clang-tidy found nothing."
