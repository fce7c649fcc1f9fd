#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Morvane need.
# Idempotent: prints nothing and changes nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libopencv-dev
    libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    pybind11-dev python3-dev python3-numpy python3-pytest
    # python3 -m morvane.batch: detection over a Dask cluster.
    python3-dask python3-distributed
    # The display tests: Xvfb, xsetroot (the Python capture test), xdotool.
    xvfb xauth x11-xserver-utils xdotool
    # The headless Wayland session of the tests (scripts/with-wayland.sh) and
    # its ScreenCast backend; the window on Wayland (qt6-wayland).
    sway swaybg grim pipewire pipewire-bin wireplumber xdg-desktop-portal dbus dbus-bin
    qt6-wayland
    # tests/wayland/gui-portal-loss.sh: keys (wtype), sway's tree (jq), the
    # window's buttons and boxes through the accessibility bus (gdbus, at-spi2-core).
    wtype jq libglib2.0-bin at-spi2-core
    # Unprivileged runs and mount namespaces of the tests (setpriv, runuser, unshare).
    util-linux
    libpipewire-0.3-dev libwayland-dev wayland-protocols
    fonts-dejavu-core adwaita-icon-theme
    # The wallpapers of the icon scenes' wallpaper kinds (docs/TESTSET.md).
    gnome-backgrounds
    # The Debian package (scripts/package.sh) and its test: the dependencies of the
    # binaries, the manual page from --help, the checks of the package, its menu
    # and software centre entries and its completion.
    dpkg-dev help2man lintian desktop-file-utils appstream bash-completion man-db
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
