#!/usr/bin/env bash
# Configures (once; again after a configure that failed) and builds one build folder.
#   scripts/configure.sh BUILD_DIR BUILD_TYPE [extra cmake arguments...] -- [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."

dir="$1"; type="$2"; shift 2
args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Configured once, and again whenever the last configure did not finish: a failed one leaves a cache but
# no build system, and building would then say only "Makefile: No such file or directory".
configured="$dir/.configured"
if [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$configured" ]; then
    rm -f "$configured"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "${args[@]}" >/dev/null
    touch "$configured"
fi

# Let build folders share compiled objects (JUCE above all): paths relative to the project, and the
# build folder left out of the hash.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Nor the builder's locale (ccache hashes LANG and LC_* by default, for the language of the compiler's
# messages): a builder with another locale gets the same objects from the cache.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}locale"

# Every build takes the release's time, the changelog's, for whatever reads the time of building (the
# compilers' __DATE__ and __TIME__ in JUCE's sources, CPack): the same sources give the same bytes
# whenever they are built, and the compiler cache can serve those sources too.
SOURCE_DATE_EPOCH="$(scripts/source-date-epoch.sh)"
export SOURCE_DATE_EPOCH

jobs="$(nproc 2>/dev/null || echo 2)"
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
    cmake --build "$dir" -j "$jobs"
fi
