#!/usr/bin/env bash
# Starts the real browser under Xvfb, once per picture, with the settings the picture
# needs, and writes the screenshots of the README into docs/.
# usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
# SCREENSHOT_ONLY=PATTERN takes only the pictures whose names match the shell pattern.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
exe="$build/app/vandrel-browser"
private_run="$root/tests/e2e/private-run.sh"
out="$root/docs"
settle=${SCREENSHOT_SETTLE_SECONDS:-8}
[ -x "$exe" ] || { echo "no browser at $exe: build the vandrel-browser target first" >&2; exit 1; }
mkdir -p "$out"

sites='[
  {"name":"YouTube","url":"https://www.youtube.com/","icon":"▶️","image":""},
  {"name":"Facebook","url":"https://www.facebook.com/","icon":"📘","image":""},
  {"name":"WhatsApp","url":"https://web.whatsapp.com/","icon":"💬","image":""},
  {"name":"TikTok","url":"https://www.tiktok.com/","icon":"🎵","image":""},
  {"name":"Instagram","url":"https://www.instagram.com/","icon":"📷","image":""},
  {"name":"Discord","url":"https://discord.com/","icon":"🎮","image":""},
  {"name":"Steam","url":"https://store.steampowered.com/","icon":"","image":""},
  {"name":"Wikipedia","url":"https://www.wikipedia.org/","icon":"","image":""}]'
light='{"id":"tessel_light","bg":"#F3F4F7","surface":"#FFFFFF","card":"#FFFFFF","accent":"#D3192A","accent2":"#F0444C","text":"#16181D","border":"#DADDE4","tab_bg":"#E6E8ED","titlebar_bg":"#DCDFE5","toolbar_bg":"#FFFFFF","tab_active_bg":"#FFFFFF"}'

# shot NAME SETTINGS_JSON [URL] [MANAGED_JSON] [KEYS]
# MANAGED_JSON becomes the café's one managed settings file; KEYS are pressed (xdotool key)
# before the picture is taken.
shot() {
  local name=$1 settings=$2 url=${3:-} managed=${4:-} keys=${5:-}
  # shellcheck disable=SC2053
  [[ -z ${SCREENSHOT_ONLY:-} || $name == $SCREENSHOT_ONLY ]] || return 0
  local scratch
  scratch=$(mktemp -d)
  mkdir -p "$scratch"/{home,run,data,config,cache}
  chmod 700 "$scratch/run"
  local data="$scratch/data/vandrel-browser"
  [ "$(id -u)" -eq 0 ] && data="$scratch/machine-data"
  mkdir -p "$data"
  printf '%s\n' "$settings" >"$data/settings.json"
  if [ -n "$managed" ]; then
    mkdir -p "$scratch/managed"
    printf '%s\n' "$managed" >"$scratch/managed/10-cafe.json"
  fi
  xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    env -i DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
      HOME="$2/home" XDG_RUNTIME_DIR="$2/run" XDG_DATA_HOME="$2/data" XDG_CONFIG_HOME="$2/config" \
      XDG_CACHE_HOME="$2/cache" WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1 \
      "$1" "$2" "$3" ${4:+"$4"} >"$2/browser-output.txt" 2>&1 &
    pid=$!
    sleep "$5"
    if [ -n "$7" ]; then
      # Without a window manager the keys go to the window under the pointer.
      xdotool mousemove 640 400 key --delay 300 $7
      sleep 2
    fi
    import -window root "$6"
    kill -TERM $pid
    wait $pid || true' \
    shot "$private_run" "$scratch" "$exe" "$url" "$settle" "$out/$name.png" "$keys"
  rm -rf "$scratch"
  echo "wrote docs/$name.png"
}

common='"quick_sites":'"$sites"',"robot_message":"","support_links":{"whatsapp":"+20 100 123 4567","discord":"https://discord.gg/example","facebook":""}'
shot start-ar '{"ui_language":"ar","support_links":{"whatsapp":"+20 100 123 4567","discord":"https://discord.gg/example","facebook":""}}'
shot start-en '{"ui_language":"en",'"$common"'}'
shot start-light '{"ui_language":"en","theme":'"$light"','"$common"'}'
shot blocked-en '{"ui_language":"en"}' 'https://vandrel.invalid/page.html?type=blocked&u=https%3A%2F%2Fblocked.example%2Fvideos%3Fid%3D42'
shot blocked-ar '{"ui_language":"ar"}' 'https://vandrel.invalid/page.html?type=reels&u=https%3A%2F%2Fwww.youtube.com%2Fshorts%2FdQw4w9WgXcQ'
shot crashed-en '{"ui_language":"en"}' 'https://vandrel.invalid/page.html?type=crashed&u=https%3A%2F%2Fgames.example%2Fplay%3Flevel%3D3'
shot crashed-ar '{"ui_language":"ar"}' 'https://vandrel.invalid/page.html?type=crashed&u=https%3A%2F%2Fgames.example%2Fplay%3Flevel%3D3'
shot admin-en '{"ui_language":"en"}' --panel
shot admin-ar '{"ui_language":"ar"}' --panel
cafe='{"blocked_sites":["casino.example","bets.example","poker.example"],"safe_search":true,"block_popups":true}'
shot admin-managed-en '{"ui_language":"en"}' --panel "$cafe" Down
shot admin-managed-ar '{"ui_language":"ar"}' --panel "$cafe" Down
shot admin-managed-light '{"ui_language":"en","theme":'"$light"'}' --panel "$cafe" Down
