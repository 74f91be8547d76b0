#!/usr/bin/env bash
# The filter opened from GIMP as a person opens it: GIMP on an X server
# (Xvfb, Qt's X11 platform plug-in), the plug-in run interactively from a
# Script-Fu batch, its editing dialog driven by the automation script. The
# dialog's preview must show the layer: it equals the preview plughost's
# dialog shows for the same image. OK then filters the layer, and GIMP saves
# the result.
# Usage: tests/gimp/gimp_x11.sh BUILD SOURCE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [[ "${QT_QPA_PLATFORM:-}" != xcb || -z "${DISPLAY:-}" ]]; then
  exec "$source/scripts/with-xvfb" "$0" "$build" "$source"
fi
work="$build/tests/scratch/gimp_x11"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset VALLO_PLUGIN_PATH
"$source/scripts/install-gimp" "$build" > "$work/install.log"
image="$source/tests/data/coffee.png"

# plughost's dialog on the same image: the reference preview.
cat > "$work/plughost.json" <<SCRIPT
{"dialogs": {"1000": [{"wait": 300}, {"screenshot": "$work/plughost.png"}, {"click": 2}]}}
SCRIPT
"$build/bin/plughost" filter "$build/plugins/tintbay.so" "$image" -o "$work/unused.png" \
  --ui-script "$work/plughost.json" --no-progress > "$work/plughost.log" 2>&1 || true
[[ -f "$work/plughost.png" ]] || { echo "gimp_x11: plughost's dialog left no screenshot" >&2; cat "$work/plughost.log" >&2; exit 1; }

# The same dialog opened by GIMP; Auto (item 10) then OK filters the layer.
cat > "$work/gimp.json" <<SCRIPT
{"dialogs": {"1000": [{"wait": 300}, {"screenshot": "$work/gimp.png"}, {"click": 10}, {"click": 1}]}}
SCRIPT
batch="(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$image\" \"$image\")))
              (layer (car (gimp-image-get-active-layer image))))
         (plug-in-tintbay RUN-INTERACTIVE image layer \"\")
         (gimp-file-save RUN-NONINTERACTIVE image layer \"$work/filtered.png\" \"$work/filtered.png\"))"
VALLO_AUTOMATION="$work/gimp.json" VALLO_AUTOMATION_LOG="$work/ui.log" \
  timeout 600 gimp-2.10 --no-splash --no-data --no-fonts -f -b "$batch" -b '(gimp-quit 0)' > "$work/gimp.log" 2>&1 || {
  echo "gimp_x11: GIMP failed" >&2; cat "$work/gimp.log" >&2; exit 1; }
[[ -f "$work/gimp.png" ]] || { echo "gimp_x11: the dialog opened from GIMP left no screenshot" >&2; cat "$work/gimp.log" >&2; exit 1; }
[[ -f "$work/filtered.png" ]] || { echo "gimp_x11: GIMP saved no result" >&2; cat "$work/gimp.log" >&2; exit 1; }

python3 - "$source/tests/support" "$work/plughost.png" "$work/gimp.png" "$image" "$work/filtered.png" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from screenshot_rows import rows
reference, gimp = rows(sys.argv[2]), rows(sys.argv[3])
if len(reference) != len(gimp) or len(reference[0]) != len(gimp[0]):
    sys.exit("gimp_x11: the dialog opened from GIMP has another size than plughost's")
total = sum(len(r) for r in reference)
same = sum(a == b for ra, rb in zip(reference, gimp) for a, b in zip(ra, rb))
if same < total * 0.99:
    sys.exit("gimp_x11: the preview in GIMP's dialog is not the layer (%d of %d pixels as plughost shows them)" % (same, total))
if rows(sys.argv[4], 100) == rows(sys.argv[5], 100):
    sys.exit("gimp_x11: OK in the dialog did not change the layer")
print("the dialog opened from GIMP shows the layer; OK filtered it")
PY
