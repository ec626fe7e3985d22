#!/usr/bin/env bash
# Installs what is needed, builds, and starts the browser with its default settings.
# Without a display it starts its own X server, writes a screenshot of the window and
# prints its path, then keeps running until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vandrel-browser

xvfb_pid=""
browser_pid=""
cleanup() {
  [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null && wait "$browser_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1
  headless=1
else
  headless=0
fi

build/app/vandrel-browser "$@" &
browser_pid=$!

if [ "$headless" = 1 ]; then
  shot="${TMPDIR:-/tmp}/vandrel-browser-screenshot.png"
  xdotool search --sync --name '^Vandrel Browser$' >/dev/null 2>&1 || true
  sleep 3
  import -window root "$shot"
  echo "Screenshot of the browser window: $shot"
  echo "The browser keeps running on display $DISPLAY; press Ctrl+C to stop it."
fi
wait "$browser_pid" || true
browser_pid=""
