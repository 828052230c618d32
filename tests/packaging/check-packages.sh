#!/usr/bin/env bash
# Holds the Debian packages to Debian's own checkers: lintian on both packages, desktop-file-validate on
# the desktop entry and appstreamcli on the software-centre entry, as the packages install them.
#   tests/packaging/check-packages.sh PACKAGE_DIR
# Fails on any error or warning; informational tags are printed and pass (docs/debian.md says which are
# there and why).
set -uo pipefail

dir="${1:?usage: check-packages.sh PACKAGE_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each checker's whole output is shown; a line of its that names an error or a warning fails the test,
# as does its exit status.
run_checker()
{
    local what="$1" pattern="$2" status=0
    shift 2
    echo "--- $what: $*"
    "$@" > "$work/output" 2>&1 || status=$?
    cat "$work/output"
    if [ "$status" -ne 0 ]; then
        fail "$what exited with $status"
    elif grep -qE "$pattern" "$work/output"; then
        fail "$what reported an error or a warning"
    else
        echo "ok:   $what"
    fi
}

for package in korvane-firmware-updater korvane-virtual-pedal; do
    debs=("$dir"/"$package"_*.deb)
    if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        fail "want exactly one $package package in $dir, found: ${debs[*]}"
        continue
    fi
    deb="${debs[0]}"
    # lintian's tags read "E: package: tag", "W: ...", "I: ...".
    run_checker "lintian $package" '^[EW]: ' lintian --display-info --fail-on error,warning "$deb"

    root="$work/$package"
    dpkg-deb -x "$deb" "$root"

    # Each names the JUCE it embeds, this machine's, and its licence: JUCE 8's modules are AGPL-3, 7's GPL-3.
    juce="$(dpkg-query --show --showformat='${source:Package} (= ${source:Version})' juce-modules-source)"
    built_using="$(dpkg-deb --field "$deb" Built-Using)"
    if [ "$built_using" = "$juce" ]; then
        echo "ok:   $package: Built-Using: $built_using"
    else
        fail "$package: Built-Using: '$built_using', want '$juce'"
    fi
    case "$(dpkg-query --show --showformat='${Version}' juce-modules-source)" in
        8.*) licence="JUCE 8 is under the AGPL-3" ;;
        *) licence="JUCE 7 is under the GPL-3" ;;
    esac
    copyright="$root/usr/share/doc/$package/copyright"
    if tr '\n' ' ' < "$copyright" | grep -qF "$licence"; then
        echo "ok:   $package: the copyright file says \"$licence\""
    else
        fail "$package: the copyright file does not say \"$licence\""
    fi
    for entry in "$root"/usr/share/applications/*.desktop; do
        [ -f "$entry" ] || continue
        run_checker "desktop-file-validate ${entry#"$root"}" 'error:|warning:' desktop-file-validate "$entry"
    done
    for entry in "$root"/usr/share/metainfo/*.xml; do
        [ -f "$entry" ] || continue
        # Errors and warnings make appstreamcli fail; its infos do not.
        run_checker "appstreamcli validate ${entry#"$root"}" '^[EW]: ' appstreamcli validate --no-net "$entry"
    done
done

# A checker that finds nothing to check passes: the updater must bring both entries.
for entry in usr/share/applications/korvane-firmware-updater.desktop \
             usr/share/metainfo/example.korvane.firmware_updater.metainfo.xml; do
    [ -f "$work/korvane-firmware-updater/$entry" ] || fail "the updater's package has no /$entry"
done

# Desktops may already list a general "Firmware Updater": the menu entry names the pedal.
entry="$work/korvane-firmware-updater/usr/share/applications/korvane-firmware-updater.desktop"
if [ -f "$entry" ]; then
    name="$(sed -n 's/^Name=//p' "$entry")"
    if [[ "$name" == *Zarmin3* ]]; then echo "ok:   the menu entry is named \"$name\""; else fail "the menu entry \"$name\" does not name the pedal"; fi
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
