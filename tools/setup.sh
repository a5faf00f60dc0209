#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Quick when everything is already present; needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev
  libcups2-dev cups cups-daemon cups-client
  libgtest-dev
  # The virtual printer's pictures: zlib writes the PNG files; the printer font
  # is rasterised from DejaVu Sans Mono (tools/make-printer-font.sh).
  zlib1g-dev fonts-dejavu-core
  socat xvfb xauth
  # The window's fonts (metric twins of Arial) and the X tools its smoke test uses.
  fonts-liberation x11-utils
  # Checks the utility's desktop entry.
  desktop-file-utils
  python3
  # The Python package: its tests (pytest), its type check (mypy --strict),
  # and setuptools, which builds it.
  python3-pytest mypy python3-setuptools
  # The Ansible collection (ansible/) and its tests: ansible-playbook, ansible-doc,
  # ansible-galaxy.
  ansible-core
  # The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
  clang libclang-rt-dev
  # The manual pages' checks, and the Debian packages (tools/package.sh):
  # dpkg-buildpackage with debhelper, and lintian.
  mandoc groff-base man-db dpkg-dev debhelper lintian
  # The Python package's Debian package (pybuild).
  dh-python python3-all pybuild-plugin-pyproject
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Without --no-install-recommends the spooler pulls in systemd and service discovery daemons.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
