#!/bin/bash
# A batch of COUNT generated photographs (PNG, WIDTHxHEIGHT) through
# plughost filter -O with one worker and with two, best of RUNS runs taken
# in turns; target: two workers at least 1.8x as fast. On a machine shared
# with other work the speed-up is bounded by the processors actually free,
# so the load average is printed beside it.
#   bench/plughost_run/batch_bench.sh          (from the repository; BUILD=build RUNS=3)
set -euo pipefail
. "$(dirname "$0")/common.sh"

COUNT=${COUNT:-20}
WIDTH=${WIDTH:-1200}
HEIGHT=${HEIGHT:-900}
mkdir -p "$SCRATCH/in"
"$MAKE_IMAGES" batch "$SCRATCH/in" "$COUNT" "$WIDTH" "$HEIGHT"
echo "batch of $COUNT photographs of ${WIDTH}x${HEIGHT}, best of $RUNS ($(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
one="" two=""
for ((run = 0; run < RUNS; ++run)); do
  for jobs in 1 2; do
    rm -rf "$SCRATCH/out$jobs"
    mkdir "$SCRATCH/out$jobs"
    timed t "$PLUGHOST" filter "$TINTBAY" "$SCRATCH"/in/*.png -O "$SCRATCH/out$jobs" --replay "$ACTION" -j "$jobs"
    if [ "$jobs" = 1 ]; then one=$(best "$one" "$t"); else two=$(best "$two" "$t"); fi
  done
done
cmp -s <(cd "$SCRATCH/out1" && cat ./*) <(cd "$SCRATCH/out2" && cat ./*) || echo "warning: -j 1 and -j 2 results differ"
read -r w1 c1 _ <<<"$one"
read -r w2 c2 _ <<<"$two"
printf '%-8s %9s %9s\n' workers "wall s" "cpu s"
printf '%-8s %9.2f %9.2f\n' 1 "$w1" "$c1"
printf '%-8s %9.2f %9.2f\n' 2 "$w2" "$c2"
awk -v a="$w1" -v b="$w2" -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "speed-up with 2 workers: %.2fx (target >= 1.8x): %s (load average %s)\n", a / b, (a / b >= 1.8 ? "met" : "NOT met"), l }'
if [ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" = 1 ]; then
  echo "note: the kernel schedules each session as one group (autogroup), so while other sessions keep the"
  echo "processors busy the workers of this batch share one session's processor time, whatever -j says"
fi
