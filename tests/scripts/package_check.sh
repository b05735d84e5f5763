#!/usr/bin/env bash
# The Debian package on a real machine: build the release tree, make the
# package, lint it (lintian, with no error and no warning), install it, check
# that the programs carry Debian's hardening (hardening-check), run them from
# PATH, check that the example units parse with the program they name
# installed and that the service's confinement rates as safe (systemd-analyze
# security), lint every manual page, and remove the package again.
#
# It leaves the machine's own quarnell-tools alone: where the package is
# installed already, whatever its version, the new package is checked
# unpacked into a scratch directory instead (as with --unpacked), and the
# installed one stays installed at its version. Only a package that this run
# installed is removed again, also when the run fails part way.
#
# Tools: lintian, devscripts (hardening-check), systemd, man-db and mandoc.
#
# It needs root and changes the machine, so CI runs it, on a fresh machine:
#   tests/scripts/package_check.sh
# A developer without a machine to spare checks the same package unpacked into
# a scratch directory instead (nothing is installed, no root needed):
#   tests/scripts/package_check.sh --unpacked
# QUARNELL_PACKAGE_BUILD_DIR builds into another directory than build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode=install
case "${1-}" in
  "") ;;
  --unpacked) mode=unpacked ;;
  *) echo "usage: $0 [--unpacked]" >&2; exit 2 ;;
esac
build=${QUARNELL_PACKAGE_BUILD_DIR:-build}
scratch=$(mktemp -d)
installed=no  # yes once this run has asked dpkg to install the package

# The version of quarnell-tools on this machine; empty when none is. Status
# is "want flag state": a package on hold, or one half set up, is there too
# and is not to be installed over or removed; only one that is not installed
# or left only its configuration files is not.
installed_version() {
  local status
  status=$(dpkg-query -W -f='${Status} ${Version}\n' quarnell-tools 2>/dev/null) || return 0
  sed -n -e '/^[a-z]* [a-z]* \(not-installed\|config-files\) /d' -e 's/^[a-z]* [a-z]* [a-z-]* //p' <<<"$status"
}

cleanup() {
  if [ "$installed" = yes ]; then dpkg -r quarnell-tools >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "package check: $*" >&2; exit 1; }
step() { echo "== $*"; }

for tool in lintian hardening-check systemd-analyze man mandoc strace; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install lintian devscripts systemd man-db mandoc strace)"
done

# The system calls of the given filter groups and names, nested groups expanded.
filter_calls() {
  local item
  for item in "$@"; do
    case $item in
      @*) filter_calls $(systemd-analyze syscall-filter "$item" | tail -n +2 | grep -v '^ *#') ;;
      *) echo "$item" ;;
    esac
  done
}

step "manual pages: man --warnings (C locale), mandoc -T lint"
pages=(man/*.1)
[ ${#pages[@]} -ge 3 ] || fail "expected the manual pages in man/, found: ${pages[*]}"
for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot render $page"
  [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  # Style notes are advice; a warning or worse fails.
  mandoc -T lint -W warning "$page" || fail "mandoc -T lint finds fault with $page"
  echo "$page: clean"
done

step "release build in $build"
if [ "$build" = build ]; then
  cmake --preset release
else
  cmake --preset release -B "$build"
fi
cmake --build "$build"
# The generator of a board with message bases, for the system call check.
cmake --build "$build" --target makeboard

step "cpack -G DEB"
rm -f "$build"/quarnell-tools_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/quarnell-tools_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $build, found: ${debs[*]}"
deb=${debs[0]}
dpkg-deb --info "$deb"

step "contents"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
examples=usr/share/doc/quarnell-tools/examples
for path in usr/bin/duskwork usr/bin/quarnell-install usr/bin/quarnell-check usr/bin/quarnell-stats \
            usr/share/man/man1/duskwork.1.gz usr/share/man/man1/quarnell-install.1.gz usr/share/man/man1/quarnell-check.1.gz \
            usr/share/man/man1/quarnell-stats.1.gz \
            $examples/quarnell-duskwork.service $examples/quarnell-duskwork.timer \
            $examples/crontab.example usr/share/doc/quarnell-tools/copyright \
            $examples/quarnell-duskwork-serve.service $examples/night.bat $examples/nightwt.asm \
            $examples/NIGHTWT.COM; do
  grep -qx "\./$path" <<<"$contents" || fail "$deb lacks /$path"
done
dpkg-deb --field "$deb" Depends | grep -q libc6 || fail "no shared-library dependencies recorded"
for path in usr/share/doc/quarnell-tools/changelog.Debian.gz usr/share/lintian/overrides/quarnell-tools; do
  grep -qx "\./$path" <<<"$contents" || fail "$deb lacks /$path"
done

step "lintian"
# Every override in dist/lintian-overrides carries its reason. Info tags are
# shown, not failed on.
if ! findings=$(lintian --display-info --fail-on error,warning "$deb" 2>&1); then
  echo "$findings"
  fail "lintian reports an error or a warning"
fi
grep -v "running with root privileges" <<<"$findings" || true

units=$scratch/units
mkdir -p "$units"
version_before=$(installed_version)
if [ "$mode" = install ] && [ -n "$version_before" ]; then
  echo "note: quarnell-tools $version_before is installed here and stays so; checking the new package unpacked"
  mode=unpacked
fi
if [ "$mode" = install ]; then
  step "dpkg -i"
  [ "$(id -u)" -eq 0 ] || fail "installing needs root (or use --unpacked)"
  # Set first: a dpkg -i that fails part way leaves a package to remove.
  installed=yes
  dpkg -i "$deb"
  root=
  if [ -e /$examples/quarnell-duskwork.service ]; then
    cp /$examples/quarnell-duskwork.service /$examples/quarnell-duskwork.timer "$units"/
    cp /$examples/quarnell-duskwork-serve.service "$units"/
  else
    # Minimal images tell dpkg to leave out /usr/share/doc.
    echo "note: /$examples was not installed here (dpkg path-exclude?); verifying the package's copies"
    dpkg-deb -x "$deb" "$scratch/doc"
    cp "$scratch/doc/$examples/quarnell-duskwork.service" "$scratch/doc/$examples/quarnell-duskwork.timer" "$units"/
    cp "$scratch/doc/$examples/quarnell-duskwork-serve.service" "$units"/
  fi
else
  step "unpacking into $scratch/root"
  root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  export PATH="$root/usr/bin:$PATH"
  # Unpacked, the program is not where systemd looks for a bare name.
  sed "s|^ExecStart=duskwork|ExecStart=$root/usr/bin/duskwork|" \
    "$root/$examples/quarnell-duskwork.service" >"$units/quarnell-duskwork.service"
  cp "$root/$examples/quarnell-duskwork.timer" "$units"/
  sed "s|^ExecStart=duskwork|ExecStart=$root/usr/bin/duskwork|" \
    "$root/$examples/quarnell-duskwork-serve.service" >"$units/quarnell-duskwork-serve.service"
fi

step "hardening-check"
# The features dpkg-buildflags gives with hardening=+all: PIE, stack
# protector, fortify, full RELRO with immediate binding. Control-flow
# protection is not among the flags of this Debian release, so it is not
# asked for.
programs=()
while read -r path; do programs+=("$root/${path#./}"); done < <(grep '^\./usr/bin/.' <<<"$contents")
hardening-check --nocfprotection "${programs[@]}" || fail "a program lacks Debian's hardening"

step "duskwork from PATH"
[ "$(command -v duskwork)" = "$root/usr/bin/duskwork" ] || fail "duskwork on PATH is $(command -v duskwork || echo nothing)"
version=$(duskwork --version)
[ "$version" = "duskwork $(dpkg-deb --field "$deb" Version | sed 's/-[^-]*$//')" ] ||
  fail "duskwork --version says \"$version\""
set +e
usage=$(cd "$scratch" && duskwork </dev/null 2>&1)
status=$?
set -e
echo "$usage"
[ $status -eq 0 ] || fail "duskwork without arguments exited with $status"
grep -q "^Usage:DUSKWORK nodenumber \[p\]$" <<<"$usage" || fail "no usage line"
[ -z "$(ls -A "$scratch" | grep -v -x -e units -e root -e doc)" ] || fail "duskwork without arguments left files behind"

step "system calls of a full run against the service's SystemCallFilter="
# A call the filter lacks would fail with EPERM under systemd only, and stop
# the night with Runtime error 5 where a run by hand works. A generated board
# has every kind of file a full run with packing and rollover touches.
board=$scratch/board
"$build/bin/makeboard" "$board" 300 >/dev/null
(cd "$board/BBS" && QUARNELL_DRIVES="C=$board" strace -qq -o "$scratch/calls" duskwork 1 p >/dev/null) ||
  fail "duskwork 1 p on the generated board failed"
used=$(sed -E 's/\(.*//' "$scratch/calls" | grep -E '^[a-z_0-9]+$' | sort -u)
service=$units/quarnell-duskwork.service
allowed=$(comm -23 <(filter_calls $(sed -n 's/^SystemCallFilter=\([^~]\)/\1/p' "$service") | sort -u) \
                   <(filter_calls $(sed -n 's/^SystemCallFilter=~//p' "$service") | sort -u))
outside=$(comm -23 <(echo "$used") <(echo "$allowed"))
[ -z "$outside" ] || fail "duskwork makes calls that the service's filter refuses: $(echo $outside)"
echo "$(wc -l <<<"$used") distinct calls, all within the filter"

step "system calls of duskwork --serve serving a full night against its unit's filter"
# The watcher and the night it runs as its child (strace -f), from the start
# to the stop that systemd sends.
rm -f "$board/BBS/NIGHT1.ANS"
(cd "$board/BBS" && QUARNELL_DRIVES="C=$board" exec strace -f -qq -o "$scratch/serve-calls" \
   duskwork --serve --wait 0 --nodes none 2>"$scratch/serve.log") &
tracer=$!
for _ in $(seq 100); do grep -q "waiting for the nodes" "$scratch/serve.log" 2>/dev/null && break; sleep 0.1; done
printf '1 P\r\n' >"$board/BBS/NIGHT1.REQ"
for _ in $(seq 300); do [ -e "$board/BBS/NIGHT1.ANS" ] && break; sleep 0.1; done
watcher=$(pgrep -P "$tracer" -x duskwork || true)
[ -n "$watcher" ] && kill -TERM "$watcher"
wait "$tracer" || fail "duskwork --serve under strace failed: $(cat "$scratch/serve.log")"
grep -q "exit code 0" "$board/BBS/NIGHT1.ANS" || fail "the served night failed: $(cat "$scratch/serve.log")"
used=$(sed -E 's/^[0-9]+ +//; s/\(.*//' "$scratch/serve-calls" | grep -E '^[a-z_0-9]+$' | sort -u)
service=$units/quarnell-duskwork-serve.service
allowed=$(comm -23 <(filter_calls $(sed -n 's/^SystemCallFilter=\([^~]\)/\1/p' "$service") | sort -u) \
                   <(filter_calls $(sed -n 's/^SystemCallFilter=~//p' "$service") | sort -u))
outside=$(comm -23 <(echo "$used") <(echo "$allowed"))
[ -z "$outside" ] || fail "duskwork --serve makes calls that its unit's filter refuses: $(echo $outside)"
echo "$(wc -l <<<"$used") distinct calls, all within the filter"

step "systemd-analyze verify"
# The units' Documentation= names man:duskwork(1); verify looks it up with man,
# which a minimal machine may lack.
man_check=no
if [ "$mode" = install ] && command -v man >/dev/null && [ -e /usr/share/man/man1/duskwork.1.gz ]; then
  man_check=yes
fi
(cd "$units" && systemd-analyze verify --man=$man_check ./quarnell-duskwork.service ./quarnell-duskwork.timer \
                 ./quarnell-duskwork-serve.service)

step "systemd-analyze security"
# An exposure of 2.0 or lower ("OK" or better); the threshold is in tenths.
(cd "$units" && systemd-analyze security --offline=yes --threshold=20 ./quarnell-duskwork.service | tail -n 1) ||
  fail "the service's exposure is above 2.0"
(cd "$units" && systemd-analyze security --offline=yes --threshold=20 ./quarnell-duskwork-serve.service | tail -n 1) ||
  fail "the serve unit's exposure is above 2.0"

if [ "$mode" = install ]; then
  step "dpkg -r"
  dpkg -r quarnell-tools
  installed=no
  [ ! -e /usr/bin/duskwork ] && [ ! -e /usr/share/man/man1/duskwork.1.gz ] || fail "files left after dpkg -r"
fi
version_after=$(installed_version)
[ "$version_after" = "$version_before" ] ||
  fail "quarnell-tools was ${version_before:-not installed} before the check and is ${version_after:-not installed} now"
echo "package check: $deb passed"
