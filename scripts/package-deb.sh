#!/usr/bin/env bash
# Builds the Debian package from this checkout in one command:
#   scripts/package-deb.sh            -> build/package/kelvane_<version>_<arch>.deb
# Then: apt-get install ./build/package/kelvane_*.deb
# With --lintian, also runs lintian on it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
cmake --preset package
cmake --build --preset package -j "$(nproc)"
rm -f build/package/kelvane_*.deb
(cd build/package && cpack -G DEB)
deb=$(ls build/package/kelvane_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
if [ "${1:-}" = "--lintian" ]; then
  lintian --info "$deb"
fi
