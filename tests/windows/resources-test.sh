#!/usr/bin/env bash
# The Windows program's resources, read back from the executable (icoutils' wrestool), as Windows and
# Explorer read them:
# - its manifest (RT_MANIFEST, id 1), the very text the build made of app/FirmwareUpdater.exe.manifest.in,
#   well-formed: the user's own rights (asInvoker), Windows 7, 8, 8.1 and 10/11 declared supported, and
#   the awareness of screen resolution that the framework asks for (docs/windows.md);
# - its version record: the product as the installer names it, "Korvane Zarmin3 Firmware Updater" by
#   "Korvane", its copyright, its file name, the version, and the project's name FirmwareUpdater as its
#   internal and product name;
# - its icon.
#   tests/windows/resources-test.sh FirmwareUpdater.exe BUILT_MANIFEST VERSION
set -uo pipefail

exe="${1:?usage: resources-test.sh FirmwareUpdater.exe BUILT_MANIFEST VERSION}"
built_manifest="${2:?the manifest the build made}"
version="${3:?the version}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok:   $*"; }

echo "--- wrestool -l"
wrestool -l "$exe" | tee "$work/list"
grep -q -- '--type=24 --name=1 ' "$work/list" || fail "no manifest resource (type 24, RT_MANIFEST, id 1)"
grep -q -- '--type=16 ' "$work/list" || fail "no version record (type 16)"
grep -q -- '--type=14 ' "$work/list" || fail "no icon (type 14)"

echo "--- the manifest"
wrestool -x --raw -t 24 -n 1 "$exe" > "$work/manifest.xml" 2>/dev/null
if [ ! -s "$work/manifest.xml" ]; then
    fail "no manifest could be extracted"
else
    cat "$work/manifest.xml"
    if cmp -s "$work/manifest.xml" "$built_manifest"; then
        ok "the embedded manifest is the built one ($built_manifest), byte for byte"
    else
        fail "the embedded manifest differs from $built_manifest"
    fi
    python3 - "$work/manifest.xml" <<'PYTHON' || failures=$((failures + 1))
import sys
import xml.etree.ElementTree as ElementTree

asm_v1 = "{urn:schemas-microsoft-com:asm.v1}"
asm_v3 = "{urn:schemas-microsoft-com:asm.v3}"
compat = "{urn:schemas-microsoft-com:compatibility.v1}"
ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
failed = False

def check(condition, good, bad):
    global failed
    print(("ok:   " + good) if condition else ("FAIL: " + bad))
    failed = failed or not condition

try:
    root = ElementTree.parse(sys.argv[1]).getroot()
except ElementTree.ParseError as error:
    print("FAIL: the manifest is not well-formed XML (Windows would refuse to start the program):", error)
    sys.exit(1)

check(root.tag == asm_v1 + "assembly" and root.get("manifestVersion") == "1.0",
      "an assembly manifest, version 1.0", "the root is " + root.tag)
levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter(asm_v3 + "requestedExecutionLevel")]
check(levels == [("asInvoker", "false")], "requestedExecutionLevel asInvoker, no uiAccess",
      "requestedExecutionLevel is %s, not asInvoker without uiAccess" % levels)
versions = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11"}
declared = [e.get("Id").lower() for e in root.iter(compat + "supportedOS")]
missing = [name for guid, name in versions.items() if guid not in declared]
check(not missing, "supportedOS: " + ", ".join(versions[g] for g in declared if g in versions),
      "supportedOS lacks " + ", ".join(missing))
aware = [e.text.strip() for e in root.iter(ws2005 + "dpiAware")]
awareness = [[v.strip() for v in e.text.split(",")] for e in root.iter(ws2016 + "dpiAwareness")]
# What the framework asks for at run time (juce_win32_Windowing.cpp, setDPIAwareness): per monitor v2
# where Windows has it (10, 1703), else per monitor (10, 1607), else system-wide.
check(awareness == [["PerMonitorV2", "PerMonitor"]], "dpiAwareness PerMonitorV2, falling back to PerMonitor",
      "dpiAwareness is %s, not PerMonitorV2, PerMonitor" % awareness)
check(aware == ["true"], "dpiAware true (system-wide, for Windows before 10 1607)", "dpiAware is %s, not true" % aware)
sys.exit(1 if failed else 0)
PYTHON
fi

echo "--- the version record (wrestool -x --raw -t 16)"
wrestool -x --raw -t 16 "$exe" > "$work/version.bin" 2>/dev/null
# VS_VERSIONINFO: nested blocks of (length, value length, type, UTF-16 key, value, children), each
# aligned on 4 bytes; the fixed part holds the numeric versions.
python3 - "$work/version.bin" "$version" <<'PYTHON' || failures=$((failures + 1))
import struct
import sys

data = open(sys.argv[1], "rb").read()
version = sys.argv[2]

def align(offset):
    return (offset + 3) & ~3

def block(offset):
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = align(value_at + value_size)
    while child < end:
        children.append(block(child))
        child = align(child + struct.unpack_from("<H", data, child)[0])
    return key, kind, value, children

if not data:
    print("FAIL: no version record could be extracted")
    sys.exit(1)
key, _, fixed, children = block(0)
strings = {}
for child_key, _, _, tables in children:
    if child_key == "StringFileInfo":
        for _, _, _, entries in tables:
            for name, _, value, _ in entries:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
numeric = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
print("%s: FILEVERSION %s, PRODUCTVERSION %s" % (key, numeric(file_ms, file_ls), numeric(product_ms, product_ls)))
for name, value in strings.items():
    print('  %-17s "%s"' % (name, value))

wanted = {"CompanyName": "Korvane", "FileDescription": "Korvane Zarmin3 Firmware Updater",
          "OriginalFilename": "FirmwareUpdater.exe", "InternalName": "FirmwareUpdater",
          "ProductName": "FirmwareUpdater", "FileVersion": version, "ProductVersion": version}
failed = False
for name, value in wanted.items():
    if strings.get(name) != value:
        print('FAIL: %s is "%s", not "%s"' % (name, strings.get(name), value))
        failed = True
if "Korvane" not in strings.get("LegalCopyright", ""):
    print('FAIL: LegalCopyright "%s" names no copyright holder Korvane' % strings.get("LegalCopyright"))
    failed = True
if signature != 0xFEEF04BD or numeric(file_ms, file_ls) != version + ".0" or numeric(product_ms, product_ls) != version + ".0":
    print("FAIL: the fixed part's versions are not %s.0" % version)
    failed = True
if not failed:
    print("ok:   the version record names the product, its maker, file and version as the installer does")
sys.exit(1 if failed else 0)
PYTHON

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
