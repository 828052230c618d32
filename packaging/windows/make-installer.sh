#!/usr/bin/env bash
# Makes the Windows Installer package from packaging/windows/FirmwareUpdater.wxs and the cross-built
# program, with Debian's wixl and msibuild (msitools); the build's "windows_installer" target runs it, and
# so do tests/windows/signing-test.sh and installer-test.sh (the latter for an older version):
#   packaging/windows/make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# With a signing key in the environment (FIRMWARE_SIGN_PKCS11_MODULE or FIRMWARE_SIGN_PKCS12, and the
# rest that packaging/windows/sign.sh lists) the package is signed and its signature checked. The program
# is signed when it is built, before it comes here: its signature is checked before it is packed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 6 ] || { echo "usage: make-installer.sh OUTPUT PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }
output="$1" program="$2" license="$3" icon="$4" version="$5" product="$6"

signed=""
if [ -n "${FIRMWARE_SIGN_PKCS11_MODULE:-}${FIRMWARE_SIGN_PKCS12:-}" ]; then
    signed=1
    "$here/sign.sh" --verify "$program" || { echo "make-installer.sh: the program is not packed unsigned" >&2; exit 1; }
fi

staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
# The cabinet records each file's time: the release's (the changelog's, as in the Debian packages).
epoch="$("$here/../../scripts/source-date-epoch.sh")"
cp "$program" "$staged/FirmwareUpdater.exe"
cp "$license" "$staged/LICENSE.txt"
cp "$icon" "$staged/FirmwareUpdater.ico"
touch -d "@$epoch" "$staged"/*

# wixl makes up a package code and takes the clock's time: the codes come from what is packed, and the
# time is the release's, so that the same sources give the same package. Another program, licence,
# icon, version or recipe is another product code (and package code): each build replaces the last.
digest="$( { cat "$here/FirmwareUpdater.wxs" "$0" "$staged"/*; printf '%s\n' "$version" "$product"; } | sha256sum | cut -c1-64)"
uuid()
{
    local h
    h="$(printf '%s %s' "$1" "$digest" | sha256sum)"
    # An RFC 9562 version 8 (vendor-made) UUID, in capitals as Windows Installer writes GUIDs.
    printf '%s-%s-8%s-%x%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(( (0x${h:16:1} & 3) | 8 )) "${h:17:3}" "${h:20:12}" |
        tr a-f A-F
}
product_code="$(uuid product)"
package_code="$(uuid package)"
# Windows Installer compares file versions when it replaces a file: the program's own, from its version
# record (VS_FIXEDFILEINFO), which wixl leaves out.
file_version="$(python3 - "$staged/FirmwareUpdater.exe" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
key = data.find("VS_VERSION_INFO".encode("utf-16-le"))
at = data.find(struct.pack("<I", 0xFEEF04BD), key) if key >= 0 else -1
if at < 0:
    sys.exit("make-installer.sh: the program has no version record")
ms, ls = struct.unpack_from("<II", data, at + 8)
print("%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
PYTHON
)"
# A package that is not whole, or not signed as it should be, is not left where the build expects one.
rm -f "$output"
frozen=(env TZ=UTC faketime -f "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')")
# The product's UpgradeCode, whose home is the .wxs, as Windows Installer writes GUIDs.
upgrade="{$(sed -n 's/.*UpgradeCode="\([0-9a-fA-F-]*\)".*/\1/p' "$here/FirmwareUpdater.wxs" | tr a-f A-F)}"
[ "${#upgrade}" -eq 38 ] || { echo "make-installer.sh: no UpgradeCode in FirmwareUpdater.wxs" >&2; exit 1; }
# wixl knows neither AllowSameVersionUpgrades nor the package code: a rebuild of the same version (its
# product code is another) replaces the installed one rather than going in beside it.
# wixl reads the files named in the .wxs from the folder it runs in.
if ! (cd "$staged" && "${frozen[@]}" wixl -a x64 -o package.msi \
        -D "Version=$version" -D "ProductName=$product" -D "ProductCode=$product_code" \
        "$here/FirmwareUpdater.wxs") 2> "$staged/wixl.log" ||
   ! "${frozen[@]}" msibuild "$staged/package.msi" \
        -q "UPDATE \`File\` SET \`Version\` = '$file_version' WHERE \`File\` = 'FirmwareUpdater.exe'" \
        -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" \
        -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
            VALUES ('$upgrade', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
        -s "$product $version" Korvane "x64;1033" "{$package_code}" 2>> "$staged/wixl.log"; then
    cat "$staged/wixl.log" >&2
    echo "make-installer.sh: no package made" >&2
    exit 1
fi
if [ -n "$signed" ]; then
    "$here/sign.sh" "$staged/package.msi" "$product" || exit 1
fi
mv "$staged/package.msi" "$output"
# The package is checked as it leaves.
if [ -n "$signed" ] && ! "$here/sign.sh" --verify "$output"; then
    rm -f "$output"
    echo "make-installer.sh: the package's signature does not hold; no package made" >&2
    exit 1
fi
