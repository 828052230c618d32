# What the Windows test scripts share, sourced by them: the project's root, Wine (scripts/wine.sh) and
# the prefix it runs in (the one scripts/windows-tests.sh made, unless the environment names another),
# `fail`, which reports a failed check and lets the script go on to the next one (the script ends with
# `exit $failed`), and `windows_path`, a file's name as Windows programs under that Wine take it.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
wine="$root/scripts/wine.sh"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
