#!/usr/bin/env bash
# Installs the Debian packages that the build needs, and nothing when they are all there.
#   scripts/install-deps.sh run     what building and running the updater needs
#   scripts/install-deps.sh test    that, plus what the test suite needs
set -euo pipefail

what="${1:-run}"

packages=(
    cmake make g++ pkg-config ccache
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    zlib1g-dev libpng-dev libjpeg-dev
    # Without fonts.conf JUCE finds no font and draws no text.
    fontconfig-config fonts-dejavu-core
)

if [ "$what" = "test" ]; then
    packages+=(
        libgtest-dev
        xvfb xauth xdotool x11-utils
        # a window manager that draws frames, for the tests of the windows' sizes on a desktop
        openbox
        # clang with its sanitizer and libFuzzer runtimes
        clang libclang-rt-14-dev
        # the guest machine with a real ALSA sequencer (tools/guest), and the Debian package it installs
        qemu-system-x86 busybox-static kmod xz-utils alsa-utils dpkg-dev file
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
