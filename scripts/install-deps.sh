#!/usr/bin/env bash
# Installs the Debian packages that the build needs, and nothing when they are all there.
#   scripts/install-deps.sh run        what building and running the updater needs
#   scripts/install-deps.sh test-build that, plus what building the test suite needs (./test.sh builds
#                                      while the rest of "test" installs)
#   scripts/install-deps.sh test       that, plus what running the test suite needs
#   scripts/install-deps.sh windows    the Windows cross build: MinGW-w64, msitools' wixl, Wine, and the
#                                      source packages of the image libraries that MinGW lacks (see below)
#   scripts/install-deps.sh wine       Wine and an X server alone, to run the Windows program built elsewhere
#                                      (tests/windows/uia-wine-test.sh in the Debian 13 root)
#   scripts/install-deps.sh debian13-root   what makes the Debian 13 root (scripts/debian13-root.sh)
# Several kinds at once (scripts/install-deps.sh test windows) install in one go.
set -euo pipefail

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(run)
for kind in "${kinds[@]}"; do
    case "$kind" in
        run|test-build|test|windows|wine|debian13-root) ;;
        *) echo "install-deps.sh: unknown kind '$kind': run, test-build, test, windows, wine or debian13-root" >&2; exit 2 ;;
    esac
done

# Whether any of the kinds asked for is one of these.
wants()
{
    local kind wanted
    for kind in "${kinds[@]}"; do
        for wanted in "$@"; do
            [ "$kind" = "$wanted" ] && return 0
        done
    done
    return 1
}

# What the builds compile and link with goes in without the packages that these merely recommend:
# they would bring some 160 more, nearly all behind juce-modules-source's development packages
# (codecs, GStreamer's plug-ins, ImageMagick, Ghostscript), none of which a build reads. The tools that the tests run come
# as Debian installs them, with what they recommend (Wine its fonts, the X server its core fonts).
build_packages=()
packages=()
if wants run test-build test; then
    build_packages+=(
        cmake make g++ pkg-config ccache
        juce-modules-source
        libasound2-dev libfreetype-dev libfontconfig1-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
        zlib1g-dev libpng-dev libjpeg-dev
        # the bridge to the Linux desktop's screen readers (view/atspi): ATK and its AT-SPI adaptor
        libatk1.0-dev libatk-bridge2.0-dev
        # Without fonts.conf JUCE finds no font and draws no text.
        fontconfig-config fonts-dejavu-core
    )
fi

if wants test-build test; then
    build_packages+=(libgtest-dev)
fi

if wants test; then
    packages+=(
        xvfb xauth xdotool x11-utils
        # a window manager that draws frames, for the tests of the windows' sizes on a desktop
        openbox
        # clang with its sanitizer and libFuzzer runtimes; both named for the release's own clang (Debian
        # 12: 14, Debian 13: 19, which has no libclang-rt-14-dev)
        clang libclang-rt-dev
        # the guest machine with a real ALSA sequencer (tools/guest; xz and zstd unpack Debian 12's and 13's
        # kernels), and the Debian package it installs
        qemu-system-x86 busybox-static kmod xz-utils zstd alsa-utils dpkg-dev file
        # man: the guest reads the installed manual page with it
        man-db
        # Debian's own checkers of the packages, their desktop entry and their software-centre entry
        lintian desktop-file-utils appstream
        # the screen-reader tests (tests/program/atspi): a private D-Bus session with the accessibility
        # bus, an AT-SPI client (pyatspi), and Orca speaking through speech-dispatcher into a file
        dbus-bin at-spi2-core python3-pyatspi orca speech-dispatcher
    )
fi

if wants windows; then
    build_packages+=(cmake make pkg-config ccache juce-modules-source)
    packages+=(
        # POSIX threads flavour: std::thread needs it; the win32 flavour has none
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
        # GoogleTest's sources, compiled for the cross target like everything else
        googletest
        # the Windows Installer package: wixl and msibuild make it, faketime holds its times to the
        # release's, msiinfo reads it back in the tests
        wixl msitools faketime
        # Authenticode signing, and the signing test's throwaway certificates; python3 serves its time
        # stamps over HTTP, and reads the program's version record for the package (make-installer.sh)
        osslsigncode openssl python3
        # signing with a key that stays in a token (PKCS#11): the signing test's software token and
        # OpenSSL's engine that reaches it
        softhsm2 libengine-pkcs11-openssl
        # xwininfo: the installer's test waits for the running program's window
        x11-utils
        # apt-get source; wrestool reads the version record back from the executable
        dpkg-dev icoutils
    )
fi

# Wine and an X server for it: the Windows build runs the image validator under Wine, the tests their
# windows
if wants windows wine; then
    packages+=(wine64 xvfb xauth)
fi

if wants debian13-root; then
    packages+=(debootstrap)
fi

# Debian packages libpng and libjpeg for MinGW in source form only: the Windows build compiles them from
# Debian's own source packages, which apt fetches once a deb-src entry mirrors the existing deb one.
add_deb_src()
{
    grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
    local target
    if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
        echo "Adding Debian's source packages to apt's sources needs root or sudo." >&2
        exit 1
    fi
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        target=/etc/apt/sources.list.d/korvane-deb-src.sources
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$target" >/dev/null
    else
        target=/etc/apt/sources.list.d/korvane-deb-src.list
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$target" >/dev/null
    fi
    echo "Added $target (Debian's source packages)"
    return 1
}

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing_build=()
for p in "${build_packages[@]}"; do
    is_installed "$p" || missing_build+=("$p")
done
missing=()
for p in "${packages[@]}"; do
    is_installed "$p" || missing+=("$p")
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

sources_added=0
if wants windows; then
    add_deb_src || sources_added=1
fi

[ ${#missing_build[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ] && [ $sources_added -eq 0 ] && exit 0

if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "Installing ${missing_build[*]} ${missing[*]} needs root or sudo." >&2
    exit 1
fi

$sudo apt-get update -qq
if [ ${#missing_build[@]} -gt 0 ]; then
    echo "Installing: ${missing_build[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_build[@]}" >/dev/null
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
