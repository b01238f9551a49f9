#!/usr/bin/env bash
# Prints the Debian mirror that this machine's apt uses for its release: the first source of
# Debian packages for it, in the deb822 files of sources.list.d, else in the one-line lists.
# Fails, saying so, when there is none. Usage: scripts/debian-mirror.sh [RELEASE]
# (the machine's own release, from /etc/os-release, by default)
set -euo pipefail

release="${1:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}"
[ -n "$release" ] || { echo "debian-mirror: no release name in /etc/os-release" >&2; exit 1; }
shopt -s nullglob
deb822=(/etc/apt/sources.list.d/*.sources)
one_line=(/etc/apt/sources.list.d/*.list)
[ ! -e /etc/apt/sources.list ] || one_line=(/etc/apt/sources.list "${one_line[@]}")

mirror=""
if [ ${#deb822[@]} -gt 0 ]; then
    mirror=$(awk -v release="$release" '
        BEGIN { RS = "" }
        {
            types = ""; uris = ""; suites = ""; enabled = "yes"
            n = split($0, lines, "\n")
            for (i = 1; i <= n; ++i) {
                line = lines[i]
                if (line ~ /^#/) continue
                field = line; sub(/:.*/, "", field)
                value = line; sub(/^[^:]*:[ \t]*/, "", value)
                if (field == "Types") types = " " value " "
                if (field == "URIs") uris = value
                if (field == "Suites") suites = " " value " "
                if (field == "Enabled") enabled = value
            }
            if (enabled != "no" && index(types, " deb ") && index(suites, " " release " ")) {
                split(uris, uri, " ")
                print uri[1]
                exit
            }
        }' "${deb822[@]}")
fi
if [ -z "$mirror" ] && [ ${#one_line[@]} -gt 0 ]; then
    mirror=$(awk -v release="$release" '
        $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) ++i; ++i }
            if ($(i + 1) == release) { print $i; exit }
        }' "${one_line[@]}")
fi
[ -n "$mirror" ] || {
    echo "debian-mirror: this machine's apt has no source of Debian packages for $release" >&2
    exit 1
}
echo "$mirror"
