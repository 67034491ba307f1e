#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev
  # The loopback search service of the tests ends the engine's https itself.
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # The browser engine for today's search service, the history's chart and its database.
  qt6-webengine-dev qt6-charts-dev libsqlite3-dev
  # The history packs the texts of its links.
  zlib1g-dev
  # The engine's own process (QtWebEngineProcess), which placewatch-browser starts at run time.
  libqt6webenginecore6-bin
  # The program's icon, drawn from its SVG picture.
  qt6-svg-dev
  # The tests' checks of the desktop entry, the AppStream metadata and the manual page, and
  # `make deb`.
  desktop-file-utils appstream man-db dpkg-dev file
  # systemd-analyze, which checks the daily check's timer and service in the tests, and the
  # private session bus the tests' notification service listens on.
  systemd dbus-daemon
)
case "${1:-}" in
  --fuzz) packages+=(clang libclang-rt-14-dev) ;;
  --format) packages+=(clang-format) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
