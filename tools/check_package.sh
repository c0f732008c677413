#!/usr/bin/env bash
# Checks a quastrell .deb as a user would meet it: tools/check_package.sh quastrell_V_ARCH.deb
#   its fields, lintian (no error), its dependencies resolvable by apt, the desktop entry and
#   the AppStream file valid, and the installed programs run from a scratch root.
set -euo pipefail
deb=$(readlink -f "$1")
fail() { echo "check_package: $*" >&2; exit 1; }

dpkg-deb --info "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
version=$(dpkg-deb --field "$deb" Version)
case "$depends" in *libsdl2*) ;; *) fail "no libsdl2 in Depends: '$depends'" ;; esac

echo "--- lintian"
lintian --fail-on error --info "$deb"

echo "--- apt-get install --simulate"
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot install $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
echo "--- desktop-file-validate, appstreamcli validate"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

echo "--- the installed programs"
shown=$("$root/usr/games/quastrell" --version)
echo "$shown"
[ "$shown" = "quastrell $version" ] || fail "quastrell --version says '$shown', the package $version"
# Play starts after the level's banners: the fighter moves left, then fires.
printf '7-9 left\n9.5 8\n' >"$root/keys"
"$root/usr/games/quastrell-run" --start 1 --keys "$root/keys" --until 12 --shot 11:"$root/shot.png" \
  --trace "$root/trace.tsv" --report | tee "$root/report"
[ -s "$root/shot.png" ] && [ -s "$root/trace.tsv" ] || fail "quastrell-run wrote no shot or trace"
grep -q '^passes [1-9]' "$root/report" || fail "quastrell-run played no pass"
# The fighter (the trace's column shipX) ended left of where it started.
awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "shipX") c = i }
  NR == 2 { first = $c } END { exit !(c && NR > 2 && $c < first) }' "$root/trace.tsv" ||
  fail "the fighter did not move in quastrell-run's trace"
echo "check_package: $(basename "$deb") is good"
