#!/usr/bin/env bash
# Builds the Debian packages (liborvolink0, liborvolinkwidgets0,
# liborvolink-dev, qvswitch, qvprinter, python3-orvolink, node-orvolink)
# with dpkg-buildpackage from a copy of this tree, checks them with
# lintian, and puts them in one folder:
#   tools/package.sh [FOLDER]        (default build-packages/debs)
# Install them with: apt install ./build-packages/debs/*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="${1:-$root/build-packages/debs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# Exactly debian/control's build dependencies, so that a missing entry
# fails here and not only on a build machine; lintian comes after the build.
tools/setup.sh debian

version="$(dpkg-parsechangelog -S Version)"
# The packages' version is the programs' release set in CMakeLists.txt.
release="$(sed -n 's/^project(OrvoLink VERSION \([0-9]*\.[0-9]*\)\.\([0-9]*\).*/\1 \2/p' CMakeLists.txt)"
read -r major_minor patch <<<"$release"
[ "$patch" -gt 0 ] && major_minor="$major_minor$patch"
if [ "${version%%-*}" != "$major_minor" ]; then
  echo "package: debian/changelog names $version, CMakeLists.txt $major_minor: add a changelog entry" >&2
  exit 1
fi

# dpkg-buildpackage writes into the tree and its parent folder, so it works
# on a copy, always the same folder so that ccache finds its earlier work.
work="$root/build-packages/work"
src="$work/orvolink-$version"
echo "package: copying the tree to $src" >&2
rm -rf "$work"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$src"
else
  tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$src"
fi

echo "package: building the packages (dpkg-buildpackage -us -uc -b)" >&2
launcher=""
if command -v ccache >/dev/null; then
  launcher=ccache
  # debhelper gives the build a HOME of its own: ccache keeps its usual folder.
  CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  export CCACHE_DIR
fi
(
  cd "$src"
  # No debug symbol packages: apt-get install ./*.deb installs what is in the folder.
  export DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)"
  # The system's own tools (a Python of the user's own first on PATH is not the
  # one the package is for).
  PATH=/usr/sbin:/usr/bin:/sbin:/bin ORVOLINK_CXX_LAUNCHER="$launcher" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    echo "package: dpkg-buildpackage failed; the whole log is $work/build.log" >&2
    exit 1
  }
)

changes="$(ls "$work"/*.changes)"
tools/setup.sh lint
echo "package: lintian" >&2
# Errors fail the build; the notes that stay are explained in docs/install.md.
lintian --fail-on error "$changes" >&2 || {
  echo "package: lintian reports errors" >&2
  exit 1
}

rm -f "$out"/*.deb
mv "$work"/*.deb "$out"/
echo "package: the packages are in $out:" >&2
ls -1 "$out"/*.deb >&2
