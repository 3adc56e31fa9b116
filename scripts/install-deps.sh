#!/usr/bin/env bash
# Installs every Debian package the game, the server, the tools and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git clang-14 lld-14 libclang-rt-14-dev
  libsdl2-dev libgl1-mesa-dri libegl-dev libegl-mesa0 libgles-dev libepoxy-dev
  libglm-dev libtinygltf-dev libstb-dev libfreetype-dev fonts-dejavu-core libimgui-dev
  libbullet-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev
  libcurl4-openssl-dev libsqlite3-dev libssl-dev libboost-dev libpq-dev postgresql
  libzip-dev zipcmp zipmerge ziptool libzxing-dev qrencode libqrencode-dev
  libopenal-dev libsndfile1-dev libgtest-dev libgmock-dev libbenchmark-dev
  sox xvfb xauth imagemagick nginx-light python3 haproxy pgbouncer
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present" >&2
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
