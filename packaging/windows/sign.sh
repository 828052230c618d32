#!/usr/bin/env bash
# Signs a Windows program or installer package in place with an Authenticode signature (Debian's osslsigncode),
#   packaging/windows/sign.sh FILE DESCRIPTION
# and checks the signature it made; or checks, before a signed program is packed and as a signed
# package leaves, that FILE carries an intact signature made with the signing certificate:
#   packaging/windows/sign.sh --verify FILE
# DESCRIPTION is the name that Windows shows for the signed program, in its elevation prompt for one.
#
# The key, from the environment, one of:
# - in a token, through PKCS#11 (what public certificate authorities require of code-signing keys):
#   FIRMWARE_SIGN_PKCS11_MODULE (the token's PKCS#11 module), FIRMWARE_SIGN_PKCS11_KEY (a PKCS#11 URI of
#   the key, "pkcs11:token=...;object=...;type=private"), FIRMWARE_SIGN_CERTS (the certificate chain,
#   PEM, the signing certificate first); the key never leaves the token;
# - in a file: FIRMWARE_SIGN_PKCS12 (a PKCS#12 file with the certificate and its key).
# FIRMWARE_SIGN_PASSWORD_FILE holds the token's PIN or the PKCS#12 file's password on its first line.
#
# FIRMWARE_SIGN_TIMESTAMP_URL: one or more RFC 3161 time-stamping servers, separated by blanks, tried in
# turn until one answers; its countersignature keeps the signature valid after the certificate expires.
# A signature without one is refused, unless the variable says "none" and FIRMWARE_SIGN_DEVELOPMENT=1
# says that this is a development build, never a release: each such signing then says so.
set -euo pipefail

# Signed by the signing certificate and no other, and the signed digest is the file's own.
verify()
{
    local file="$1" work leaf status=0
    work="$(mktemp -d)"
    # The signing certificate: the chain's first, or the PKCS#12 file's own.
    if [ -n "${FIRMWARE_SIGN_PKCS11_MODULE:-}" ]; then
        : "${FIRMWARE_SIGN_CERTS:?names no certificate chain}"
        cp "$FIRMWARE_SIGN_CERTS" "$work/chain.pem"
    else
        : "${FIRMWARE_SIGN_PKCS12:?names no certificate}" "${FIRMWARE_SIGN_PASSWORD_FILE:?names no password file}"
        openssl pkcs12 -in "$FIRMWARE_SIGN_PKCS12" -passin "file:$FIRMWARE_SIGN_PASSWORD_FILE" -nokeys -clcerts \
            -out "$work/chain.pem" 2> "$work/openssl.log" || { cat "$work/openssl.log" >&2; rm -rf "$work"; return 1; }
    fi
    openssl x509 -in "$work/chain.pem" -outform DER -out "$work/leaf.der"
    leaf="$(sha256sum "$work/leaf.der" | cut -d' ' -f1)"
    # Trusted: the public roots and the chain itself (a test certificate is its own root). Signed by that
    # certificate and no other, and the signed digest is the file's own. The time stamp is the
    # time-stamping server's to vouch for; nothing is fetched.
    cat /etc/ssl/certs/ca-certificates.crt "$work/chain.pem" > "$work/trusted.pem" 2>/dev/null ||
        cp "$work/chain.pem" "$work/trusted.pem"
    if ! osslsigncode verify -CAfile "$work/trusted.pem" -require-leaf-hash "sha256:$leaf" -ignore-timestamp \
            -ignore-cdp -in "$file" > "$work/verify.log" 2>&1; then
        grep -E 'verification|Failed|Error|error' "$work/verify.log" | awk '!seen[$0]++' >&2
        echo "sign.sh: $file carries no intact signature of the signing certificate" >&2
        status=1
    fi
    rm -rf "$work"
    return $status
}

if [ "${1:-}" = "--verify" ]; then
    verify "$2"
    exit
fi

file="$1"
description="$2"
: "${FIRMWARE_SIGN_PASSWORD_FILE:?names no password or PIN file}"

key=()
if [ -n "${FIRMWARE_SIGN_PKCS11_MODULE:-}" ]; then
    : "${FIRMWARE_SIGN_PKCS11_KEY:?names no key (a PKCS#11 URI)}" "${FIRMWARE_SIGN_CERTS:?names no certificate chain}"
    key=(-pkcs11module "$FIRMWARE_SIGN_PKCS11_MODULE" -key "$FIRMWARE_SIGN_PKCS11_KEY" -certs "$FIRMWARE_SIGN_CERTS")
else
    : "${FIRMWARE_SIGN_PKCS12:?names no certificate (FIRMWARE_SIGN_PKCS12 or FIRMWARE_SIGN_PKCS11_MODULE)}"
    key=(-pkcs12 "$FIRMWARE_SIGN_PKCS12")
fi

case "${FIRMWARE_SIGN_TIMESTAMP_URL:-}" in
    "")
        echo "sign.sh: no time-stamping server (FIRMWARE_SIGN_TIMESTAMP_URL): the signature would end with the" \
             "certificate. Name one or more (\"none\", without a time stamp, is for development builds only)." >&2
        exit 1 ;;
    none)
        if [ "${FIRMWARE_SIGN_DEVELOPMENT:-}" != 1 ]; then
            echo "sign.sh: FIRMWARE_SIGN_TIMESTAMP_URL=none (no time stamp) is for development builds only, and this" \
                 "build is not one: set FIRMWARE_SIGN_DEVELOPMENT=1 for one, or name a time-stamping server." >&2
            exit 1
        fi
        servers=("") ;;
    *) read -ra servers <<< "$FIRMWARE_SIGN_TIMESTAMP_URL" ;;
esac

# Everything that signing writes goes into a folder of its own that only the builder can enter (mktemp
# makes it 0700), never beside the file: a name there would be another user's to plant first.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The password or PIN is the file's first line, without its line end (as openssl's "file:" source reads
# it); it reaches osslsigncode through a pipe, never on a command line. SHA-256, which Windows requires
# of new signatures.
for server in "${servers[@]}"; do
    timestamp=()
    [ -z "$server" ] || timestamp=(-ts "$server")
    rm -f "$work/signed"
    if head -n 1 "$FIRMWARE_SIGN_PASSWORD_FILE" | tr -d '\r\n' |
        osslsigncode sign "${key[@]}" -readpass /dev/stdin -h sha256 -n "$description" "${timestamp[@]}" \
            -in "$file" -out "$work/signed" > "$work/sign.log" 2>&1; then
        # What was signed is checked before it takes the file's place: a signature that does not hold
        # (a key that is not the certificate's, a file changed as it was signed) leaves the file as it was.
        if ! verify "$work/signed"; then
            echo "sign.sh: $file was signed, but the signature does not hold; the file is left unsigned" >&2
            exit 1
        fi
        mv -f "$work/signed" "$file"
        [ -n "$server" ] || echo "sign.sh: WARNING: $file is signed without a time stamp (development build):" \
                                 "its signature ends when the certificate expires" >&2
        exit 0
    fi
    [ -z "$server" ] || echo "sign.sh: signing with a time stamp from $server failed" >&2
done
cat "$work/sign.log" >&2
echo "sign.sh: $file was not signed" >&2
exit 1
