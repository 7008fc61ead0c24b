#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over the project's sources (not
# the generated ones), with the compile commands of the build in build/.
# Any finding fails.
#
#   tools/check-tidy.sh               every source file (about 6 minutes on two cores)
#   tools/check-tidy.sh --since REV   the files changed since REV, and the sources
#                                     that include a changed header
#   tools/check-tidy.sh --record      every source file, and on success records HEAD
#                                     in .ci/tidy-clean: CI checks what changed since
#   tools/check-tidy.sh FILE...       the files named
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/compile_commands.json ]] || tools/setup.sh >/dev/null
folders='core|export|settings|live|archive|limits|programs|ui|tools|tests|bench'

files=()
record=false
case "${1:-}" in
  --since)
    base=$2
    if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
      echo "check-tidy: $base is no commit here; checking every file"
    else
      mapfile -t changed < <(git diff --name-only "$base" -- | grep -E "^($folders)/.*\.(cpp|h)$" || true)
      for path in "${changed[@]}"; do
        [[ -f "$path" ]] || continue
        if [[ "$path" == *.cpp ]]; then
          files+=("$path")
        else
          # A header is checked through the sources that include it.
          mapfile -t users < <(git grep -l -E "#include \"$(basename "$path")\"" -- '*.cpp' | grep -E "^($folders)/" || true)
          files+=("${users[@]}")
        fi
      done
      if ((${#files[@]} == 0)); then
        echo "clang-tidy: no source changed since $base."
        exit 0
      fi
      mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
    fi
    ;;
  --record) record=true ;;
  "") ;;
  *) exec clang-tidy -p build --quiet "$@" ;;
esac

if ((${#files[@]} > 0)); then
  pattern="^$PWD/($(printf '%s\n' "${files[@]}" | sed 's/[.]/[.]/g' | paste -sd'|'))\$"
else
  pattern="^$PWD/($folders)/"
fi
if ((${#files[@]} > 0)); then
  echo "clang-tidy on ${#files[@]} files ..."
else
  echo "clang-tidy on every source file ..."
fi
run-clang-tidy -p build -j "$(nproc)" -quiet "$pattern" >build/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/tidy.log | grep -E -A3 '(warning|error):' | head -200
  echo "clang-tidy found the problems above."
  exit 1
}
echo "clang-tidy found nothing."
if $record; then
  git rev-parse HEAD >.ci/tidy-clean
  echo "recorded $(cat .ci/tidy-clean) in .ci/tidy-clean: commit it."
fi
