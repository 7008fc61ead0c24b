#!/usr/bin/env bash
# Builds the Debian package from build/ and checks it as a fresh machine would
# meet it: its dependencies resolve against Debian's archive (a simulated
# install), and the programs it holds run from a temporary root.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >/dev/null

rm -f build/kittiwake_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/kittiwake_*.deb)
echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Depends

# Would apt accept it? This resolves every dependency without installing.
apt-get install --simulate --no-install-recommends "./$deb" >/dev/null

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for path in usr/bin/kittiwake usr/bin/kittiwake-decode usr/bin/kittiwake-sim \
            usr/share/applications/kittiwake.desktop usr/share/icons/hicolor/48x48/apps/kittiwake.png \
            usr/share/man/man1/kittiwake-decode.1.gz usr/bin/kittiwake-archive usr/share/man/man1/kittiwake-archive.1.gz usr/share/kittiwake/samples/pass-a.kss \
            usr/lib/systemd/system/kittiwake-archive.service usr/lib/sysusers.d/kittiwake.conf; do
  [[ -e "$root/$path" ]] || { echo "missing from the package: /$path"; exit 1; }
done
# The mission server's page and the chart library it loads from the server.
for file in index.html app.js app.css uPlot.iife.min.js uPlot.min.css uPlot.LICENSE; do
  [[ -s "$root/usr/share/kittiwake/web/$file" ]] || { echo "missing from the package: /usr/share/kittiwake/web/$file"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/kittiwake.desktop"
if ldd "$root/usr/bin/kittiwake" | grep 'not found'; then
  echo "kittiwake links a library that is not installed"
  exit 1
fi

# The packaged decoder decodes the packaged sample exactly as the build does.
"$root/usr/bin/kittiwake-decode" --version
"$root/usr/bin/kittiwake-decode" --quiet --csv "$root/pass-a.csv" "$root/usr/share/kittiwake/samples/pass-a.kss"
build/bin/kittiwake-decode --quiet --csv "$root/built.csv" samples/pass-a.kss
cmp "$root/pass-a.csv" "$root/built.csv"
echo "Package check passed."
