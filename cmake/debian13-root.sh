#!/usr/bin/env bash
# Runs ./dev COMMAND [ARGS] inside a Debian 13 root (Wine 10, GCC 14's MinGW-w64), kept in
# build-debian13/root beside the host's build/. Called by ./dev debian13, as root.
#   debian13-root.sh run COMMAND [ARGS]   make the root when needed, then run in it
#   debian13-root.sh inside COMMAND [ARGS] (internal) the run, in its own namespaces
#   debian13-root.sh mounted               exits 0 when anything is mounted under build-debian13
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FOLDER="$ROOT/build-debian13"
SYSROOT="$FOLDER/root"
# The inner build/: its toolchain, prefixes and locks are never the host's.
INNER_BUILD="$FOLDER/build"
# Written last, so a root whose making was cut short is told from a whole one.
STAMP="$SYSROOT/.focusgate-root-whole"
SUITE=trixie

log() { printf '[debian13] %s\n' "$*" >&2; }
refuse() {
    log "$*"
    exit 1
}

# The host's first Debian entry: a deb822 stanza or a sources.list line whose address ends
# in /debian (not /debian-security). FOCUSGATE_DEBIAN_MIRROR, when set, wins.
host_mirror() {
    if [ -n "${FOCUSGATE_DEBIAN_MIRROR:-}" ]; then
        echo "$FOCUSGATE_DEBIAN_MIRROR"
        return 0
    fi
    local files=() file
    for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 1
    awk '
        function take(uri) { sub(/\/+$/, "", uri); if (uri ~ /^(https?|file):\/\/.*\/debian$/) { print uri; found = 1; exit } }
        /^[[:space:]]*#/ { next }
        FILENAME ~ /\.sources$/ && tolower($1) == "types:" { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
        FILENAME ~ /\.sources$/ && tolower($1) == "uris:" && deb { for (i = 2; i <= NF; i++) take($i) }
        FILENAME ~ /\.sources$/ && /^[[:space:]]*$/ { deb = 0 }
        FILENAME !~ /\.sources$/ && $1 == "deb" { i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++; if ($i ~ /^\[/ || $i ~ /\]$/) i++; take($i) }
        END { exit !found }' "${files[@]}"
}

mounted_under_folder() {
    # This namespace's mounts, and every other run's: each runs in a mount namespace of its
    # own, which only its processes' mountinfo shows.
    findmnt -rn -o TARGET | grep -qF "$FOLDER/" && return 0
    cat /proc/[0-9]*/mountinfo 2>/dev/null | awk '{ print $5 }' | grep -qF "$FOLDER/"
}

ensure_debootstrap() {
    command -v debootstrap >/dev/null && return 0
    log "installing debootstrap from Debian's packages"
    apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap >&2 ||
        refuse "debootstrap is missing and could not be installed (apt-get install debootstrap)"
    command -v debootstrap >/dev/null || refuse "debootstrap is missing and could not be installed"
}

# Made once, under a lock, so two runs never make it at once; a half-made root is made again.
make_root() {
    [ ! -f "$STAMP" ] || return 0
    mkdir -p "$FOLDER"
    exec {lock}>"$FOLDER/.root-lock"
    flock "$lock"
    if [ ! -f "$STAMP" ]; then
        local mirror
        mirror=$(host_mirror) ||
            refuse "no Debian mirror in the host's apt sources; set FOCUSGATE_DEBIAN_MIRROR (for example http://deb.debian.org/debian)"
        ensure_debootstrap
        if [ -e "$SYSROOT" ]; then
            ! mounted_under_folder || refuse "a half-made root is still mounted under $FOLDER; end that run first"
            log "removing the half-made root $SYSROOT"
            rm -rf --one-file-system "$SYSROOT"
        fi
        log "making the Debian 13 root in $SYSROOT from $mirror (once, about a minute)"
        debootstrap --variant=minbase "$SUITE" "$SYSROOT" "$mirror" >"$FOLDER/debootstrap.log" 2>&1 ||
            refuse "debootstrap failed; its log: $FOLDER/debootstrap.log"
        touch "$STAMP"
    fi
    exec {lock}>&-
}

bind() {
    mkdir -p "$2"
    mount --bind "$1" "$2"
}

# The mounts this run needs, in the mount namespace unshare made for it: they end with the
# namespace, when its last process does. The host's /tmp is shared so that Xvfb's lock
# files and sockets are the host's: -displayfd then picks a display no host Xvfb holds,
# as for two runs on the host. Wine keys its server's folder there by the prefix's inode,
# and the inner build/ is another folder than the host's, so the wineservers stay apart.
mount_run() {
    mount --make-rprivate /
    mount --rbind /dev "$SYSROOT/dev"
    mount -t proc proc "$SYSROOT/proc"
    mount --rbind /sys "$SYSROOT/sys"
    mount --bind /tmp "$SYSROOT/tmp"
    cp -L /etc/resolv.conf "$SYSROOT/etc/resolv.conf" 2>/dev/null || true
    mkdir -p "$ROOT/build" "$INNER_BUILD"
    bind "$ROOT" "$SYSROOT$ROOT"
    bind "$INNER_BUILD" "$SYSROOT$ROOT/build"
}

# What passes into the root: the project's own settings and CI's flag, nothing of the
# host's toolchain.
inner_environment() {
    local name
    printf '%s\n' HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
    for name in TERM CI; do
        [ -z "${!name:-}" ] || printf '%s=%s\n' "$name" "${!name}"
    done
    env | grep -E '^FOCUSGATE_[A-Z0-9_]*=' | grep -v '^FOCUSGATE_SESSIONS_DIR=' || true
}

root_wine_version() {
    chroot "$SYSROOT" sh -c 'command -v wine >/dev/null && wine --version' 2>/dev/null
}

run_inside() {
    mount_run
    local version
    if version=$(root_wine_version); then
        log "the root's Wine: $version"
    else
        log "the root's Wine: not installed yet; ./dev $1 installs it"
    fi
    local environment=()
    mapfile -t environment < <(inner_environment)
    local status=0
    chroot "$SYSROOT" /usr/bin/env -i "${environment[@]}" /bin/bash -c 'cd "$0" && exec ./dev "$@"' "$ROOT" "$@" ||
        status=$?
    [ -n "${version:-}" ] || ! version=$(root_wine_version) || log "the root's Wine: $version"
    return $status
}

case "${1:-}" in
    run)
        shift
        [ $# -gt 0 ] || refuse "usage: ./dev debian13 COMMAND [ARGS]"
        [ "$(id -u)" -eq 0 ] || refuse "needs root (./dev debian13 asks sudo for it)"
        [ "$1" != debian13 ] || refuse "already the Debian 13 runner"
        command -v unshare >/dev/null && command -v setpriv >/dev/null && command -v chroot >/dev/null ||
            refuse "needs unshare, setpriv (util-linux) and chroot (coreutils)"
        make_root
        unshare --mount --pid --fork true 2>/dev/null ||
            refuse "cannot make a mount and PID namespace here (an unprivileged container?): unshare --mount --pid fails"
        # A mount namespace for the mounts and a PID namespace for the processes: when the
        # namespace's first process ends, every process of the run is killed and the mounts
        # go with them. unshare ends it when unshare itself ends; unshare ignores SIGTERM
        # and SIGINT while it waits, so this script passes them on as SIGKILL, and one that
        # kills this script kills unshare through its parent-death signal.
        setpriv --pdeathsig KILL -- unshare --mount --pid --fork --kill-child -- "$0" inside "$@" &
        runner=$!
        trap 'kill -KILL "$runner" 2>/dev/null' INT TERM HUP
        status=0
        while kill -0 "$runner" 2>/dev/null; do
            status=0
            wait "$runner" || status=$?
        done
        exit "$status"
        ;;
    inside)
        shift
        run_inside "$@"
        ;;
    mounted) mounted_under_folder ;;
    *) refuse "usage: $0 run COMMAND [ARGS] | mounted" ;;
esac
