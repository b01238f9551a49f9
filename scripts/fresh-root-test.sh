#!/usr/bin/env bash
# A new user's first run on a fresh machine: makes a minimal Debian root with debootstrap, from
# the mirror and release that this machine's apt uses (with its sources and its settings for
# fetching), copies this checkout's files into /root/src there, and runs README's two
# quick-start commands in it exactly as written, as root with a clean environment, printing
# the time of each, then the tests that skipped and why. Not part of CI (about 10 minutes).
# Needs root. Usage: scripts/fresh-root-test.sh [FOLDER]   (build/fresh-root by default;
# made anew; what the commands printed is kept beside it, in FOLDER.logs/)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

say() { echo "fresh-root-test: $*" >&2; }
die() {
    say "$*"
    exit 1
}

# The mounts under the root that are still there (none once the mount namespace is gone).
mounts_under() {
    awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo
}

# Second stage, in a mount namespace of its own: every mount made here goes with it, however
# this ends; the trap only tidies up earlier.
if [ "${1:-}" = --inside ]; then
    root=$2
    logs=$3
    unmount() {
        for folder in dev/shm dev/pts dev sys proc ""; do
            ! mountpoint -q "$root/$folder" || umount -l "$root/$folder" || true
        done
    }
    trap unmount EXIT
    # The root a mount point of its own, as a machine's is: the tests that make a mount
    # namespace of their own change the propagation of /.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --bind /sys "$root/sys" && mount -o remount,bind,ro "$root/sys"
    # The machine's devices, without what is mounted below its /dev.
    mount --bind /dev "$root/dev"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

    status=0
    for command in ./scripts/run-demo.sh ./scripts/run-tests.sh; do
        say "running $command in /root/src (output in $logs/${command##*/}.log)"
        started=$SECONDS
        result=0
        env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            chroot "$root" /bin/bash -c "cd /root/src && $command" </dev/null \
            >"$logs/${command##*/}.log" 2>&1 || result=$?
        say "$command: exit $result after $((SECONDS - started)) s"
        if [ "$result" -ne 0 ]; then
            tail -n 40 "$logs/${command##*/}.log" >&2
            status=1
        fi
    done
    exit "$status"
fi

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
scripts/deps.sh debootstrap git util-linux

root=$(realpath -m "${1:-build/fresh-root}")
logs="$root.logs"
cache="$(dirname "$root")/fresh-root-cache"
case "$root" in
/ | /bin* | /boot* | /dev* | /etc* | /lib* | /proc* | /sys* | /usr* | /var*)
    die "will not make a root at $root"
    ;;
esac

# The release and the mirror of this machine, and the lists of its sources for the new root.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || die "no release name in /etc/os-release"
mirror=$(scripts/debian-mirror.sh "$release")
shopt -s nullglob
deb822=(/etc/apt/sources.list.d/*.sources)
one_line=(/etc/apt/sources.list.d/*.list)
shopt -u nullglob
[ ! -e /etc/apt/sources.list ] || one_line=(/etc/apt/sources.list "${one_line[@]}")

# A root of an earlier run goes first, and only once nothing is mounted in it.
if [ -e "$root" ]; then
    [ -z "$(mounts_under "$root")" ] || die "mounts under $root: $(mounts_under "$root" | tr '\n' ' ')"
    rm -rf --one-file-system "$root"
fi
rm -rf "$logs"
mkdir -p "$root" "$logs" "$cache"

total_started=$SECONDS
say "making a minimal $release root in $root from $mirror"
started=$SECONDS
debootstrap --variant=minbase --cache-dir="$cache" "$release" "$root" "$mirror" \
    >"$logs/debootstrap.log" 2>&1 || {
    tail -n 20 "$logs/debootstrap.log" >&2
    die "debootstrap failed"
}
say "debootstrap: $((SECONDS - started)) s"

# apt there as here: the same sources (and their keys) and the same settings for fetching.
rm -f "$root/etc/apt/sources.list"
for list in "${deb822[@]}" "${one_line[@]}"; do cp "$list" "$root$list"; done
for key in $(sed -n 's/^Signed-By: *\(\/[^ ]*\)$/\1/p; s/.*signed-by=\([^] ]*\).*/\1/p' \
    "${deb822[@]}" "${one_line[@]}" | sort -u); do
    [ -e "$root$key" ] || { mkdir -p "$(dirname "$root$key")" && cp "$key" "$root$key"; }
done
for settings in /etc/apt/apt.conf.d/*; do
    ! grep -q '^Acquire' "$settings" || cp "$settings" "$root/etc/apt/apt.conf.d/"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The checkout's files as git knows them, changes not yet committed included, without build/.
mkdir -p "$root/root/src"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$root/root/src"
say "/root of the new root has mode $(stat -c %a "$root/root")"

status=0
unshare --mount --propagation private "$checkout/scripts/fresh-root-test.sh" --inside "$root" \
    "$logs" || status=$?
[ -z "$(mounts_under "$root")" ] || die "mounts left under $root: $(mounts_under "$root" | tr '\n' ' ')"

if [ -f "$root/root/src/build/default/Testing/Temporary/LastTest.log" ]; then
    scripts/skipped-tests.sh "$root/root/src/build/default" fresh-root-test | tee "$logs/skipped.txt"
    if grep -q ' x no reason given:' "$logs/skipped.txt"; then
        say "tests skipped without a reason"
        status=1
    fi
fi
say "$([ "$status" -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - total_started)) s"
exit "$status"
