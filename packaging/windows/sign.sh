#!/usr/bin/env bash
# Signs a Windows program or installer in place with an Authenticode signature (Debian's osslsigncode),
# with the certificate that FIRMWARE_SIGN_PKCS12 names (a PKCS#12 file) and the password held in the file
# that FIRMWARE_SIGN_PASSWORD_FILE names:
#   packaging/windows/sign.sh FILE DESCRIPTION
# DESCRIPTION is the name that Windows shows for the signed program, in its elevation prompt for one.
# With FIRMWARE_SIGN_TIMESTAMP_URL set, an RFC 3161 time-stamping server at that address countersigns
# the signature with the time of signing, so that it stays valid after the certificate expires.
set -euo pipefail
file="$1"
description="$2"
: "${FIRMWARE_SIGN_PKCS12:?names no certificate}" "${FIRMWARE_SIGN_PASSWORD_FILE:?names no password file}"

# The password is the file's first line, without its line end (as openssl's "file:" source reads it);
# it reaches osslsigncode through a pipe, never on a command line. SHA-256, which Windows requires of
# new signatures.
timestamp=()
if [ -n "${FIRMWARE_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp=(-ts "$FIRMWARE_SIGN_TIMESTAMP_URL")
fi
head -n 1 "$FIRMWARE_SIGN_PASSWORD_FILE" | tr -d '\r\n' |
    osslsigncode sign -pkcs12 "$FIRMWARE_SIGN_PKCS12" -readpass /dev/stdin -h sha256 \
        -n "$description" "${timestamp[@]}" -in "$file" -out "$file.signed" > /dev/null
mv -f "$file.signed" "$file"
