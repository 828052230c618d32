#!/usr/bin/env bash
# A signed build, with a throwaway self-signed certificate made here: the program, the uninstaller and
# the installer carry Authenticode signatures that osslsigncode verifies, with that certificate as the
# one trusted root, each time-stamped by a time-stamping server started here on 127.0.0.1 (openssl ts,
# with a throwaway certificate of its own), and a byte changed in the installer breaks its signature.
# Without a time-stamping server, a signature carries no time stamp. Made from the build's own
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
server=""
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT

# The certificate, and its password in a file, as a signing build is given them.
subject="Korvane throwaway test certificate $$"
{ openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$subject" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$work/key.pem" -out "$work/certificate.pem" &&
  printf 'throwaway password\n' > "$work/password" &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" -passout "file:$work/password" \
      -out "$work/certificate.p12"; } > "$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; echo "FAIL: no throwaway certificate"; exit 1; }
export FIRMWARE_SIGN_PKCS12="$work/certificate.p12" FIRMWARE_SIGN_PASSWORD_FILE="$work/password"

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

# Without a time-stamping server: signed, not time-stamped.
cp "$1" "$work/untimed.exe"
"$root/packaging/windows/sign.sh" "$work/untimed.exe" "$product" || fail "signing without a time stamp failed"
untimed="$(osslsigncode verify -CAfile "$work/certificate.pem" -in "$work/untimed.exe" 2>&1)"
echo "$untimed" | grep -q "Signature verification: ok" && ! echo "$untimed" | grep -q "Timestamp time:" ||
    fail "signed without a time-stamping server, the program is not signed alone: $(echo "$untimed" | grep -E 'Timestamp|verification')"
export FIRMWARE_SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat "$work/tsa-port")"

# As the signing build does: the program signed after it is linked, then packed.
cp "$1" "$work/FirmwareUpdater.exe"
"$root/packaging/windows/sign.sh" "$work/FirmwareUpdater.exe" "$product" &&
    "$root/packaging/windows/make-installer.sh" "$work/FirmwareUpdater-signed-setup.exe" "$work/FirmwareUpdater.exe" "$2" "$3" "$4" "$product" ||
    { echo "FAIL: the signed build failed"; exit 1; }

# Signed by this certificate and no other, for this product, and the signed digest is the file's own;
# time-stamped by the server above, whose signature holds.
verify()
{
    local file="$1" output status current calculated
    output="$(osslsigncode verify -CAfile "$work/certificate.pem" -TSA-CAfile "$work/tsa.pem" -in "$file" 2>&1)"
    status=$?
    echo "osslsigncode verify -in $file: exit $status"
    echo "$output" | grep -E 'Current message digest|Calculated message digest|Text description|Subject:|Timestamp time|Issuer: /CN=Korvane throwaway time|Signature verification|^Succeeded|^Failed' | awk '!seen[$0]++'
    current="$(echo "$output" | awk -F': ' '/Current message digest/ { print $2 }')"
    calculated="$(echo "$output" | awk -F': ' '/Calculated message digest/ { print $2 }')"
    [ "$status" -eq 0 ] && echo "$output" | grep -q "Signature verification: ok" && [ -n "$current" ] &&
        [ "$current" = "$calculated" ] && echo "$output" | grep -q "Subject: /CN=$subject" &&
        echo "$output" | grep -q "Text description: $product" && echo "$output" | grep -q "Timestamp time:" &&
        echo "$output" | grep -q "Issuer: /CN=$tsa" && echo "$output" | grep -q "Timestamp Server Signature verification: ok"
}

verify "$work/FirmwareUpdater-signed-setup.exe" || fail "the installer is not signed and time-stamped as it should be"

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
verify "$folder/FirmwareUpdater.exe" || fail "the installed program is not signed and time-stamped as it should be"
verify "$folder/Uninstall.exe" || fail "the installed uninstaller is not signed and time-stamped as it should be"

"$wine" 'C:\KorvaneSigningTest\Uninstall.exe' /S '_?=C:\KorvaneSigningTest'
status=$?
[ "$status" -eq 0 ] || fail "the signed uninstaller ended with $status"
for _ in $(seq 50); do [ -e "$folder" ] || break; sleep 0.2; done
[ ! -e "$folder" ] || fail "the signed uninstaller left $folder"

[ $failed -eq 0 ] && echo "signing: the program, the uninstaller and the installer verified, time-stamped; a changed installer did not; no server, no time stamp"
exit $failed
