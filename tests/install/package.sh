#!/usr/bin/env bash
# Builds the Debian package as `make package` does and checks what dpkg and lintian see in it.
# Usage: package.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/quorlink_*.deb)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
echo "$info"

for path in ./usr/bin/quorlink ./usr/bin/quorlink-sim ./usr/share/applications/quorlink.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quorlink.svg \
    ./usr/share/icons/hicolor/48x48/apps/quorlink.png ./usr/share/man/man1/quorlink.1.gz \
    ./usr/share/man/man1/quorlink-sim.1.gz ./usr/share/doc/quorlink/copyright \
    ./usr/share/doc/quorlink/changelog.gz \
    ./usr/share/metainfo/com.marlovex.quorlink.metainfo.xml; do
  grep -qxF "$path" <<< "$contents" || fail "$path is not in the package"
done

# Every library that the packaged programs link comes from a package that the package depends
# on, whatever this release calls it (libqt6core6 on Debian 12, libqt6core6t64 on Debian 13).
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n' | awk '{print $1}')
for program in app/quorlink sim/quorlink-sim; do
  libraries=$(readelf -d "$build/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
  echo "$program links:" "${libraries//$'\n'/ }"
  for library in $libraries; do
    # The host architecture's copy: another one (libc6-i386 for libm.so.6) may be listed first.
    owner=$(dpkg -S "*/$(gcc -print-multiarch)/$library" | head -1 | cut -d: -f1)
    grep -qxF "$owner" <<< "$depends" || fail "Depends lacks $owner (for $library)"
    echo "  $library: $owner"
  done
done
# The program is the Qt Widgets program with the serial port and zip libraries it is meant to be.
for library in libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 libQt6SerialPort.so.6 libzip.so.; do
  readelf -d "$build/app/quorlink" | grep -qF "[$library" || fail "quorlink does not link $library"
done
# A Wayland session gets a native window.
dpkg-deb --field "$deb" Recommends | grep -qw "qt6-wayland" || fail "Recommends lacks qt6-wayland"
grep -q "dialout" <<< "$(dpkg-deb --field "$deb" Description)" || fail "description names no dialout group"
# Debian's own checker: neither an error nor a warning.
lintian --fail-on error,warning "$deb" || fail "lintian"
echo "package checks passed"
