#!/usr/bin/env bash
# The window on a 1366 x 768 screen under a real window manager (openbox on
# Xvfb) that keeps 28 pixels at the top for a panel: its frame, title bar
# included, lies in the rest of the screen, so that it can be dragged. Without a window manager there is no frame to test, so the
# test is skipped (exit 77) where one cannot run, and says why.
# Usage: window_placement_test.sh KITTIWAKE LOG
set -u
kittiwake=$1
log=$2

if [[ "${3:-}" != --inside ]]; then
  for tool in xvfb-run openbox xwininfo xprop; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (tools/setup.sh installs it)"
      exit 77
    fi
  done
  exec xvfb-run -a -s "-screen 0 1366x768x24" bash "$0" "$kittiwake" "$log" --inside
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

panel=28
cat >"$work/rc.xml" <<XML
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>$panel</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "skipped: openbox did not start on Xvfb: $(head -c 300 "$work/openbox.log")"
  exit 77
fi

# The user's settings and data stay untouched.
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$kittiwake" "$log" \
  >"$work/kittiwake.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"KITTIWAKE Telemetry Decoder"/ {print $1; exit}')
  if [[ -n "$window" ]] && xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
    break
  fi
  window=""
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "FAIL: no framed window appeared"
  cat "$work/kittiwake.log"
  exit 1
fi
sleep 1.5  # the window is placed again once its frame is known

frame=$(xwininfo -id "$window" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
read -r x y w h < <(xwininfo -id "$frame" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
echo "frame at $x,$y, $w x $h; $(xprop -id "$window" _NET_FRAME_EXTENTS); $(xprop -root _NET_WORKAREA)"
if ((x < 0 || y < panel || x + w > 1366 || y + h > 768)); then
  echo "FAIL: the frame is not on the 1366 x 768 screen below the $panel-pixel panel"
  exit 1
fi
echo "ok"
