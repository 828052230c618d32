#!/usr/bin/env bash
# Builds the Debian packages from a Release build:
#   ./package.sh [BUILD_DIR [CMAKE_ARGUMENTS...]]    (default build/package; the .deb files land there;
#                                                    the arguments apply to a folder configured before too)
# korvane-firmware-updater_<version>-<revision>_<arch>.deb holds the program, korvane-virtual-pedal_…
# the virtual pedal (docs/debian.md). Install with: sudo apt install ./build/package/korvane-firmware-updater_*.deb
#
# Or the Windows x64 program and its installer, cross-built with MinGW-w64:
#   ./package.sh --windows [BUILD_DIR [CMAKE_ARGUMENTS...]]   (default build/windows)
# BUILD_DIR/FirmwareUpdater_artefacts/Release/FirmwareUpdater.exe and
# BUILD_DIR/FirmwareUpdater-<version>-x64.msi (Windows Installer; "msiexec /i FILE /qn" installs silently). The CMake arguments
# (the firmware image, its version and SVN number) apply to a folder configured before as well. Wine,
# which the build runs the image validator under, keeps its prefix beside BUILD_DIR (build/wine-prefix
# for build/windows; WINEPREFIX says otherwise). With a signing key
# in the environment, the program and the package are signed; without, neither. The key
# is in a token (FIRMWARE_SIGN_PKCS11_MODULE, FIRMWARE_SIGN_PKCS11_KEY, FIRMWARE_SIGN_CERTS) or in a
# PKCS#12 file (FIRMWARE_SIGN_PKCS12); FIRMWARE_SIGN_PASSWORD_FILE holds its PIN or password, and
# FIRMWARE_SIGN_TIMESTAMP_URL one or more RFC 3161 time-stamping servers ("none": no time stamp, for a
# development build alone, which FIRMWARE_SIGN_DEVELOPMENT=1 declares) (packaging/windows/sign.sh).
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--windows" ]; then
    shift
    dir=build/windows
    if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
        dir="$1"
        shift
    fi
    # MinGW-w64, msitools, Wine and osslsigncode (checked at every run: scripts/windows-deps.sh installs
    # only when it builds), and libpng, libjpeg and GoogleTest cross-built once from Debian's sources.
    scripts/install-deps.sh windows
    scripts/windows-deps.sh
    mkdir -p "$dir"
    # One build in the folder at a time (scripts/windows-tests.sh takes the same lock).
    exec 7>"$dir/.build.lock"
    flock 7
    WINEPREFIX="${WINEPREFIX:-$(cd "$dir/.." && pwd)/wine-prefix}"
    export WINEPREFIX
    # The signing settings follow the environment at every run, also in a folder configured before.
    signing=()
    for setting in FIRMWARE_SIGN_PKCS11_MODULE FIRMWARE_SIGN_PKCS11_KEY FIRMWARE_SIGN_CERTS FIRMWARE_SIGN_PKCS12 \
                   FIRMWARE_SIGN_PASSWORD_FILE FIRMWARE_SIGN_TIMESTAMP_URL FIRMWARE_SIGN_DEVELOPMENT; do
        signing+=("-D$setting=${!setting:-}")
    done
    if ! { { [ ! -f "$dir/CMakeCache.txt" ] || cmake "$dir" "${signing[@]}" "$@"; } &&
           scripts/configure.sh "$dir" Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
               "${signing[@]}" "$@" -- FirmwareUpdater windows_installer; } > "$dir/package.log" 2>&1; then
        tail -n 40 "$dir/package.log" >&2
        exit 1
    fi
    # The artefacts' SHA-256, which anyone who builds the same sources gets too (docs/reproducible.md).
    sha256sum "$dir"/FirmwareUpdater_artefacts/Release/FirmwareUpdater.exe "$dir"/FirmwareUpdater-*-x64.msi
    if [ -z "${FIRMWARE_SIGN_PKCS11_MODULE:-}${FIRMWARE_SIGN_PKCS12:-}" ]; then
        echo "Windows build unsigned (set FIRMWARE_SIGN_PKCS11_MODULE or FIRMWARE_SIGN_PKCS12 to sign)"
    fi
    exit 0
fi
dir="${1:-build/package}"
[ $# -gt 0 ] && shift

scripts/install-deps.sh run
# CPack reads the binaries' library dependencies with dpkg-shlibdeps, and recognises binaries with file.
if ! command -v dpkg-shlibdeps >/dev/null || ! command -v file >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq dpkg-dev file >/dev/null
fi

# CPack writes the packages' own members (debian-binary, control.tar.gz, data.tar.gz) with modes from the
# umask, which the .deb's ar headers record: the builder's umask (0002 for a Debian or Ubuntu user with
# a group of their own) would make other packages.
umask 0022
mkdir -p "$dir"
rm -f "$dir"/*.deb
# Debian's build flags, with all of its hardening (fortified functions, stack protector, read-only
# relocations bound at start); the optimisation stays the Release build's, and no debug information
# goes into binaries that are shipped stripped. CMake reads no CPPFLAGS: they join the compilers' flags.
# Given at every run, so that a folder configured before gets them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
# JUCE's own sources read the compiler's __DATE__ and __TIME__ (-Wdate-time warns of it): the compiler
# takes them, and CPack the files' times, from SOURCE_DATE_EPOCH, the changelog's newest entry, which
# scripts/configure.sh exports to every build, so that the same sources give the same packages.
export DEB_CPPFLAGS_MAINT_STRIP="-Wdate-time"
flags=(-DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
       -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
       -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
# The compiler's chatter about JUCE's own sources goes to a log, shown only when the build fails.
if ! { { [ ! -f "$dir/CMakeCache.txt" ] || cmake "$dir" "${flags[@]}" "$@"; } &&
       scripts/configure.sh "$dir" Release -DFIRMWARE_BUILD_TESTS=OFF "${flags[@]}" "$@" -- package; } > "$dir/package.log" 2>&1; then
    tail -n 40 "$dir/package.log" >&2
    exit 1
fi
sha256sum "$dir"/*.deb
