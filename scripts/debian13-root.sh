#!/usr/bin/env bash
# A Debian 13 (trixie) root of the project's own, in which the suite runs as it would on Debian 13:
#   scripts/debian13-root.sh prepare          makes the root, or does nothing while it is ready and made
#                                             by the recipe as it is now
#   scripts/debian13-root.sh run COMMAND...   prepares it, then runs COMMAND as root inside it, in this
#                                             checkout (bound in at the same path), where build/ is the
#                                             checkout's build-trixie/
# The root is made with `debootstrap --variant=minbase` through this machine's own apt configuration
# (its archive and keyring, read here), and the suite's packages go in by scripts/install-deps.sh, run
# inside it. It is kept once per machine under ${XDG_CACHE_HOME:-~/.cache}/korvane-firmware-updater:
# it holds Debian's packages and nothing of a checkout's, so every checkout and every fresh clone (CI's)
# shares it. A change to this script or to install-deps.sh makes it again from nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$PWD"

usage() { echo "usage: scripts/debian13-root.sh prepare | run COMMAND..." >&2; exit 2; }
[ $# -ge 1 ] || usage
action="$1"
shift
case "$action" in
    prepare) [ $# -eq 0 ] || usage ;;
    run) [ $# -ge 1 ] || usage ;;
    *) usage ;;
esac

fail() { echo "debian13-root.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "making and entering the root needs root (debootstrap, chroot, mounts)"

release=trixie
cache="${XDG_CACHE_HOME:-$HOME/.cache}/korvane-firmware-updater"
root="$cache/debian13"
recipe="$(cat scripts/debian13-root.sh scripts/install-deps.sh | sha256sum | cut -c1-16)"

# The archive and keyring that this machine's apt uses for Debian itself (deb822 sources first, then the
# one-line format); the security archive too, when there is one. Prints "URI KEYRING SECURITY_URI".
read_apt_sources()
{
    local file
    file=/etc/apt/sources.list.d/debian.sources
    if [ -f "$file" ]; then
        awk 'function flush() {
                 if (uri != "" && types ~ /(^| )deb( |$)/ && enabled != "no") {
                     if (suites ~ /-security/) { if (security == "") security = uri }
                     else if (main == "") { main = uri; key = signed }
                 }
                 types = ""; uri = ""; suites = ""; signed = ""; enabled = ""
             }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             tolower($1) == "types:"     { $1 = ""; types = $0 }
             tolower($1) == "uris:"      { uri = $2 }
             tolower($1) == "suites:"    { $1 = ""; suites = $0 }
             tolower($1) == "signed-by:" { signed = $2 }
             tolower($1) == "enabled:"   { enabled = tolower($2) }
             END { flush(); print main, (key == "" ? "-" : key), (security == "" ? "-" : security) }' "$file"
        return
    fi
    file=/etc/apt/sources.list
    [ -f "$file" ] || { echo "- - -"; return; }
    awk '$1 != "deb" { next }
         { i = 2; key = "-"
           if ($2 ~ /^\[/) {
               for (; i <= NF; i++) { if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\].*/, "", key) }
                                      if ($i ~ /\]$/) break }
               i++
           }
           uri = $i; suite = $(i + 1)
           if (suite ~ /-security/) { if (security == "") security = uri }
           else if (main == "") { main = uri; mainkey = key } }
         END { print (main == "" ? "-" : main), (mainkey == "" ? "-" : mainkey), (security == "" ? "-" : security) }' "$file"
}

# Mounts what a chroot needs into ROOT, in this process's own mount namespace (entered by the caller),
# and binds this checkout in at its own path with build-trixie/ as its build/. Torn down by unmount_all.
mounted=()
bind()
{
    local target="${*: -1}"
    mount "$@" || fail "could not mount $target"
    mounted=("$target" "${mounted[@]}")
}
mount_all()
{
    local target="$1"
    bind -t proc proc "$target/proc"
    bind --rbind /sys "$target/sys"
    bind --rbind /dev "$target/dev"
    mount --make-rslave "$target/sys"
    mount --make-rslave "$target/dev"
    # A /tmp and /var/tmp of each run's own: two runs in the one root (two checkouts, or CI beside a
    # developer) share neither X server locks nor the framework's single-instance lock (/var/tmp).
    bind -t tmpfs -o mode=1777 tmp "$target/tmp"
    bind -t tmpfs -o mode=1777 vartmp "$target/var/tmp"
    mkdir -p "$target$checkout" "$checkout/build-trixie" "$checkout/build"
    bind --bind "$checkout" "$target$checkout"
    bind --bind "$checkout/build-trixie" "$target$checkout/build"
    cp /etc/resolv.conf "$target/etc/resolv.conf"
}
unmount_all()
{
    local path
    for path in "${mounted[@]}"; do
        umount -R -l "$path" 2>/dev/null || echo "debian13-root.sh: could not unmount $path" >&2
    done
    mounted=()
}

# Runs COMMAND... in ROOT, in the checkout, with an environment of its own (CI's flag kept).
in_root()
{
    local target="$1"
    shift
    chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c 'cd "$1" && shift && exec "$@"' in-root "$checkout" "$@"
}

make_root()
{
    local uri key security new started
    command -v debootstrap >/dev/null || scripts/install-deps.sh debian13-root
    read -r uri key security < <(read_apt_sources)
    [ -n "$uri" ] && [ "$uri" != "-" ] ||
        fail "no Debian archive found in this machine's apt configuration (/etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list)"
    [ "$key" != "-" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -f "$key" ] || fail "the archive's keyring $key is missing (package debian-archive-keyring)"

    started=$SECONDS
    new="$cache/debian13.new"
    rm -rf --one-file-system "$new"
    mkdir -p "$new"
    echo "debian13-root.sh: making a Debian 13 root in $root (debootstrap, then scripts/install-deps.sh test)"
    debootstrap --variant=minbase --keyring="$key" "$release" "$new" "$uri" > "$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap failed ($cache/debootstrap.log)"; }
    echo "debian13-root.sh: debootstrap done in $((SECONDS - started)) s"

    rm -f "$new/etc/apt/sources.list"
    {
        printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
            "$uri" "$release" "$release" /usr/share/keyrings/debian-archive-keyring.gpg
        [ "$security" = "-" ] ||
            printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
                "$security" "$release" /usr/share/keyrings/debian-archive-keyring.gpg
    } > "$new/etc/apt/sources.list.d/debian.sources"

    trap unmount_all EXIT
    mount_all "$new"
    in_root "$new" scripts/install-deps.sh test || fail "installing the suite's packages in the root failed"
    in_root "$new" apt-get clean
    unmount_all
    trap - EXIT

    echo "$recipe" > "$new/korvane-ready"
    rm -rf --one-file-system "$root"
    mv "$new" "$root"
    echo "debian13-root.sh: the Debian 13 root is ready in $((SECONDS - started)) s"
}

# Everything below runs in a mount namespace of its own: whatever is mounted there goes with the last
# process in it, even if this script is killed before its trap runs.
if [ -z "${KORVANE_DEBIAN13_NAMESPACE:-}" ]; then
    export KORVANE_DEBIAN13_NAMESPACE=1
    exec unshare --mount --propagation private "$checkout/scripts/debian13-root.sh" "$action" "$@"
fi

mkdir -p "$cache"
# Runs share the root (a shared lock); it is made, or made again, only under the exclusive one, once
# no run is using it.
is_ready() { [ "$(cat "$root/korvane-ready" 2>/dev/null)" = "$recipe" ]; }
exec 9> "$cache/debian13.lock"
flock -s 9
if ! is_ready; then
    flock -u 9
    flock 9
    is_ready || make_root
    flock -s 9
fi
[ "$action" = prepare ] && exit 0

trap unmount_all EXIT
mount_all "$root"
status=0
in_root "$root" "$@" || status=$?
exit "$status"
