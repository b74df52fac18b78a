#!/bin/sh
# Checks the built Windows program with the toolchain's objdump: a GUI
# program that imports system DLLs only, whose resources hold the main icon
# "MAINICON" (a 16 and a 32 pixel image), the manifest and the version.
#   check-exe.sh OBJDUMP KELVANE.EXE VERSION
set -u
objdump=$1 exe=$2 version=$3
fail=0
bad() { echo "FAIL: $*"; fail=1; }

headers=$("$objdump" -p "$exe") || { echo "FAIL: cannot read $exe"; exit 1; }

echo "$headers" | grep -Eq 'Subsystem[[:space:]]+00000002' || bad "not a GUI (Windows) subsystem program"

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || bad "no imports found"
for dll in $dlls; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|shell32.dll|msvcrt.dll|advapi32.dll) ;;
    *) bad "imports a DLL that is not the system's: $dll" ;;
  esac
done

# The resource tree: the group icon (type 14) named MAINICON, two icon
# images (type 3), the manifest (type 24, id 1) and the version (type 16).
tree=$(echo "$headers" | sed -n '/The .rsrc Resource Directory section/,/^$/p')
entry_after() {  # the line after the type entry $1
  echo "$tree" | grep -A3 "Entry: ID: $1," | sed -n 3p
}
entry_after 0x00000e | grep -q 'MAINICON' || bad "no group icon named MAINICON"
icons=$(echo "$tree" | grep -A12 'Entry: ID: 0x000003,' | grep -c 'Leaf:')
[ "$icons" -ge 2 ] || bad "MAINICON needs a 16 and a 32 pixel image, found $icons"
entry_after 0x000018 | grep -q 'ID: 0x000001,' || bad "no manifest (RT_MANIFEST id 1)"
echo "$tree" | grep -q 'Entry: ID: 0x000010,' || bad "no version information"

# The section's bytes, for the manifest's text and the version strings.
rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
"$objdump" -s -j .rsrc "$exe" | awk 'NR > 4 && NF >= 2 { for (i = 2; i <= 5 && i <= NF; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }' | xxd -r -p > "$rsrc"
for text in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
            'level="asInvoker" uiAccess="false"' 'PerMonitorV2'; do
  grep -aqF "$text" "$rsrc" || bad "manifest lacks: $text"
done
# The manifest names the program with the project's version, as the version
# resource does (major.minor.0.0).
identity="name=\"Kelvane\" version=\"$(echo "$version" | cut -d. -f1-2).0.0\""
grep -aqF "$identity" "$rsrc" || bad "manifest lacks: $identity"
# The version strings are UTF-16: compare as hex, which keeps the zero bytes.
hex16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | xxd -p | tr -d '\n'; }
xxd -p "$rsrc" | tr -d '\n' | grep -Eq "$(hex16 "ProductVersion")(0000)+$(hex16 "$version")0000" ||
  bad "version $version not in the version information"

[ $fail -eq 0 ] && echo "kelvane.exe: GUI program, system DLLs only ($(echo $dlls | tr '\n' ' ')), MAINICON, manifest, version $version"
exit $fail
