#!/bin/sh
# Checks the Windows download: exactly the two programs, the licence and the
# readme in one folder named after the zip; the programs are the real ones
# (check-exe.sh on the window program, a console program of system DLLs only
# for the report); the texts have Windows line ends.
#   check-zip.sh CMAKE OBJDUMP ZIP VERSION CHECK_EXE
set -u
cmake=$1 objdump=$2 zip=$3 version=$4 check_exe=$5
fail=0
bad() { echo "FAIL: $*"; fail=1; }

[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }
name=$(basename "$zip" .zip)
[ "$name" = "kelvane-$version-windows-x64" ] || bad "the zip is named $name"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$cmake" -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }

found=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
expected="./$name/LICENSE.txt ./$name/README.txt ./$name/kelvane-report.exe ./$name/kelvane.exe "
[ "$found" = "$expected" ] || bad "the zip holds: $found; expected: $expected"
dir=$work/$name

grep -q 'Copyright (c) 2026 the Kelvane developers' "$dir/LICENSE.txt" 2>/dev/null || bad "LICENSE.txt lacks the copyright line"
grep -q 'MIT License' "$dir/LICENSE.txt" 2>/dev/null || bad "LICENSE.txt is not the MIT licence"
grep -q "Kelvane $version" "$dir/README.txt" 2>/dev/null || bad "README.txt does not name version $version"
grep -q 'Run as administrator' "$dir/README.txt" 2>/dev/null || bad "README.txt does not say to run as administrator"
for text in LICENSE.txt README.txt; do
  [ -f "$dir/$text" ] || continue
  lines=$(wc -l <"$dir/$text")
  crlf=$(grep -c "$(printf '\r')\$" "$dir/$text")
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || bad "$text: $crlf of $lines lines end in CR LF"
done

sh "$check_exe" "$objdump" "$dir/kelvane.exe" "$version" || bad "kelvane.exe in the zip fails its check"
report=$("$objdump" -p "$dir/kelvane-report.exe") || bad "cannot read kelvane-report.exe"
echo "$report" | grep -Eq 'Subsystem[[:space:]]+00000003' || bad "kelvane-report.exe is not a console program"
for dll in $(echo "$report" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|shell32.dll|msvcrt.dll|advapi32.dll) ;;
    *) bad "kelvane-report.exe imports a DLL that is not the system's: $dll" ;;
  esac
done
# Stripped: no symbol table left in either program.
for exe in kelvane.exe kelvane-report.exe; do
  "$objdump" -t "$dir/$exe" 2>/dev/null | grep -q '^\[ *[0-9]*\]' && bad "$exe is not stripped"
done

[ $fail -eq 0 ] && echo "$name.zip: $(echo "$found" | wc -w) files, both programs checked"
exit $fail
