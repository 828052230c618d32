#!/usr/bin/env bash
# Cross-builds, once, the libraries that the Windows build needs and Debian ships for MinGW in source
# form only: libpng and libjpeg-turbo from Debian's source packages (apt-get source), and GoogleTest from
# Debian's googletest package. They land, static, in build/windows-deps/x86_64-w64-mingw32, where
# cmake/mingw-w64-x86_64.cmake looks; a later run finds them there and does nothing.
#   scripts/windows-deps.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

deps="$root/build/windows-deps"
prefix="$deps/x86_64-w64-mingw32"
stamp="$prefix/.built"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# Several callers at once (./test.sh's early start of the Windows side, a package build): one builds, the
# others wait for it and then find it built.
mkdir -p "$root/build"
exec 8>"$root/build/windows-deps.lock"
flock 8

# The recipe's own text is part of the stamp: a changed recipe builds again.
recipe="$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi

scripts/install-deps.sh windows

rm -rf "$deps"
mkdir -p "$deps/src" "$prefix"
jobs="$(nproc 2>/dev/null || echo 2)"

cross_build()
{
    local name="$1" source="$2"; shift 2
    cmake -S "$source" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" "$@" >/dev/null
    cmake --build "$deps/build-$name" -j "$jobs" >/dev/null
    cmake --install "$deps/build-$name" >/dev/null
}

echo "Cross-building libpng, libjpeg-turbo and GoogleTest for Windows into $prefix"
# Debian's patches are applied as the package builds them. The newest version first; when a mirror lacks
# it (security updates are not on every mirror), the one of the release's latest point release.
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
for package in libpng1.6 libjpeg-turbo; do
    ( cd "$deps/src" && { apt-get source -qq "$package" >/dev/null 2>&1 ||
                          apt-get source -qq "$package/$suite" >/dev/null 2>&1; } ) || {
        echo "apt-get source $package failed: is there a deb-src entry? (scripts/install-deps.sh windows)" >&2
        exit 1
    }
done

# Static libraries only. libjpeg-turbo's SIMD code would need an assembler (nasm); JUCE decodes at most
# an icon with it, so the portable C code does.
cross_build png "$(ls -d "$deps"/src/libpng1.6-*/)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
cross_build jpeg "$(ls -d "$deps"/src/libjpeg-turbo-*/)" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
# Debian's own libjpeg package installs this internal header too, and Debian's JUCE includes it.
cp "$(ls -d "$deps"/src/libjpeg-turbo-*/)jpegint.h" "$prefix/include/"
# JUCE reads jpeglib.h inside a namespace of its own and takes "boolean" from there; for Windows the
# header leaves it out when <windows.h> came first (rpcndr.h has the same typedef). It is declared
# always: the same type, so the library's layout does not change.
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
cross_build gtest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF

rm -rf "$deps"/build-*
echo "$recipe" > "$stamp"
