# Shared by the plughost benchmark scripts: paths, a scratch folder removed
# on exit, and one timed run reported as "wall user sys peakKB".
BUILD=${BUILD:-build}
PLUGHOST=$BUILD/bin/plughost
MAKE_IMAGES=$BUILD/bin/make_bench_images
TINTBAY=$BUILD/plugins/tintbay.so
ACTION=${ACTION:-scripts/actions/keencolor.json}
RUNS=${RUNS:-3}

for f in "$PLUGHOST" "$MAKE_IMAGES" "$TINTBAY" "$ACTION"; do
  [ -e "$f" ] || { echo "missing $f: build plughost, tintbay and make_bench_images first (run from the repository)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "skipped: /usr/bin/time (package time) is not installed"; exit 0; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/plughost-bench-$$-XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT INT TERM

# timed OUTVAR command...: runs the command once, quietly; OUTVAR gets
# "wall user sys peakKB" (peak resident memory of the largest process).
timed() {
  local var=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$SCRATCH/time" "$@" >/dev/null 2>"$SCRATCH/err" || {
    echo "failed: $*" >&2
    cat "$SCRATCH/err" >&2
    exit 1
  }
  printf -v "$var" '%s' "$(tail -n 1 "$SCRATCH/time")"
}

# best "a b c d" "e f g h": the better of two timings (least wall time,
# least processor time, highest peak seen), as "wall cpu peakKB".
best() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    if (x[1] == "") { print y[1], y[2] + y[3], y[4]; exit }
    split(a, x, " ");
    w = x[1] < y[1] ? x[1] : y[1]; c = x[2] < y[2] + y[3] ? x[2] : y[2] + y[3];
    p = x[3] > y[4] ? x[3] : y[4]; print w, c, p }'
}

# The ImageMagick command of this machine (magick, or convert on older
# installs), or nothing when it has none.
find_imagemagick() {
  local candidate
  for candidate in magick convert; do
    if command -v "$candidate" >/dev/null && "$candidate" -version 2>/dev/null | grep -q "^Version: ImageMagick"; then
      echo "$candidate"
      return
    fi
  done
}
