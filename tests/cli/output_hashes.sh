#!/usr/bin/env bash
# Renders a fixed set of outputs with ripplesmith-render and compares the SHA-256 of every file, and of
# what each command printed and its exit status, with a recorded list. The renderer is defined to the last
# bit on every processor, so the list holds on any machine the project builds on; a change to any byte of
# any output, or of a log line or message, shows here by name.
#
#   output_hashes.sh RENDERER HASH_FILE            compare (exit 1 and the differing lines when they differ)
#   output_hashes.sh RENDERER HASH_FILE --record   write the list anew
set -euo pipefail

renderer=$(realpath "$1")
hash_file=$(realpath -m "$2")
mode=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
cd "$work/out"
export LC_ALL=C

# run NAME ARGS...: one command; its standard output and error and its exit status are kept as NAME.out.
run() {
  local name=$1
  shift
  local status=0
  "$renderer" --decimal-separator . "$@" >"$name.out" 2>&1 || status=$?
  echo "exit $status" >>"$name.out"
}

# Four waves on an odd-sized picture, wider than a few of the renderer's 64-column stripes.
four_waves=(--set size=301
  --set wave1.center_x=40 --set wave1.center_y=77 --set wave1.wavelength=13.5 --set wave1.amplitude=0.8
  --set wave2.center_x=250 --set wave2.center_y=-30 --set wave2.wavelength=31 --set wave2.amplitude=0.45
  --set wave2.polarity=true
  --set wave3.center_x=500 --set wave3.center_y=280 --set wave3.wavelength=7.25 --set wave3.amplitude=0.3
  --set wave4.center_x=150 --set wave4.center_y=150 --set wave4.wavelength=-400 --set wave4.amplitude=0.2
  --set gain=1.7 --set normalize=true)
run still "${four_waves[@]}" -o still.png -o still.bmp -o still.gif -o still.tif
run still16 "${four_waves[@]}" --depth 16 -o still16.png -o still16.tif -o still16.r16
run float "${four_waves[@]}" --depth float -o float.tif -o float.exr
run normal_gl "${four_waves[@]}" --normal-map opengl -o normal_gl.png
run normal_dx "${four_waves[@]}" --normal-map directx --normal-strength 4 -o normal_dx.png

# v just below 100 everywhere, nearer the closer to the centre: many pixels the double result cannot
# decide, whole blocks of them for the levels.
edge=(--set size=203 --set wave1.center_x=101 --set wave1.center_y=60 --set wave1.wavelength=1e14
  --set wave1.polarity=true --set normalize=true --set gain=0.78125)
run edge "${edge[@]}" -o edge.png
run edge16 "${edge[@]}" --depth 16 -o edge16.png
run edge_float "${edge[@]}" -o edge_float.exr

# A fault part way through the picture: no file, the message and the log.
run fault --set size=150 --set wave1.center_x=-60 --set wave1.center_y=70 --set wave1.wavelength=-120 \
  -o fault.png

# A tiling loop: a numbered sequence at every depth, a flipbook, animated PNG and GIF.
loop=(--set size=96 --set tile=true --set frames=6
  --set wave1.center_x=10 --set wave1.center_y=20 --set wave1.wavelength=12 --set wave1.amplitude=0.7
  --set wave1.cycles=2
  --set wave2.center_x=-70 --set wave2.center_y=130 --set wave2.wavelength=19 --set wave2.amplitude=0.5
  --set wave2.cycles=-1
  --set wave3.center_x=60 --set wave3.center_y=50 --set wave3.wavelength=8 --set wave3.amplitude=0.25
  --set wave3.cycles=3 --set gain=1.3)
run loop "${loop[@]}" -o loop_##.png
run loop16 "${loop[@]}" --depth 16 -o loop16_##.png
run loop_float "${loop[@]}" -o loop_float_##.exr
run loop_normal "${loop[@]}" --normal-map opengl -o loop_normal_##.png
run flipbook "${loop[@]}" --flipbook -o flipbook.png
run flipbook16 "${loop[@]}" --depth 16 --flipbook -o flipbook16.tif
run animated "${loop[@]}" --fps 24 -o animated.png -o animated.gif
run range "${loop[@]}" --range 2-4 -o range_#.png

# A loop that is not a tile, on an odd picture wider than one stripe, frames past what one pass takes.
run loop_wide --set size=131 --set frames=40 --set wave1.center_x=20 --set wave1.center_y=100 \
  --set wave1.wavelength=17 --set wave1.cycles=5 --set wave2.amplitude=0.4 --set wave2.center_x=120 \
  --set wave2.wavelength=9.5 --set wave2.cycles=-2 -o loop_wide.png

sha256sum -- * | LC_ALL=C sort -k2 >"$work/hashes"
if [[ $mode == --record ]]; then
  cp "$work/hashes" "$hash_file"
  echo "recorded $(wc -l <"$hash_file") hashes in $hash_file"
  exit 0
fi
if ! diff -u "$hash_file" "$work/hashes"; then
  echo "outputs differ from the recorded ones (lines with - are recorded, + are now)" >&2
  exit 1
fi
echo "all $(wc -l <"$hash_file") outputs as recorded"
