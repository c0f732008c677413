#!/usr/bin/env bash
# Checks the Debian packages of one build as a user and the archive would meet them:
#   tools/check_package.sh quastrell_V_ARCH.changes [quastrell_V.dsc]
# lintian --pedantic on the binary packages and the source package (no warning or error;
# the info tags left are shown), the fields, the dependencies resolvable by apt, the
# copyright file and the notices, the desktop entry and the AppStream file valid, and the
# installed programs run from a scratch root by the package's own autopkgtest.
set -euo pipefail
changes=$(readlink -f "$1")
dsc=${2:+$(readlink -f "$2")}
dir=$(dirname "$changes")
src=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
fail() { echo "check_package: $*" >&2; exit 1; }
deb=$(ls "$dir"/quastrell_*.deb)
version=$(dpkg-deb --field "$deb" Version)

dpkg-deb --info "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
case "$depends" in *libsdl2*) ;; *) fail "no libsdl2 in Depends: '$depends'" ;; esac

echo "--- lintian --pedantic (fails on any warning)"
lintian --pedantic --display-info --fail-on warning "$changes" ${dsc:+"$dsc"} |
  tee "$dir/lintian.log"
echo "lintian: $(grep -c '' "$dir/lintian.log") tags left, none a warning or error"

echo "--- apt-get install --simulate"
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot install $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
doc=$root/usr/share/doc/quastrell
echo "--- the notices"
grep -q '^License: Expat$' "$doc/copyright" && grep -q '^License: CC-BY-SA-4.0$' "$doc/copyright" ||
  fail "the copyright file lacks a licence's full text"
grep -q 'Attribution-ShareAlike 4.0 International Public License' "$doc/copyright" ||
  fail "the copyright file lacks CC BY-SA 4.0's full text"
cmp "$doc/credits.txt" "$src/data/credits.txt" || fail "credits.txt is not the tree's"
zcat "$root"/usr/share/man/man6/quastrell.6.gz | grep -q '/usr/share/doc/quastrell/credits.txt' ||
  fail "the manual page does not say where the notices are"

echo "--- desktop-file-validate, appstreamcli validate"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --pedantic --no-net "$root"/usr/share/metainfo/*.metainfo.xml
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream file has no release $version"

echo "--- the installed programs (debian/tests/installed-programs)"
QUASTRELL_ROOT=$root QUASTRELL_VERSION=$version AUTOPKGTEST_TMP=$root "$src/debian/tests/installed-programs"
echo "check_package: $(basename "$deb") is good"
