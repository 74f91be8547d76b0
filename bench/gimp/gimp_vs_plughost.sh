#!/bin/bash
# The tintbay filter inside headless GIMP against plughost on the same
# generated 24-Mpixel image: plughost's whole run from an uncompressed TIFF
# (read, filter, write) beside the plug-in's part of GIMP's non-interactive
# run on a layer holding that image (the plug-in process from its start:
# taking the layer, filtering, handing the result back), best of RUNS each,
# 8 and 16 bits. Target: GIMP's time at most 1.5x plughost's.
#   bench/gimp/gimp_vs_plughost.sh          (from the repository; BUILD=build RUNS=3)
set -euo pipefail
. "$(dirname "$0")/../plughost_run/common.sh"
command -v gimp-console-2.10 > /dev/null || { echo "skipped: gimp-console-2.10 is not installed"; exit 0; }
[ -x "$BUILD/gimp/vallo-gimp" ] || { echo "skipped: $BUILD/gimp/vallo-gimp is not built"; exit 0; }

WIDTH=${WIDTH:-6000}
HEIGHT=${HEIGHT:-4000}
home=$SCRATCH/home
mkdir -p "$home"
gimp_env=(env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
          QT_QPA_PLATFORM=offscreen VALLO_GIMP_TIMING=1)
"${gimp_env[@]}" scripts/install-gimp "$BUILD" > /dev/null

echo "KeenColor on ${WIDTH}x${HEIGHT}, best of $RUNS ($(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-6s %-34s %9s\n' depth run "wall s"
for depth in 8 16; do
  "$MAKE_IMAGES" big "$SCRATCH/big.tif" "$WIDTH" "$HEIGHT" "$depth"
  p=""
  for ((run = 0; run < RUNS; ++run)); do
    rm -f "$SCRATCH/out.tif"
    timed t "$PLUGHOST" filter "$TINTBAY" "$SCRATCH/big.tif" -o "$SCRATCH/out.tif" --replay "$ACTION" --no-progress
    p=$(best "$p" "$t")
  done
  calls=""
  for ((run = 0; run < RUNS; ++run)); do
    calls+="(plug-in-tintbay RUN-NONINTERACTIVE image layer \"$ACTION\")"
  done
  batch="(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$SCRATCH/big.tif\" \"big.tif\")))
                (layer (car (gimp-image-get-active-layer image)))) $calls (gimp-image-delete image))"
  "${gimp_env[@]}" gimp-console-2.10 -i -d -f -b "$batch" -b '(gimp-quit 0)' > "$SCRATCH/gimp.log" 2>&1 ||
    { cat "$SCRATCH/gimp.log" >&2; exit 1; }
  g=$(awk '/^plug-in-tintbay:/ { t = $5; if (best == "" || t < best) best = t } END { print best }' "$SCRATCH/gimp.log")
  [ -n "$g" ] || { echo "GIMP reported no run:" >&2; cat "$SCRATCH/gimp.log" >&2; exit 1; }
  read -r pw _ _ <<<"$p"
  printf '%-6s %-34s %9.2f\n' "$depth" "plughost (TIFF in, TIFF out)" "$pw"
  printf '%-6s %-34s %9.2f\n' "$depth" "GIMP plug-in (layer in, layer out)" "$g"
  awk -v g="$g" -v p="$pw" -v d="$depth" 'BEGIN {
    printf "%s bits: %s: GIMP %.2fx plughost (target <= 1.5x)\n", d, (g <= 1.5 * p ? "met" : "NOT met"), g / p }'
done
rm -f "$SCRATCH/big.tif"
exit 0  # reports; never fails a build
