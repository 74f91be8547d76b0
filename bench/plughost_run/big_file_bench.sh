#!/bin/bash
# A whole plughost KeenColor run on a generated 24-Mpixel uncompressed TIFF,
# 8 and 16 bits, beside ImageMagick's -auto-level on the same file: wall
# time, processor time and peak memory side by side, best of RUNS runs taken
# in turns. Target: plughost at most 0.5x ImageMagick's wall time with peak
# memory no higher. Skips when ImageMagick is not installed.
#   bench/plughost_run/big_file_bench.sh          (from the repository; BUILD=build RUNS=3)
set -euo pipefail
. "$(dirname "$0")/common.sh"

MAGICK=$(find_imagemagick)
[ -n "$MAGICK" ] || { echo "skipped: ImageMagick is not installed"; exit 0; }

WIDTH=${WIDTH:-6000}
HEIGHT=${HEIGHT:-4000}
echo "whole run on a ${WIDTH}x${HEIGHT} uncompressed TIFF, best of $RUNS ($(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-6s %-10s %9s %9s %10s\n' depth program "wall s" "cpu s" "peak MB"
for depth in 8 16; do
  "$MAKE_IMAGES" big "$SCRATCH/big.tif" "$WIDTH" "$HEIGHT" "$depth"
  p="" m=""
  for ((run = 0; run < RUNS; ++run)); do
    rm -f "$SCRATCH/out.tif" "$SCRATCH/im.tif"
    timed t "$PLUGHOST" filter "$TINTBAY" "$SCRATCH/big.tif" -o "$SCRATCH/out.tif" --replay "$ACTION" --no-progress
    p=$(best "$p" "$t")
    timed t "$MAGICK" "$SCRATCH/big.tif" -auto-level "$SCRATCH/im.tif"
    m=$(best "$m" "$t")
  done
  read -r pw pc pk <<<"$p"
  read -r mw mc mk <<<"$m"
  printf '%-6s %-10s %9.2f %9.2f %10.0f\n' "$depth" plughost "$pw" "$pc" "$((pk / 1024))"
  printf '%-6s %-10s %9.2f %9.2f %10.0f\n' "$depth" imagemagick "$mw" "$mc" "$((mk / 1024))"
  verdict=$(awk -v pw="$pw" -v mw="$mw" -v pc="$pc" -v mc="$mc" -v pk="$pk" -v mk="$mk" 'BEGIN {
    ok = pw <= 0.5 * mw && pk <= mk;
    printf "%s: wall %.2fx, cpu %.2fx, peak memory %.2fx those of ImageMagick (target wall <= 0.5x, memory <= 1x)",
           (ok ? "met" : "NOT met"), pw / mw, pc / mc, pk / mk }')
  echo "$depth bits: $verdict"
done
rm -f "$SCRATCH/big.tif"
exit 0  # reports; never fails a build
