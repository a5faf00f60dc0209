#!/usr/bin/env bash
# Makes the virtual printer's font and code page tables: the tables from
# Python's code page codecs, the glyphs rasterised from DejaVu Sans Mono
# (fonts-dejavu-core, installed by tools/setup.sh). Both files are committed,
# so a build needs neither; run this only to change them, then review the
# pictures (the golden pictures under tests/qvprinter/paper change with them).
#   tools/make-printer-font.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
here="$root/tools/qvprinter"
python3 "$here/fontmaker/make-code-pages.py" > "$here/codepagetables.cpp.new"
mv "$here/codepagetables.cpp.new" "$here/codepagetables.cpp"
cmake --build "$build" --target qvprinter_fontmaker
QT_QPA_PLATFORM=offscreen "$build/tools/qvprinter/qvprinter_fontmaker" \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf > "$here/printerfontglyphs.cpp.new"
mv "$here/printerfontglyphs.cpp.new" "$here/printerfontglyphs.cpp"
