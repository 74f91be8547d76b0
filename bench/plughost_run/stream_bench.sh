#!/bin/bash
# A whole plughost KeenColor run on big uncompressed TIFFs (24 and 100
# Mpixels, 8 and 16 bits; generated from the repository's photographs) beside
# libvips (hist_norm: an analysis pass and a mapping pass, like ours; linear:
# one pass) and ImageMagick's -auto-level on the same file: wall time,
# processor time and peak memory side by side, best of RUNS runs taken in
# turns. plughost runs with one thread and with two. Targets: peak memory at
# most 100 MB at 24 Mpixels and 200 MB at 100 Mpixels; wall time at most
# that of vips hist_norm; two threads at most 0.6x the wall time of one.
# Programs that are not installed are skipped (bench/plughost_run/install-peers
# installs them).
#   bench/plughost_run/stream_bench.sh     (from the repository; BUILD=build RUNS=3 SIZES="24 100")
set -euo pipefail
. "$(dirname "$0")/common.sh"

SIZES=${SIZES:-"24 100"}
DEPTHS=${DEPTHS:-"8 16"}
VIPS=$(command -v vips || true)
MAGICK=$(find_imagemagick)

echo "KeenColor runs on uncompressed TIFFs, best of $RUNS ($(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-8s %-6s %-18s %9s %9s %10s\n' Mpixels depth program "wall s" "cpu s" "peak MB"
for size in $SIZES; do
  case $size in
    24) width=6000 height=4000 ;;
    100) width=12000 height=8333 ;;  # just under the default --max-pixels
    *) echo "SIZES takes 24 and 100" >&2; exit 1 ;;
  esac
  for depth in $DEPTHS; do
    in="$SCRATCH/in.tif"
    "$MAKE_IMAGES" big "$in" "$width" "$height" "$depth"
    declare -A got=()
    for ((run = 0; run < RUNS; ++run)); do
      for threads in 1 2; do
        rm -f "$SCRATCH/out.tif"
        timed t "$PLUGHOST" -t "$threads" filter "$TINTBAY" "$in" -o "$SCRATCH/out.tif" --replay "$ACTION" --no-progress
        got[plughost-t$threads]=$(best "${got[plughost-t$threads]:-}" "$t")
      done
      if [ -n "$VIPS" ]; then
        rm -f "$SCRATCH/vips.tif"
        timed t "$VIPS" hist_norm "$in" "$SCRATCH/vips.tif"
        got[vips-hist_norm]=$(best "${got[vips-hist_norm]:-}" "$t")
        rm -f "$SCRATCH/vips.tif"
        timed t "$VIPS" linear "$in" "$SCRATCH/vips.tif" 1.1 5
        got[vips-linear]=$(best "${got[vips-linear]:-}" "$t")
      fi
      if [ -n "$MAGICK" ]; then
        rm -f "$SCRATCH/im.tif"
        timed t "$MAGICK" "$in" -auto-level "$SCRATCH/im.tif"
        got[imagemagick]=$(best "${got[imagemagick]:-}" "$t")
      fi
    done
    rm -f "$in" "$SCRATCH"/*.tif
    for program in plughost-t1 plughost-t2 vips-hist_norm vips-linear imagemagick; do
      [ -n "${got[$program]:-}" ] || continue
      read -r w c k <<<"${got[$program]}"
      printf '%-8s %-6s %-18s %9.2f %9.2f %10.0f\n' "$size" "$depth" "$program" "$w" "$c" "$((k / 1024))"
    done
    read -r w1 _ _ <<<"${got[plughost-t1]}"
    read -r w2 _ k2 <<<"${got[plughost-t2]}"
    limit=$([ "$size" = 24 ] && echo 100 || echo 200)
    awk -v w1="$w1" -v w2="$w2" -v k="$k2" -v limit="$limit" -v size="$size" -v depth="$depth" 'BEGIN {
      printf "%s Mpixels, %s bits: peak %.0f MB (target <= %d): %s; 2 threads %.2fx the wall time of 1 (target <= 0.6x): %s\n",
             size, depth, k / 1024, limit, (k / 1024 <= limit ? "met" : "NOT met"), w2 / w1, (w2 / w1 <= 0.6 ? "met" : "NOT met") }'
    if [ -n "${got[vips-hist_norm]:-}" ]; then
      read -r wv _ _ <<<"${got[vips-hist_norm]}"
      awk -v w="$w2" -v v="$wv" 'BEGIN {
        printf "  wall time %.2fx that of vips hist_norm (target <= 1x): %s\n", w / v, (w <= v ? "met" : "NOT met") }'
    fi
    unset got
  done
done
exit 0  # reports; never fails a build
