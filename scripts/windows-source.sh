# Sourced by the scripts that build Windows libraries: unpacks a Debian source package under
# PREFIX/src/NAME, its upstream tarball with Debian's own patches applied (their security fixes
# among them), so that the Windows library is the code of the Linux one. apt's source index
# lives in private folders under the prefix, so the machine's own apt settings stay as they are.
# Usage: . scripts/windows-source.sh; debian_source PREFIX PACKAGE (prints the folder).
debian_source() {
    local prefix=$1 package=$2
    local suite mirror apt_state work
    # The source comes from the Debian archive that the machine already uses for its packages.
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    mirror=$(scripts/debian-mirror.sh "$suite")
    apt_state="$prefix/apt"
    work="$prefix/src"
    mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial" "$work"
    echo "deb-src $mirror $suite main" >"$apt_state/sources.list"
    local apt_options=(-o "Dir::Etc::SourceList=$apt_state/sources.list"
        -o "Dir::Etc::SourceParts=/dev/null" -o "Dir::State::Lists=$apt_state/lists"
        -o "Dir::Cache=$apt_state/cache" -qq)
    # As root apt would fetch as its own unprivileged user, who cannot write to the folders.
    [ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
    # One index a run of the scripts: a second library reuses the first one's.
    if [ ! -f "$apt_state/updated" ] || [ -n "$(find "$apt_state/updated" -mmin +60)" ]; then
        apt-get "${apt_options[@]}" update >&2
        touch "$apt_state/updated"
    fi
    (cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package" >&2)

    local orig debian
    orig=$(find "$work" -maxdepth 1 -name "${package}_*.orig.tar.*" | sort | tail -n 1)
    debian=$(find "$work" -maxdepth 1 -name "${package}_*.debian.tar.*" | sort | tail -n 1)
    [ -n "$orig" ] || { echo "no $package source in $work" >&2; return 1; }
    local source="$work/$package"
    rm -rf "$source" && mkdir "$source"
    tar -xf "$orig" -C "$source" --strip-components=1
    if [ -n "$debian" ]; then
        tar -xf "$debian" -C "$source"
        local patch
        # The series in order; a line starting with '#' is a patch Debian leaves out.
        while read -r patch _; do
            case "$patch" in '' | '#'*) continue ;; esac
            patch -d "$source" -p1 -s --no-backup-if-mismatch <"$source/debian/patches/$patch" >&2
        done < <([ -f "$source/debian/patches/series" ] && cat "$source/debian/patches/series")
    fi
    echo "$source"
}
