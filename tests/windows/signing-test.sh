#!/usr/bin/env bash
# A signed build, with throwaway certificates made here. The program and the installer package are
# signed with a key kept in a token (a SoftHSM token made in a temporary folder, reached through PKCS#11,
# its PIN in a file), each time-stamped by a time-stamping server started here on 127.0.0.1 (openssl
# ts, with a throwaway certificate of its own) after a server that does not answer was tried first;
# osslsigncode verifies both with that certificate as the one trusted root, and a byte changed in the
# package breaks its signature. A signature is refused without a time-stamping server, and so is "none"
# (no time stamp) unless FIRMWARE_SIGN_DEVELOPMENT=1 says that the build is a development one; then a
# PKCS#12 file signs without a time stamp, and each signing, the program's and the package's, says so.
# An unsigned program is not packed into a signed package, and a package whose signature does not hold
# once signed (the signing tool hands back a file with a byte changed) is not left. The signing writes
# nothing beside the file it signs, only into a folder of its own that no one else can enter. Made from
# the build's own program by the build's own scripts (packaging/windows), so nothing is compiled again.
# The signed package installs under Wine's msiexec, its program signed as packed, and uninstalls.
#   tests/windows/signing-test.sh PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME
# (the package's inputs, as cmake/WindowsInstaller.cmake lists them)
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: signing-test.sh PROGRAM_EXE LICENSE ICON VERSION PRODUCT_NAME" >&2; exit 2; }
product="$5"
source "$(dirname "$0")/common.sh"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT

# Two throwaway certificates: one whose key goes into the token, one in a PKCS#12 file with its password
# in a file, as a signing build is given them.
subject="Korvane throwaway token certificate $$"
file_subject="Korvane throwaway file certificate $$"
{ openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$subject" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$work/token-key.pem" -out "$work/certificate.pem" &&
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$file_subject" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$work/key.pem" -out "$work/file-certificate.pem" &&
  printf 'throwaway password\n' > "$work/password" &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/file-certificate.pem" -passout "file:$work/password" \
      -out "$work/certificate.p12"; } > "$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; echo "FAIL: no throwaway certificate"; exit 1; }

# The token: SoftHSM's, in the temporary folder, the key imported (PKCS#8) and then gone from the disk.
export SOFTHSM2_CONF="$work/softhsm2.conf"
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" > "$SOFTHSM2_CONF"
printf '2718\n' > "$work/pin"
{ softhsm2-util --init-token --free --label "Korvane test token" --pin 2718 --so-pin 31415 &&
  openssl pkcs8 -topk8 -nocrypt -in "$work/token-key.pem" -out "$work/token-key.p8" &&
  softhsm2-util --import "$work/token-key.p8" --token "Korvane test token" --label "code signing" --id 01 --pin 2718; } \
    > "$work/softhsm.log" 2>&1 || { cat "$work/softhsm.log"; echo "FAIL: no test token"; exit 1; }
rm -f "$work/token-key.pem" "$work/token-key.p8"
token=(FIRMWARE_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
       "FIRMWARE_SIGN_PKCS11_KEY=pkcs11:token=Korvane%20test%20token;object=code%20signing;type=private"
       "FIRMWARE_SIGN_CERTS=$work/certificate.pem" "FIRMWARE_SIGN_PASSWORD_FILE=$work/pin")
file_key=("FIRMWARE_SIGN_PKCS12=$work/certificate.p12" "FIRMWARE_SIGN_PASSWORD_FILE=$work/password")

# The time-stamping server: openssl ts answers each request (RFC 3161 over HTTP POST) with a certificate
# whose one, critical, use is time stamping, as a time-stamping authority's is.
tsa="Korvane throwaway time-stamping authority $$"
cat > "$work/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = $work/tsa-serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.0.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
CONFIG
echo 01 > "$work/tsa-serial"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$tsa" -addext "extendedKeyUsage=critical,timeStamping" \
    -keyout "$work/tsa-key.pem" -out "$work/tsa.pem" > "$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; echo "FAIL: no throwaway time-stamping certificate"; exit 1; }
python3 - "$work/tsa.cnf" > "$work/tsa-port" 2> "$work/tsa.log" <<'SERVER' &
import http.server, subprocess, sys
class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", sys.argv[1], "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=query, stdout=subprocess.PIPE, check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
SERVER
server=$!
for _ in $(seq 100); do [ -s "$work/tsa-port" ] && break; sleep 0.1; done
[ -s "$work/tsa-port" ] || { cat "$work/tsa.log"; echo "FAIL: the time-stamping server did not start"; exit 1; }

# Without a time-stamping server: refused, the file left as it was; so with "none" in a build that is
# not declared a development one; with "none" in a development build, signed (by the PKCS#12 file)
# without a time stamp, and the signing says so.
cp "$1" "$work/untimed.exe"
for setting in "FIRMWARE_SIGN_TIMESTAMP_URL=" "FIRMWARE_SIGN_TIMESTAMP_URL=none" \
               "FIRMWARE_SIGN_TIMESTAMP_URL=none FIRMWARE_SIGN_DEVELOPMENT=0"; do
    # shellcheck disable=SC2086 # the settings are words
    if env "${file_key[@]}" $setting "$root/packaging/windows/sign.sh" "$work/untimed.exe" "$product" 2> "$work/refused.log"; then
        fail "signed with $setting"
    else
        echo "$setting: $(cat "$work/refused.log")"
    fi
    cmp -s "$1" "$work/untimed.exe" || fail "the refused signing ($setting) changed the program"
done
env "${file_key[@]}" FIRMWARE_SIGN_TIMESTAMP_URL=none FIRMWARE_SIGN_DEVELOPMENT=1 \
    "$root/packaging/windows/sign.sh" "$work/untimed.exe" "$product" 2> "$work/untimed.log" ||
    fail "signing with \"none\" in a development build failed: $(cat "$work/untimed.log")"
grep -q "WARNING: $work/untimed.exe is signed without a time stamp" "$work/untimed.log" ||
    fail "signed without a time stamp, and not a word of it: $(cat "$work/untimed.log")"
untimed="$(osslsigncode verify -CAfile "$work/file-certificate.pem" -in "$work/untimed.exe" 2>&1)"
grep -q "Signature verification: ok" <<< "$untimed" && grep -q "Subject: /CN=$file_subject" <<< "$untimed" &&
    ! grep -q "Timestamp time:" <<< "$untimed" ||
    fail "signed with \"none\", the program is not signed alone: $(echo "$untimed" | grep -E 'Subject|Timestamp|verification')"

# A development build made with "none": the program and the package each signed without a time stamp,
# each signing saying so, and the package's signature holds.
cp "$1" "$work/development.exe"
if env "${file_key[@]}" FIRMWARE_SIGN_TIMESTAMP_URL=none FIRMWARE_SIGN_DEVELOPMENT=1 bash -c '
        "$1/packaging/windows/sign.sh" "$2" "$3" &&
        "$1/packaging/windows/make-installer.sh" "$4" "$2" "$5" "$6" "$7" "$3"' _ \
        "$root" "$work/development.exe" "$product" "$work/development.msi" "$2" "$3" "$4" > "$work/development.log" 2>&1; then
    warnings="$(grep -c 'is signed without a time stamp (development build)' "$work/development.log")"
    echo "a development build without time stamps: $warnings signings, each said so:"
    grep 'is signed without a time stamp' "$work/development.log" | sed 's/^/  /'
    grep -q "WARNING: $work/development.exe is signed" "$work/development.log" && [ "$warnings" -eq 2 ] ||
        fail "a development build signed without time stamps, but not every signing said so"
    grep -q "Signature verification: ok" <<< "$(osslsigncode verify -CAfile "$work/file-certificate.pem" \
        -in "$work/development.msi" 2>&1)" || fail "the development build's package is not signed"
else
    fail "the development build failed: $(tail -n 5 "$work/development.log")"
fi

# The first server does not answer (nothing listens on port 9 here); the next one does.
export FIRMWARE_SIGN_TIMESTAMP_URL="http://127.0.0.1:9/ http://127.0.0.1:$(cat "$work/tsa-port")"
export "${token[@]}"

# An unsigned program is not packed by a signing build.
if "$root/packaging/windows/make-installer.sh" "$work/unsigned.msi" "$1" "$2" "$3" "$4" "$product" 2> "$work/unsigned.log"; then
    fail "a signing build packed an unsigned program"
else
    echo "an unsigned program, to be packed by a signing build: $(tail -n 1 "$work/unsigned.log")"
fi
[ ! -e "$work/unsigned.msi" ] || fail "a signing build made a package of an unsigned program"

# As the signing build does: the program signed after it is linked, then packed; the signing leaves
# nothing beside the program.
mkdir "$work/build"
cp "$1" "$work/build/FirmwareUpdater.exe"
"$root/packaging/windows/sign.sh" "$work/build/FirmwareUpdater.exe" "$product" &&
    "$root/packaging/windows/make-installer.sh" "$work/FirmwareUpdater-signed.msi" "$work/build/FirmwareUpdater.exe" "$2" "$3" "$4" "$product" ||
    { echo "FAIL: the signed build failed"; exit 1; }
[ "$(ls -A "$work/build")" = FirmwareUpdater.exe ] || fail "the signing left beside the program: $(ls -A "$work/build" | paste -sd ' ')"

# Signed by this certificate and no other, for this product, and the signed digest is the file's own;
# time-stamped by the server above, whose signature holds.
verify()
{
    local file="$1" output status current calculated kind
    output="$(osslsigncode verify -CAfile "$work/certificate.pem" -TSA-CAfile "$work/tsa.pem" -in "$file" 2>&1)"
    status=$?
    echo "osslsigncode verify -in $file: exit $status"
    echo "$output" | grep -E 'Current message digest|Calculated message digest|Current DigitalSignature|Calculated DigitalSignature|Text description|Subject:|Timestamp time|Issuer: /CN=Korvane throwaway time|Signature verification|^Succeeded|^Failed' | awk '!seen[$0]++'
    # A program's digest; a package's signed digest of its streams.
    kind="message digest"
    grep -q "Current DigitalSignature" <<< "$output" && kind=DigitalSignature
    current="$(echo "$output" | awk -F': ' -v kind="Current $kind" 'index($0, kind) == 1 { print $2 }')"
    calculated="$(echo "$output" | awk -F': ' -v kind="Calculated $kind" 'index($0, kind) == 1 { print $2 }')"
    [ "$status" -eq 0 ] && grep -q "Signature verification: ok" <<< "$output" && [ -n "$current" ] &&
        [ "$current" = "$calculated" ] && grep -q "Subject: /CN=$subject" <<< "$output" &&
        grep -q "Text description: $product" <<< "$output" && grep -q "Timestamp time:" <<< "$output" &&
        grep -q "Issuer: /CN=$tsa" <<< "$output" && grep -q "Timestamp Server Signature verification: ok" <<< "$output"
}

verify "$work/build/FirmwareUpdater.exe" || fail "the program is not signed and time-stamped as it should be"
verify "$work/FirmwareUpdater-signed.msi" || fail "the package is not signed and time-stamped as it should be"

# The signing tool hands back the package signed but with a byte changed after the signature was made
# (a faulty tool or token, a bad disk, anyone between them): its signature does not hold, and the build
# leaves no package. The tool notes the folder that it was told to write into: the signing's own, which
# only its owner can enter.
mkdir "$work/faulty-signer"
cat > "$work/faulty-signer/osslsigncode" <<'SIGNER'
#!/bin/sh
/usr/bin/osslsigncode "$@" || exit
[ "$1" = sign ] || exit 0
while [ $# -gt 1 ]; do [ "$1" = -out ] && out="$2"; shift; done
stat -c '%a %U %n' "$(dirname "$out")" >> "$FAULTY_SIGNER_NOTES"
offset=$(($(stat -c %s "$out") / 3))
byte="$(od -An -tu1 -j "$offset" -N 1 "$out" | tr -d ' ')"
printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$out" bs=1 seek="$offset" conv=notrunc status=none
SIGNER
chmod +x "$work/faulty-signer/osslsigncode"
if PATH="$work/faulty-signer:$PATH" FAULTY_SIGNER_NOTES="$work/signer-folders" \
        "$root/packaging/windows/make-installer.sh" "$work/faulty.msi" "$work/build/FirmwareUpdater.exe" \
        "$2" "$3" "$4" "$product" > "$work/faulty.log" 2>&1; then
    fail "the package signed with a byte changed afterwards, and the build made a package"
else
    echo "the package changed after its signing: $(grep -E '^sign.sh: .*does not hold' "$work/faulty.log" | head -n 1)"
    grep -q 'does not hold' "$work/faulty.log" || fail "the refusal does not say why: $(tail -n 3 "$work/faulty.log")"
fi
[ ! -e "$work/faulty.msi" ] || fail "a package was left at $work/faulty.msi"
echo "the signing wrote into: $(cat "$work/signer-folders" 2>/dev/null)"
read -r mode owner signing_folder < "$work/signer-folders" 2>/dev/null
[ "${mode:-}" = 700 ] && [ "${owner:-}" = "$(id -un)" ] && [ ! -e "${signing_folder:-/}" ] ||
    fail "the signing did not write into a private folder of its own, removed afterwards"

# A byte of the packed data changed: the signature no longer holds.
cp "$work/FirmwareUpdater-signed.msi" "$work/changed.msi"
offset=$(($(stat -c %s "$work/changed.msi") / 2))
byte="$(od -An -tu1 -j "$offset" -N 1 "$work/changed.msi" | tr -d ' ')"
printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$work/changed.msi" bs=1 seek="$offset" conv=notrunc status=none
if osslsigncode verify -CAfile "$work/certificate.pem" -in "$work/changed.msi" > "$work/changed.log" 2>&1; then
    fail "a changed package still verified"
else
    echo "a changed package: $(grep -E 'Signature verification|^Failed' "$work/changed.log" | awk '!seen[$0]++' | tr '\n' ' ')"
fi

# The signed package under msiexec: the program that it installs is the signed one, whole.
folder="$WINEPREFIX/drive_c/Program Files/Korvane/FirmwareUpdater"
msi="$(windows_path "$work/FirmwareUpdater-signed.msi")"
"$wine" msiexec /i "$msi" /qn > /dev/null 2>&1
status=$?
echo "msiexec /i the signed package /qn: exit $status"
[ "$status" -eq 0 ] || fail "the signed package ended with $status"
cmp -s "$folder/FirmwareUpdater.exe" "$work/build/FirmwareUpdater.exe" && verify "$folder/FirmwareUpdater.exe" ||
    fail "the installed program is not the signed one"
"$wine" msiexec /x "$msi" /qn > /dev/null 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the signed package's removal ended with $status"
[ ! -e "$folder" ] || fail "the removal left $folder"

[ $failed -eq 0 ] && echo "signing: the program and the package signed in the token and verified, time-stamped by the second server; a changed package did not verify; no server refused; \"none\" refused unless in a development build, whose every signing says it has no time stamp; an unsigned program not packed; a broken signature leaves no package; nothing written beside the signed file"
exit $failed
