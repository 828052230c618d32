#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test
scripts/configure.sh build/test Debug

# Tests that open real windows need an X server; a private Xvfb serves them. -noreset keeps the atoms
# that a test interns alive between its clients.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build/test --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"

# The fuzz targets (tests/fuzz), a few seconds each, in a clang build of their own.
if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ scripts/configure.sh build/fuzz RelWithDebInfo -DFIRMWARE_FUZZ=ON -- fuzz_targets
    ctest --test-dir build/fuzz --output-on-failure -L fuzz
fi

# The Windows program, installer and tests, cross-built with MinGW-w64 and run under Wine (label
# "windows"; scripts/windows-tests.sh).
scripts/windows-tests.sh
