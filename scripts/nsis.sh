#!/usr/bin/env bash
# Builds NSIS 3.12, once per machine, from Debian's source package nsis 3.12-1: makensis for this
# machine, and the 64-bit stubs and plug-ins that the Windows installer is made of, cross-built with
# MinGW-w64. Debian 12's own nsis (3.08) lacks the fixes for CVE-2025-43715 and CVE-2026-42171, through
# which an installer or an uninstaller that runs as SYSTEM loads its plug-ins from a folder that another
# user of the PC got to first; only Debian's development suite has 3.12.
#   scripts/nsis.sh              builds it unless it is there, and prints the folder it is in
#   scripts/nsis.sh --makensis   prints the path of its makensis (built before, or the exit code is 1)
# The folder, ${XDG_CACHE_HOME:-~/.cache}/korvane-firmware-updater/nsis-3.12-RECIPE, is shared by every
# checkout and build folder on the machine; RECIPE is this script's fingerprint and its patches', so a
# changed recipe builds anew, beside the old. It holds bin/makensis, etc/nsisconf.nsh and share/nsis
# (NSISDIR: Stubs, Plugins/amd64-unicode, Include, Contrib).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

version=3.12
debian_version=3.12-1
# NSIS as Debian builds it, with two changes of its own (scripts/nsis-*.patch, each says why).
patches=("$here/nsis-stub-relocations.patch" "$here/nsis-default-target.patch")
# What apt fetched and checked against the signed index of Debian's development suite, when this
# recipe was written: a later fetch must give the same bytes.
declare -A sha256=(
    [nsis_3.12-1.dsc]=dfdbcc914f35e0f735c5837e9a3358e4fc65eecca60b2102ed7d3042a6c64d68
    [nsis_3.12.orig.tar.xz]=2f2607d8ef87b79ef1907e9cfbb00002c51d68efb025b97c47ba807a65e13ab5
    [nsis_3.12-1.debian.tar.xz]=558e1bb0214d8a07d7e7d047a16b1255c49b30487db8a1a4b360005056e53431
)

recipe="$(cat "$0" "${patches[@]}" | sha256sum | cut -c1-16)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/korvane-firmware-updater"
dir="$cache/nsis-$version-$recipe"

if [ "${1:-}" = "--makensis" ]; then
    if [ ! -f "$dir/ready" ]; then
        echo "nsis.sh: NSIS $version is not built yet in $dir: run scripts/nsis.sh (scripts/windows-deps.sh does)" >&2
        exit 1
    fi
    echo "$dir/bin/makensis"
    exit 0
fi

# Several checkouts, or a build and a test, may ask at once: one builds, the others wait for it.
mkdir -p "$cache"
exec 9>"$cache/nsis.lock"
flock 9
if [ -f "$dir/ready" ]; then
    echo "$dir"
    exit 0
fi

"$here/install-deps.sh" windows >&2

start=$SECONDS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "Building NSIS $version from Debian's nsis $debian_version into $dir (a few minutes, once)" >&2

# The source package from Debian's development suite, through a private configuration of apt: its
# own source list, package lists and cache in the work folder; the machine's sources stay as they
# are. apt checks the files against the suite's signed index; the hashes above pin the very files.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
# apt's sandbox user must be able to write where it downloads.
chmod 755 "$work"
chmod 777 "$work/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian sid main" \
    > "$apt_dir/sources.list"
apt=(apt-get -q -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
     -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Get::List-Cleanup=0)
if ! { "${apt[@]}" update > "$work/apt.log" 2>&1 &&
       ( cd "$work/download" && "${apt[@]}" source --download-only "nsis=$debian_version" ) >> "$work/apt.log" 2>&1; }; then
    tail -n 20 "$work/apt.log" >&2
    echo "nsis.sh: apt could not fetch the source package nsis $debian_version from Debian's development" \
         "suite; once the suite has a newer one, this recipe must name it (version and SHA-256)" >&2
    exit 1
fi
for file in "${!sha256[@]}"; do
    if ! echo "${sha256[$file]}  $work/download/$file" | sha256sum -c --quiet - >/dev/null 2>&1; then
        echo "nsis.sh: $file is not the file this recipe was written for (SHA-256 ${sha256[$file]})" >&2
        exit 1
    fi
done
dpkg-source --no-check -x "$work/download/nsis_$debian_version.dsc" "$work/nsis" > "$work/dpkg-source.log" 2>&1 ||
    { cat "$work/dpkg-source.log" >&2; exit 1; }
for patch in "${patches[@]}"; do
    patch -d "$work/nsis" -p1 --quiet < "$patch"
done

# The flags of Debian's own build (debian/rules): makensis with Debian's hardening, the Windows parts
# with NSIS's own flags; no documentation, no tools but the dialogs of Modern UI. The release's date
# from the package's changelog, for whatever NSIS's build reads the time from. Installed straight into
# the folder: makensis has it built in as NSISDIR, and the folder counts only once "ready" is written.
rm -rf "$dir"
common=(VERSION="$version" VER_MAJOR="${version%%.*}" VER_MINOR="${version#*.}"
        PREFIX="$dir" PREFIX_CONF="$dir/etc" SKIPDOC=all STRIP_CP=no
        SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$work/nsis/debian/changelog" -STimestamp)")
hardening=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get)
host=(APPEND_CCFLAGS="$("${hardening[@]}" CPPFLAGS) $("${hardening[@]}" CFLAGS)"
      APPEND_LINKFLAGS="$("${hardening[@]}" LDFLAGS)" SKIPSTUBS=all SKIPPLUGINS=all SKIPMISC=all SKIPUTILS=all)
# Of the Windows parts, what packaging/windows/FirmwareUpdater.nsi uses: the 64-bit lzma stubs
# ("SetCompressor /SOLID lzma"), System (System::Call), nsDialogs and the dialogs of Modern UI (UIs),
# and the zlib stubs, which makensis loads as it starts. The rest is not built; a script that uses
# another plug-in is told by makensis that it is missing.
windows=(XGCC_W32_PREFIX=x86_64-w64-mingw32- TARGET_ARCH=amd64 SKIPSTUBS=bzip2
         "SKIPUTILS=Library/RegTool,MakeLangId,Makensisw,NSIS Menu,SubStart,VPatch/Source/GenPat,zip2exe"
         SKIPPLUGINS=AdvSplash,Banner,BgImage,Dialer,InstallOptions,LangDLL,Library/TypeLib,Math,nsExec,NSISdl,Splash,StartMenu,UserInfo,VPatch/Source/Plugin)
jobs="$(nproc 2>/dev/null || echo 2)"
if ! ( cd "$work/nsis" &&
       scons -j "$jobs" "${common[@]}" "${host[@]}" install-compiler install-conf &&
       scons -j "$jobs" "${common[@]}" "${windows[@]}" install-stubs install-plugins install-data install-utils ) > "$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    cp "$work/build.log" "$cache/nsis-build.log"
    echo "nsis.sh: the build of NSIS $version failed (its log: $cache/nsis-build.log)" >&2
    exit 1
fi
"$dir/bin/makensis" -VERSION > "$dir/version"
echo "$recipe" > "$dir/ready"
echo "NSIS $version built in $((SECONDS - start)) s" >&2
echo "$dir"
