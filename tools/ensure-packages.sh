#!/bin/sh
# Installs the Debian packages that the build needs, when any is missing.
set -eu
packages="cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libdvbpsi-dev pkg-config libncurses-dev libmicrohttpd-dev prometheus tmux xmltv-util dpkg-dev file man-db lintian locales $*"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
# A package of another architecture (wine32:i386) needs that architecture in dpkg first,
# and then the lists of its packages.
for package in $missing; do
    case $package in
        *:*)
            arch=${package#*:}
            if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                $sudo dpkg --add-architecture "$arch"
            fi ;;
    esac
done
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
