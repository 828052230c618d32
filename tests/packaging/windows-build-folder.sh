#!/usr/bin/env bash
# Each build folder's Windows program, installer package and checks are its own. A second build folder,
# configured here with another firmware image (make-dev-image: 530 data messages, another seed), version
# and SVN number, must have its guest machine's Windows package built into its own Windows build folder
# with that image, version and SVN number, install the package from there, and check the
# reproducibility of that folder's program; and so must this build folder, with its own settings. No test
# of either may name the other's Windows build folder or the source tree's build/windows (that of
# ./package.sh --windows).
#   tests/packaging/windows-build-folder.sh SOURCE_DIR BUILD_DIR MAKE_DEV_IMAGE
# The second folder is configured, not built: which folders and settings its tests name is decided
# there, and building it would cross-build the program a second time, minutes of the suite.
set -uo pipefail

source_dir="$(cd "${1:?usage: windows-build-folder.sh SOURCE_DIR BUILD_DIR MAKE_DEV_IMAGE}" && pwd)"
first="$(cd "${2:?build folder}" && pwd)"
make_dev_image="${3:?make-dev-image}"
second="$first/windows-build-folder-check"
trap 'rm -rf "$second"' EXIT
rm -rf "$second"
mkdir -p "$second"

"$make_dev_image" "$second/other.syx" 530 0x5eed1300 || { echo "FAIL: make-dev-image failed"; exit 1; }
start=$SECONDS
if ! cmake -S "$source_dir" -B "$second/build" -DCMAKE_BUILD_TYPE=Debug -DFIRMWARE_IMAGE="$second/other.syx" \
        -DFIRMWARE_VERSION=2.0.01 -DFIRMWARE_SVN_NUMBER=1300 > "$second/configure.log" 2>&1; then
    tail -n 20 "$second/configure.log"
    echo "FAIL: the second build folder could not be configured"
    exit 1
fi
echo "a second build folder with another image configured in $((SECONDS - start)) s: $second/build"

ctest --test-dir "$first" --show-only=json-v1 > "$second/first.json" &&
    ctest --test-dir "$second/build" --show-only=json-v1 > "$second/second.json" ||
    { echo "FAIL: ctest could not list the tests"; exit 1; }

python3 - "$source_dir" "$first" "$second/first.json" "$second/build" "$second/second.json" <<'PYTHON'
import json
import os
import sys

source_dir, first, first_json, second, second_json = sys.argv[1:]

def settings(folder):
    cache = {}
    for line in open(folder + "/CMakeCache.txt"):
        name, _, value = line.strip().partition("=")
        cache[name.split(":")[0]] = value
    image = os.path.normpath(os.path.join(source_dir, cache["FIRMWARE_IMAGE"]))
    return ["-DFIRMWARE_IMAGE=" + image, "-DFIRMWARE_VERSION=" + cache["FIRMWARE_VERSION"],
            "-DFIRMWARE_SVN_NUMBER=" + cache["FIRMWARE_SVN_NUMBER"]]

failed = False

def check(condition, good, bad):
    global failed
    print(("ok:   " + good) if condition else ("FAIL: " + bad))
    failed = failed or not condition

def commands(listing):
    return {test["name"]: test.get("command", []) for test in json.load(open(listing))["tests"]}

folders = {first: commands(first_json), second: commands(second_json)}
for folder, tests in folders.items():
    other = second if folder == first else first
    own_windows = folder + "/windows"
    wanted = settings(folder)
    print("--- %s (%s)" % (folder, " ".join(wanted)))
    package = tests.get("guest.windows.package", [])
    print("guest.windows.package: " + " ".join(package))
    check(package[1:3] == ["--windows", own_windows] and package[3:] == wanted,
          "the guest's Windows package is built in %s with this folder's image, version and SVN number" % own_windows,
          "the guest's Windows package is not built in %s with %s" % (own_windows, " ".join(wanted)))
    install = tests.get("guest.windows.install", [])
    check(len(install) > 1 and install[1].startswith(own_windows + "/FirmwareUpdater-") and install[1].endswith("-x64.msi"),
          "the guest installs the package of " + own_windows,
          "the guest installs %s, not the package of %s" % (install[1:2], own_windows))
    reproducible = tests.get("packaging.windows-reproducible", [])
    print("packaging.windows-reproducible: " + " ".join(reproducible))
    check(reproducible[1:3] == ["windows", own_windows] and reproducible[3:] == wanted,
          "the Windows reproducibility check compares the program and package of " + own_windows,
          "the Windows reproducibility check does not compare those of %s with %s" % (own_windows, " ".join(wanted)))
    foreign = sorted({"%s: %s" % (name, argument) for name, command in tests.items() for argument in command
                      if argument.startswith((source_dir + "/build/windows/", other + "/windows/"))
                      or argument in (source_dir + "/build/windows", other + "/windows")})
    check(not foreign, "no test names another folder's Windows build",
          "tests name another folder's Windows build: " + "; ".join(foreign))
sys.exit(1 if failed else 0)
PYTHON
