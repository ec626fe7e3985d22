#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the browser need.
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  # the package: cpack's dependency list, man page compression, the clean Debian root
  # its test installs into, and the kiosk session's blanking switch and keyboard options
  dpkg-dev gzip debootstrap util-linux x11-xserver-utils x11-xkb-utils man-db
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libcpp-httplib-dev libidn2-dev
  libwebkitgtk-6.0-dev libgtk-4-dev libx11-dev libxss-dev
  xvfb xauth openbox xdotool x11-utils imagemagick
  # the end-to-end tests read the address bar through the X clipboard
  xclip
  fonts-dejavu-core fonts-noto-core
  # the start page's quick-site icons are emoji
  fonts-noto-color-emoji
  clang libclang-rt-14-dev
  # tar needs xz to unpack the video converter's archive
  xz-utils
  # the mascot's frames and the logo are drawn as SVG and converted at build time
  librsvg2-bin webp
  # the Wayland side: the compositor's idle notifications, and the kiosk under cage with
  # its test's tools (cage needs Xwayland to start; sway's headless back end takes keys)
  libwayland-dev wayland-protocols
  cage xwayland grim wtype sway
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
