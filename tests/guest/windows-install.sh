#!/usr/bin/env bash
# Installs the Windows program from its installer package as a deployment tool does (msiexec /i /qn),
# under Wine into a prefix of its own, on this machine, for the guest machine's Windows cases:
#   tests/guest/windows-install.sh PACKAGE.msi DIR
# DIR/prefix is the Wine prefix; DIR/program names the installed .exe. Done once per package and Wine
# version; a second run with the same ones does nothing. (What the package does is tested on its own,
# upgrades and removal with it, by tests/windows/installer-test.sh.)
# Why here and not in the guest: creating a prefix and installing take about half a minute here and
# several minutes under emulation, and neither has anything to do with MIDI. The guest reads the prefix
# through its share of this machine's files and writes into its RAM overlay, so every boot starts from
# the state the installer left.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: windows-install.sh PACKAGE.msi DIR" >&2; exit 2; }
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
dir="$2"
wine=/usr/lib/wine/wine64
[ -f "$installer" ] || { echo "windows-install.sh: no package at $installer" >&2; exit 1; }
[ -x "$wine" ] || { echo "windows-install.sh: Wine is missing ($wine; package wine64)" >&2; exit 1; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

wine_sh="$(cd "$(dirname "$0")/../../scripts" && pwd)/wine.sh"
recipe="$( { sha256sum < "$installer"; "$wine" --version; cat "$0" "$wine_sh"; } | sha256sum | cut -c1-16)"
if [ -f "$dir/ready" ] && [ "$(cat "$dir/ready")" = "$recipe" ] && [ -f "$dir/program" ]; then
    exit 0
fi
rm -rf "$dir/prefix" "$dir/ready" "$dir/program"

# scripts/wine.sh makes the prefix as the project's own (no Mono or Gecko, windows unmanaged: the guest's
# X server has no window manager either) and runs msiexec in it.
export WINEPREFIX="$dir/prefix"
started=$(date +%s)
"$wine_sh" msiexec /i "$("$wine_sh" winepath -w "$installer" | tr -d '\r')" /qn > "$dir/install.log" 2>&1 ||
    { echo "msiexec /i /qn failed ($?)" >&2; cat "$dir/install.log" >&2; exit 1; }
# The registry reaches its files when Wine's server ends.
/usr/lib/wine/wineserver -w
echo "prefix made and program installed in $(($(date +%s) - started)) s"

find "$WINEPREFIX/drive_c/Program Files" -iname 'FirmwareUpdater.exe' > "$dir/program"
[ "$(wc -l < "$dir/program")" -eq 1 ] || { echo "windows-install.sh: FirmwareUpdater.exe is not in Program Files" >&2; exit 1; }
echo "installed: $(cat "$dir/program")"
echo "$recipe" > "$dir/ready"
