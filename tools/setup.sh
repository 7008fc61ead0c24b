#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing, so a
# second run is quiet and quick) and builds everything into build/.
# Usage: tools/setup.sh [extra packages...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev fonts-dejavu-core
          help2man dpkg-dev clang-tidy desktop-file-utils xvfb xauth x11-utils openbox
          libcurl4-openssl-dev direwolf python3
          libsqlite3-dev libpq-dev nettle-dev libxxhash-dev postgresql
          libcpp-httplib-dev nlohmann-json3-dev libtomlplusplus-dev
          chromium chromium-driver python3-selenium libxml2-utils "$@")
# npm fetches the server page's chart library at build time. A Node.js
# installed from elsewhere brings its own npm, which Debian's would clash
# with, so Debian's is added only where there is none.
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing ${missing[*]} ..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The preset's settings apply at every run, not only on a fresh configure:
# CI (CI=true) builds the "ci" preset, which holds the code to a clean
# build; a user's newer compiler may warn about new things, which must not
# stop their build ("release").
preset=release
[[ "${CI:-}" == true ]] && preset=ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" 2>&1 | { grep -v '^ninja: no work to do' || true; }
