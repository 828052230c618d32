#!/usr/bin/env bash
# Builds the release artefacts a second time, as another builder would, and holds them to the bytes of
# the first build: the same sources must give the same files whoever builds them, wherever and whenever.
#   tests/packaging/reproducible.sh debian FIRST_DIR [CMAKE_ARGUMENTS...]
#       the two .deb files in FIRST_DIR, made by ./package.sh FIRST_DIR CMAKE_ARGUMENTS...
#   tests/packaging/reproducible.sh windows FIRST_DIR [CMAKE_ARGUMENTS...]
#       the program and the installer package in FIRST_DIR, made by ./package.sh --windows FIRST_DIR CMAKE_ARGUMENTS...
# The second build runs ./package.sh on a copy of the sources in another folder, with a longer path,
# under umask 0002 (a Debian or Ubuntu user's own), another time zone and another locale, some minutes
# after the first. The compiler cache is shared (scripts/configure.sh keys it relative to the project),
# so only what cannot come from it is built again: configuring, linking, packing.
# On a difference it names the differing member and what differs in it: the archive members of a .deb
# and the entries of its tarballs (tar's listing, then the files' bytes), the headers of a Windows
# executable, and the summary, tables and streams of an installer package (msiinfo). Argument values
# that name a file in the first tree (outside its build folders) name the copy's file in the second build.
set -uo pipefail

kind="${1:?usage: reproducible.sh debian|windows FIRST_DIR [CMAKE_ARGUMENTS...]}"
first="$(cd "${2:?usage: reproducible.sh debian|windows FIRST_DIR [CMAKE_ARGUMENTS...]}" && pwd)"
shift 2
root="$(cd "$(dirname "$0")/../.." && pwd)"

# Under the build's folder (found again after a failure), never under the sources' root that is copied.
work="${REPRODUCIBLE_WORK:-$first/../reproducible-$kind}"
rm -rf "$work"
copy="$work/another-builder/in-a-longer-path/FirmwareUpdater"
mkdir -p "$copy"
work="$(cd "$work" && pwd)"
copy="$work/another-builder/in-a-longer-path/FirmwareUpdater"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The sources as a checkout has them: no build folders, no repository.
umask 0002
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./.cache -cf - . |
    tar -C "$copy" -xf - || { echo "could not copy the sources to $copy"; exit 1; }
# Build folders are not copied: a file in one (an image made for a build) is named as it is.
args=()
for a in "$@"; do
    case "$a" in
        *"$root/build/"* | *"$root/build-"*) args+=("$a") ;;
        *) args+=("${a//"$root/"/"$copy/"}") ;;
    esac
done

# The builder's surroundings, each unlike the first build's: only C, C.UTF-8 and POSIX are sure to exist.
unset LC_ALL LC_CTYPE LC_MESSAGES LC_TIME LC_COLLATE LC_NUMERIC
if [ "${LANG:-}" = C.UTF-8 ]; then export LANG=C; else export LANG=C.UTF-8; fi
# Fourteen hours east of UTC, written so that it needs no time-zone data.
export TZ="XST-14"

# The copy's build folder sits where the first build's sits in its sources (the suite's are
# build/test/guest-packages and build/test/windows): the compiler cache then meets the same relative
# paths and serves every object straight away, without running the preprocessor on the sources again.
same_place()
{
    case "$first/" in
        "$root/"*) echo "$copy/${first#"$root/"}" ;;
        *) echo "$copy/$1" ;;
    esac
}

case "$kind" in
    debian)
        names=(korvane-firmware-updater korvane-virtual-pedal)
        second="$(same_place build/package)"
        build=("$copy/package.sh" "$second" "${args[@]}")
        ;;
    windows)
        exe=FirmwareUpdater_artefacts/Release/FirmwareUpdater.exe
        second="$(same_place build/windows)"
        build=("$copy/package.sh" --windows "$second" "${args[@]}")
        # The cross-built libraries are the first tree's, copied where the copy's toolchain file looks;
        # the Wine prefix (validate-image runs under Wine during the build) is the first build's, beside it.
        deps="$root/build/windows-deps/x86_64-w64-mingw32"
        [ -f "$deps/.built" ] || { echo "no cross-built libraries in $deps"; exit 1; }
        # Their pkg-config files name the folder they were built in: the copy's name its own, as a build
        # of them there would, so that the compiler cache serves the copy what it served the first tree.
        mkdir -p "$copy/build/windows-deps"
        cp -a "$deps" "$copy/build/windows-deps/"
        sed -i "s|$root/build/windows-deps/|$copy/build/windows-deps/|g" "$copy"/build/windows-deps/*/lib/pkgconfig/*.pc
        export WINEPREFIX="${WINEPREFIX:-$(dirname "$first")/wine-prefix}"
        ;;
    *) echo "unknown kind: $kind (debian or windows)"; exit 2 ;;
esac

echo "second build: umask $(umask), TZ=$TZ, LANG=$LANG, $(date -u '+%F %T UTC'), in $copy"
start=$SECONDS
if ! "${build[@]}" > "$work/second-build.log" 2>&1; then
    tail -n 40 "$work/second-build.log"
    echo "FAIL: the second build failed; its log: $work/second-build.log"
    exit 1
fi
echo "second build took $((SECONDS - start)) s"

# --- Explaining a difference -------------------------------------------------------------------------
compare_bytes()
{
    local a="$1" b="$2" what="$3" count
    if cmp -s "$a" "$b"; then return 0; fi
    count="$(cmp -l "$a" "$b" 2>/dev/null | wc -l)"
    echo "  $what: $(stat -c %s "$a") and $(stat -c %s "$b") bytes, $count differing, the first: $(cmp "$a" "$b" 2>&1 | sed 's/.*: //')"
    case "$(file -b "$a")" in
        PE32*)
            diff <(TZ=UTC x86_64-w64-mingw32-objdump -p "$a" | tail -n +3) <(TZ=UTC x86_64-w64-mingw32-objdump -p "$b" | tail -n +3) |
                grep '^[<>]' | head -n 20 | sed 's/^/    headers /'
            ;;
        *"Composite Document File"*)
            # A Windows Installer package: its summary (the package code, the times), each table, and each
            # stream (the cabinet of the files, the icon). msiinfo writes a table's binary cells into the
            # folder it runs in: each package is read in a folder of its own.
            diff <(msiinfo suminfo "$a") <(msiinfo suminfo "$b") | grep '^[<>]' | sed 's/^/    summary /'
            local table stream x="$work/explain/$(basename "$a")"
            mkdir -p "$x/1" "$x/2"
            for table in $(msiinfo tables "$a"); do
                diff <(cd "$x/1" && msiinfo export "$a" "$table" 2>&1) <(cd "$x/2" && msiinfo export "$b" "$table" 2>&1) |
                    grep '^[<>]' | head -n 10 | sed "s/^/    table $table /"
            done
            for stream in $(msiinfo streams "$a"); do
                msiinfo extract "$a" "$stream" > "$x/1/$stream.stream" 2>/dev/null
                msiinfo extract "$b" "$stream" > "$x/2/$stream.stream" 2>/dev/null
                cmp -s "$x/1/$stream.stream" "$x/2/$stream.stream" || echo "    stream $stream differs"
            done
            ;;
        ELF*)
            diff <(readelf -lSW "$a") <(readelf -lSW "$b") | grep '^[<>]' | head -n 20 | sed 's/^/    /'
            ;;
    esac
    return 1
}

explain_tarball()
{
    local a="$1" b="$2" what="$3" entry
    # The listing shows modes, owners, sizes and times; the time zone is fixed so that it shows the same.
    diff <(TZ=UTC tar -tvf "$a" --full-time) <(TZ=UTC tar -tvf "$b" --full-time) | grep '^[<>]' | head -n 40 |
        sed "s|^|  $what listing |"
    mkdir -p "$a.x" "$b.x"
    tar -C "$a.x" -xf "$a" && tar -C "$b.x" -xf "$b" || return
    while IFS= read -r entry; do
        [ -f "$a.x/$entry" ] && [ -f "$b.x/$entry" ] && compare_bytes "$a.x/$entry" "$b.x/$entry" "$what $entry"
    done < <(cd "$a.x" && find . -type f | sort)
}

explain_deb()
{
    local a="$1" b="$2" x="$work/explain/$(basename "$1")" member
    mkdir -p "$x/1" "$x/2"
    (cd "$x/1" && ar x "$a") && (cd "$x/2" && ar x "$b") || return
    diff <(ar tv "$a") <(ar tv "$b") | grep '^[<>]' | sed 's/^/  ar listing /'
    for member in $(ar t "$a"); do
        if [ ! -f "$x/2/$member" ]; then echo "  $member: missing in the second"; continue; fi
        cmp -s "$x/1/$member" "$x/2/$member" && continue
        echo "  member $member differs"
        case "$member" in
            *.tar*) explain_tarball "$x/1/$member" "$x/2/$member" "$member:" ;;
            *) compare_bytes "$x/1/$member" "$x/2/$member" "$member" ;;
        esac
    done
}

# --- Comparing ---------------------------------------------------------------------------------------
compare()
{
    local a="$1" b="$2" name="$3"
    if [ ! -f "$b" ]; then fail "$name: the second build made no such file"; return; fi
    printf '%s  %s (first)\n%s  %s (second)\n' "$(sha256sum < "$a" | cut -c1-64)" "$name" \
        "$(sha256sum < "$b" | cut -c1-64)" "$name"
    if cmp -s "$a" "$b"; then
        echo "ok:   $name is the same, byte for byte"
        return
    fi
    fail "$name differs between the two builds:"
    case "$name" in
        *.deb) explain_deb "$a" "$b" ;;
        *) compare_bytes "$a" "$b" "$name" ;;
    esac
}

if [ "$kind" = debian ]; then
    for package in "${names[@]}"; do
        debs=("$first"/"$package"_*.deb)
        if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
            fail "want exactly one $package package in $first, found: ${debs[*]}"
            continue
        fi
        compare "${debs[0]}" "$second/$(basename "${debs[0]}")" "$(basename "${debs[0]}")"
    done
else
    compare "$first/$exe" "$second/$exe" FirmwareUpdater.exe
    installers=("$first"/FirmwareUpdater-*-x64.msi)
    if [ "${#installers[@]}" -ne 1 ] || [ ! -f "${installers[0]}" ]; then
        fail "want exactly one installer package in $first, found: ${installers[*]}"
    else
        compare "${installers[0]}" "$second/$(basename "${installers[0]}")" "$(basename "${installers[0]}")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s); the second build is kept in $copy"
    exit 1
fi
rm -rf "$work"
