#!/usr/bin/env bash
# Builds the Debian package of this tree as a Debian maintainer would, twice, and checks it:
#   tools/make_package.sh OUT
# Each build copies the tree's files (git's list where there is one: tracked files and new
# ones not ignored; else all but the build folders) to OUT/a/quastrell-VERSION, and there runs
# dpkg-source -b (the source package) and dpkg-buildpackage -us -uc -b. The first build runs
# under umask 022; the second, in OUT/b, under umask 002 (Debian's default for ordinary users)
# with the copy's files group-writable, as a checkout made under it has them. The two builds'
# .debs must be byte-identical; tools/check_package.sh then checks the first.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
src=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
jobs=${QUASTRELL_JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
fail() { echo "make_package: $*" >&2; exit 1; }

files() {  # the tree's files, NUL-separated, relative to $src
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$src/$f" ] && printf '%s\0' "$f"; done
  else
    (cd "$src" && find . -path './build*' -prune -o -path ./.git -prune -o -type f -print0)
  fi
}

build() {  # build NAME UMASK
  local dir=$out/$1 tree=$out/$1/quastrell-$version
  rm -rf "$dir"
  mkdir -p "$tree"
  (
    umask "$2"
    files | tar -C "$src" --null -T - -cf - | tar -C "$tree" -xf -
    [ "$2" = 002 ] && chmod -R g+w "$tree"
    cd "$dir"
    dpkg-source --build "quastrell-$version" >"$dir/source.log" 2>&1 ||
      { cat "$dir/source.log" >&2; fail "dpkg-source failed in $dir"; }
    cd "$tree"
    dpkg-buildpackage -us -uc -b -j"$jobs" >"$dir/build.log" 2>&1 ||
      { tail -40 "$dir/build.log" >&2; fail "dpkg-buildpackage failed (all of it: $dir/build.log)"; }
  )
  # The package's flags are dpkg's alone (no -Werror), so a warning of the compiler, or of
  # dpkg-shlibdeps and the rest, would pass unseen: it stops the check here instead.
  if grep ': warning: ' "$dir/build.log" >&2; then fail "the package build warned ($dir/build.log)"; fi
  echo "make_package: built $dir under umask $2 ($(grep -c '' "$dir/build.log") lines in build.log)"
}

build a 022
build b 002
for deb in "$out"/a/*.deb; do
  cmp "$deb" "$out/b/$(basename "$deb")" ||
    fail "$(basename "$deb") differs between the build under umask 022 and the one under 002"
done
echo "make_package: the two builds' packages are byte-identical:" \
  "$(cd "$out/a" && sha256sum ./*.deb | sed 's|\./||' | tr '\n' ' ')"
"$src/tools/check_package.sh" "$out"/a/quastrell_"$version"_*.changes "$out"/a/quastrell_"$version".dsc
