#!/usr/bin/env bash
# An archive is read (stats, export) by someone who may not write in its
# folder, as before it kept a write-ahead log: the log's two files stay
# beside it, so the reader needs to make neither. As root, whom no
# permission stops, the reader is the unprivileged user nobody.
# Usage: read_only_folder_test.sh KITTIWAKE-ARCHIVE LOG
set -euo pipefail
archive=$1
log=$2

work=$(mktemp -d /tmp/kw-ro-folder.XXXXXX)
seen=$(mktemp -d /tmp/kw-ro-seen.XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work" "$seen"' EXIT
cp "$log" "$work/pass.kss"
"$archive" import --quiet --db "$work/a.sqlite" --station A "$work/pass.kss"
"$archive" stats --db "$work/a.sqlite" >"$seen/expected"

as_reader=()
if [[ $(id -u) -eq 0 ]]; then
  if ! id nobody >/dev/null 2>&1; then
    echo "SKIPPED: running as root and there is no user nobody to read as"
    exit 77
  fi
  as_reader=(runuser -u nobody --)
fi
chmod 555 "$work"
chmod 444 "$work"/*

if ! "${as_reader[@]}" "$archive" stats --db "$work/a.sqlite" >"$seen/stats" 2>&1; then
  cat "$seen/stats"
  exit 1
fi
diff "$seen/expected" "$seen/stats"
rows=$("${as_reader[@]}" "$archive" export --quiet --db "$work/a.sqlite" --csv - | wc -l)
beacons=$(sed -n 's/^beacons: *//p' "$seen/expected")
if [[ $rows -ne $((beacons + 1)) ]]; then
  echo "export wrote $rows lines for $beacons beacons"
  exit 1
fi

# Where another program removed the log's files (they are empty when no one
# has the archive open), the reader is told why it cannot read.
chmod 755 "$work"
rm "$work/a.sqlite-wal" "$work/a.sqlite-shm"
chmod 555 "$work"
if "${as_reader[@]}" "$archive" stats --db "$work/a.sqlite" >"$seen/stats" 2>&1; then
  echo "stats read an archive whose write-ahead files are gone from a read-only folder"
  exit 1
fi
grep -q "a.sqlite could not be opened: its write-ahead log's files .* are missing and cannot be made in its folder" \
  "$seen/stats" || { cat "$seen/stats"; exit 1; }
echo "read $beacons beacons without writing in the folder"
