#!/usr/bin/env bash
# A signed build, with a throwaway self-signed certificate made here: the program, the uninstaller and
# the installer carry Authenticode signatures that osslsigncode verifies, with that certificate as the
# one trusted root, and a byte changed in the installer breaks its signature. Made from the build's own
# program by the build's own scripts (packaging/windows), so nothing is compiled again. The program and
# the uninstaller are checked as the signed installer writes them out under Wine; the signed uninstaller
# then removes the installation again.
#   tests/windows/signing-test.sh PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# (the installer's inputs, as cmake/WindowsInstaller.cmake lists them)
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: signing-test.sh PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }
product="$5"
source "$(dirname "$0")/common.sh"
folder="$WINEPREFIX/drive_c/KorvaneSigningTest"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The certificate, and its password in a file, as a signing build is given them.
subject="Korvane throwaway test certificate $$"
{ openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$subject" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$work/key.pem" -out "$work/certificate.pem" &&
  printf 'throwaway password\n' > "$work/password" &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" -passout "file:$work/password" \
      -out "$work/certificate.p12"; } > "$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; echo "FAIL: no throwaway certificate"; exit 1; }
export FIRMWARE_SIGN_PKCS12="$work/certificate.p12" FIRMWARE_SIGN_PASSWORD_FILE="$work/password"

# As the signing build does: the program signed after it is linked, then packed.
cp "$1" "$work/FirmwareUpdater.exe"
"$root/packaging/windows/sign.sh" "$work/FirmwareUpdater.exe" "$product" &&
    "$root/packaging/windows/make-installer.sh" "$work/FirmwareUpdater-signed-setup.exe" "$work/FirmwareUpdater.exe" "$2" "$3" "$4" "$product" ||
    { echo "FAIL: the signed build failed"; exit 1; }

# Signed by this certificate and no other, for this product, and the signed digest is the file's own.
verify()
{
    local file="$1" output status current calculated
    output="$(osslsigncode verify -CAfile "$work/certificate.pem" -in "$file" 2>&1)"
    status=$?
    echo "osslsigncode verify -in $file: exit $status"
    echo "$output" | grep -E 'Current message digest|Calculated message digest|Text description|Subject:|Signature verification|^Succeeded|^Failed' | awk '!seen[$0]++'
    current="$(echo "$output" | awk -F': ' '/Current message digest/ { print $2 }')"
    calculated="$(echo "$output" | awk -F': ' '/Calculated message digest/ { print $2 }')"
    [ "$status" -eq 0 ] && echo "$output" | grep -q "Signature verification: ok" && [ -n "$current" ] &&
        [ "$current" = "$calculated" ] && echo "$output" | grep -q "Subject: /CN=$subject" &&
        echo "$output" | grep -q "Text description: $product"
}

verify "$work/FirmwareUpdater-signed-setup.exe" || fail "the installer is not signed as it should be"

# A byte of the packed data changed: the signature no longer holds.
cp "$work/FirmwareUpdater-signed-setup.exe" "$work/changed.exe"
offset=$(($(stat -c %s "$work/changed.exe") / 2))
byte="$(od -An -tu1 -j "$offset" -N 1 "$work/changed.exe" | tr -d ' ')"
printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
if osslsigncode verify -CAfile "$work/certificate.pem" -in "$work/changed.exe" > "$work/changed.log" 2>&1; then
    fail "a changed installer still verified"
else
    echo "a changed installer: $(grep -E 'Signature verification|^Failed' "$work/changed.log" | awk '!seen[$0]++' | tr '\n' ' ')"
fi

# What the signed installer writes out (its integrity check passes with the signature on it too).
rm -rf "$folder"
"$wine" "$work/FirmwareUpdater-signed-setup.exe" /S '/D=C:\KorvaneSigningTest'
status=$?
[ "$status" -eq 0 ] || fail "the signed installer ended with $status"
verify "$folder/FirmwareUpdater.exe" || fail "the installed program is not signed as it should be"
verify "$folder/Uninstall.exe" || fail "the installed uninstaller is not signed as it should be"

"$wine" 'C:\KorvaneSigningTest\Uninstall.exe' /S '_?=C:\KorvaneSigningTest'
status=$?
[ "$status" -eq 0 ] || fail "the signed uninstaller ended with $status"
for _ in $(seq 50); do [ -e "$folder" ] || break; sleep 0.2; done
[ ! -e "$folder" ] || fail "the signed uninstaller left $folder"

[ $failed -eq 0 ] && echo "signing: the program, the uninstaller and the installer verified; a changed installer did not"
exit $failed
