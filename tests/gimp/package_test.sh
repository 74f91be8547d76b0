#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from this build tree
# into a scratch folder, dpkg -x unpacks it into a scratch root, every
# installed file is where it belongs, and the unpacked plughost runs the demo
# job with the modules given by name, writing the same bytes as the build tree.
#   tests/gimp/package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$build/tests/scratch/package
rm -rf "$scratch"
mkdir -p "$scratch/root"
(cd "$build" && cpack -G DEB -B "$scratch" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/*.deb)
[[ -f ${debs[0]} ]] || { echo "no .deb made"; cat "$scratch/cpack.log"; exit 1; }
dpkg -x "${debs[0]}" "$scratch/root"
root=$scratch/root

expected=(usr/bin/plughost usr/bin/tintbay-action usr/bin/installnote
          usr/lib/vallo/plugins/tintbay.so usr/lib/vallo/plugins/sorrpsf.so
          usr/share/man/man1/plughost.1 usr/share/man/man1/tintbay-action.1
          usr/share/bash-completion/completions/plughost)
if command -v gimptool-2.0 > /dev/null; then
  expected+=("$(gimptool-2.0 --gimpplugindir | sed 's,^/,,')/plug-ins/vallo-gimp/vallo-gimp")
fi
for f in "${expected[@]}"; do
  [[ -e $root/$f ]] || { echo "missing in the package: /$f"; find "$root" -type f; exit 1; }
done
# Modules are loaded, never run.
[[ ! -x $root/usr/lib/vallo/plugins/tintbay.so ]] || { echo "the modules are installed executable"; exit 1; }
dpkg-deb --field "${debs[0]}" Depends | grep -q libqt6 || { echo "the package does not depend on Qt 6"; exit 1; }

# The unpacked plughost finds its modules by name beside itself, with no build tree in reach.
env -u VALLO_PLUGIN_PATH QT_QPA_PLATFORM=offscreen "$root/usr/bin/plughost" filter tintbay \
  "$source/tests/data/coffee.png" -o "$scratch/installed.png" --replay "$source/scripts/actions/keencolor.json" --no-progress
QT_QPA_PLATFORM=offscreen "$build/bin/plughost" filter "$build/plugins/tintbay.so" \
  "$source/tests/data/coffee.png" -o "$scratch/built.png" --replay "$source/scripts/actions/keencolor.json" --no-progress
cmp "$scratch/installed.png" "$scratch/built.png"
env -u VALLO_PLUGIN_PATH "$root/usr/bin/plughost" info sorrpsf | grep -q "$root/usr/lib/vallo/plugins/sorrpsf.so\|SXF" ||
  { echo "the unpacked plughost does not find sorrpsf by name"; exit 1; }
echo "package ok: ${debs[0]##*/}"
