#!/usr/bin/env bash
# Renders the utility's artwork (qvswitch/artwork/*.svg) to the PNG files that
# the build embeds. The PNGs are committed, so a build needs neither tool; run
# this after changing a drawing. Needs rsvg-convert and ImageMagick:
#   apt-get install --no-install-recommends librsvg2-bin imagemagick
set -euo pipefail
cd "$(dirname "$0")/../qvswitch/artwork"
convert=/usr/bin/convert   # another convert may come first on PATH

rsvg-convert -w 267 -h 275 printer-maker.svg -o printer-maker.png
rsvg-convert -w 410 -h 307 printer-reseller.svg -o printer-reseller.png

# The program icon: 16, three at 32 (true colour, 256 and 16 colours) and 48.
for size in 16 32 48; do
  rsvg-convert -w "$size" -h "$size" qvswitch.svg -o "qvswitch-$size.png"
done
"$convert" qvswitch-32.png -colors 256 PNG8:qvswitch-32-256.png
"$convert" qvswitch-32.png -colors 16 PNG8:qvswitch-32-16.png
ls -l ./*.png
