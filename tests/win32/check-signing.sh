#!/usr/bin/env bash
# Runs docs/windows.md's signing as a vendor would, in a copy of the source folder: its recipe for a throw-away
# authority and certificate, then its build commands as written (the certificate's path this test's, the
# password its own, the optional time-stamp line left out: no time-stamp server is reachable). Every program and
# the installer must then verify against that authority, signed by the vendor with SHA-256; a file changed after
# signing fails the check, and a wrong password stops the build with a message that names the password.
#   check-signing.sh SOURCE-DIR WORK-DIR
set -euo pipefail
source=${1:?source folder}
work=${2:?work folder}
rm -rf "$work"
mkdir -p "$work/source"
fail() { echo "FAIL: $*" >&2; exit 1; }
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/source" -xf -
python3 "$source/tests/install/document-blocks.py" --matching '^openssl req' "$work/recipe" "$source/docs/windows.md" >/dev/null
python3 "$source/tests/install/document-blocks.py" --matching '^cmake --preset windows-vendor' "$work/build" \
  "$source/docs/windows.md" >/dev/null
[ "$(ls "$work/recipe" | wc -l)" = 1 ] || fail "windows.md gives no one recipe for a throw-away certificate"
[ "$(ls "$work/build" | wc -l)" = 1 ] || fail "windows.md gives no one block of signing commands"
cd "$work/source"

# The document's commands, the password and certificate this test's, without the time-stamp option.
signing_commands() { # password
  sed -e "s|^export KUNDREGISTRERING_SIGNING_PASSWORD=.*|export KUNDREGISTRERING_SIGNING_PASSWORD='$1'|" \
      -e "s|/path/leverantor\\.p12|$work/source/leverantor.p12|" \
      -e 's|\(-DKUNDREGISTRERING_SIGNING_CERTIFICATE=[^ ]*\) *\\$|\1|' -e '/^ *-DKUNDREGISTRERING_TIMESTAMP_URL=/d' \
      "$work/build"/*
}
export KUNDREGISTRERING_SIGNING_PASSWORD='rätt lösen'
bash -euo pipefail "$work/recipe"/* >"$work/recipe.log" 2>&1 || { cat "$work/recipe.log"; fail "the recipe failed"; }
grep -q 'TIMESTAMP_URL' <(signing_commands x) && fail "the time-stamp option is left in: $(signing_commands x)"

if bash -euo pipefail <(signing_commands 'fel lösen') >"$work/wrong.log" 2>&1; then
  fail "the build went on with a wrong password"
fi
grep -q 'wrong password in KUNDREGISTRERING_SIGNING_PASSWORD' "$work/wrong.log" ||
  { cat "$work/wrong.log"; fail "no message about the password"; }
grep -rq 'fel lösen' build/windows-vendor/CMakeCache.txt build/windows-vendor/build.ninja &&
  fail "the password was written down"

bash -euo pipefail <(signing_commands 'rätt lösen') >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the signed build failed"; }
grep -rq 'rätt lösen' build/windows-vendor/CMakeCache.txt build/windows-vendor/build.ninja &&
  fail "the password was written into the build"

# The signed files as the document lists them, all of them that the build made.
signed=($(sed -n 's|^ *\(build/windows-vendor/[^ ]*\.exe\).*|\1|p' "$source/docs/windows.md" | sort -u))
[ ${#signed[@]} -eq 3 ] || fail "windows.md lists ${signed[*]}, not the two programs and the installer"
made="$(find build/windows-vendor -name '*.exe' -newer "$work/recipe.log" ! -path '*/CMakeFiles/*' | sort)"
[ "$made" = "$(printf '%s\n' "${signed[@]}" | sort)" ] || fail "the build made $made"
for file in "${signed[@]}"; do
  osslsigncode verify -CAfile throw-away-ca.pem -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "$file is not signed"; }
  grep -q 'Subject: .*CN=Leverantoren AB' "$work/verify.log" || fail "$file is not signed by the vendor"
  grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || fail "$file is not signed with SHA-256"
  echo "signed: $file"
done

changed="$work/changed.exe"
cp "${signed[0]}" "$changed"
printf 'X' | dd of="$changed" bs=1 seek=4096 conv=notrunc 2>/dev/null
osslsigncode verify -CAfile throw-away-ca.pem -in "$changed" >"$work/changed.log" 2>&1 &&
  { cat "$work/changed.log"; fail "a changed file passed"; }
echo "a changed file fails verification"
