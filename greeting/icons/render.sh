#!/usr/bin/env bash
# Renders the SVG sources into the PNGs the window loads (Qt's SVG module is
# not among the reader's dependencies). Run after editing an SVG.
set -euo pipefail
cd "$(dirname "$0")"
for f in *.svg; do
  convert -background none -density 96 "$f" -depth 8 "PNG32:${f%.svg}.png"
done
