#!/bin/sh
# The Debian packages that a step needs. Those that are missing are installed
# when this runs as root, after a line that names them; otherwise the one
# apt-get line that installs them is printed and the exit code is 1. Where all
# are installed it does nothing (no apt-get, no network), and on a machine
# without dpkg it does nothing either: the step itself then says what it lacks.
#
#   tools/require-packages.sh WHAT PACKAGE...
#
# WHAT names the step in the messages ("tools/demo.sh").
set -eu
what=$1
shift
command -v dpkg-query >/dev/null 2>&1 || exit 0

missing=
for package in "$@"; do
  # Status is "want flag state": a package on hold ("hold ok installed") is
  # as installed as any; only the state says whether it is there.
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qx '[a-z]* ok installed'; then
    missing="$missing $package"
  fi
done
missing=${missing# }
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "$what needs these Debian packages, which are not installed; installing them: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Word splitting is meant: one package a word.
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
  exit 0
fi
echo "$what needs these Debian packages, which are not installed: $missing" >&2
echo "Install them with this line, then run it again:" >&2
echo "  sudo apt-get install $missing" >&2
exit 1
