# Shared by scripts/demo and scripts/test. Sourced, not run.
set -euo pipefail
VLX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VLX_BUILD=${VLX_BUILD:-$VLX_ROOT/build}

VLX_BUILD_PKGS="cmake ninja-build g++ pkg-config libzip-dev zip unzip googletest libgtest-dev
  qt6-base-dev qt6-svg-dev qt6-wayland qt6-webengine-dev qt6-multimedia-dev libgl-dev libglib2.0-dev libxcb1-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-libav
  fonts-dejavu-core fonts-liberation xdg-utils libcups2-dev
  patchelf xz-utils liblzma-dev zstd libzstd-dev zlib1g-dev libx11-dev python3 dpkg-dev gstreamer1.0-alsa gstreamer1.0-pulseaudio"
VLX_TEST_PKGS="libgsf-bin python3-olefile 7zip xvfb xauth openbox x11-utils x11-apps xdotool wmctrl xfonts-base libxft2
  imagemagick poppler-utils tesseract-ocr tesseract-ocr-rus cups printer-driver-cups-pdf
  libreoffice-writer-nogui pulseaudio pulseaudio-utils espeak-ng lame sox
  dbus-daemon libglib2.0-bin at-spi2-core python3-pyatspi librsvg2-bin
  weston lintian appstream debootstrap binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 python3-pefile icoutils"

# Installs the Debian packages that are missing (as root), or names the one
# command that would.
vlx_need_packages() {
  local missing=() p
  for p in $*; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run this once, then try again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The build fetches Ruffle's pinned npm tarball once (npm pack) into
# third_party/downloads/; with the tarball there, npm is not needed.
vlx_need_npm() {
  ls "$VLX_ROOT"/third_party/downloads/ruffle-rs-ruffle-*.tgz >/dev/null 2>&1 && return 0
  command -v npm >/dev/null && return 0
  vlx_need_packages npm
}

vlx_build() {
  vlx_need_npm
  if [ ! -f "$VLX_BUILD/build.ninja" ]; then
    cmake -S "$VLX_ROOT" -B "$VLX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$VLX_BUILD" --parallel "$(nproc)"
}
