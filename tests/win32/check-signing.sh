#!/usr/bin/env bash
# Builds the Windows programs and installer signed with a throw-away code-signing certificate, from a
# certificate authority made here, and checks every signed file against that authority: a file changed after
# signing fails the check, and a wrong password stops the build with a message that names the password.
#   check-signing.sh SOURCE-DIR WORK-DIR TOOLCHAIN-FILE
set -euo pipefail
source=${1:?source folder}
work=${2:?work folder}
toolchain=${3:?toolchain file}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throw-away test authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout vendor.key -out vendor.csr -subj "/O=Leverantoren AB/CN=Leverantoren AB" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >vendor.ext
openssl x509 -req -in vendor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile vendor.ext \
  -out vendor.pem 2>/dev/null
export PASSWORD='rätt lösen'
openssl pkcs12 -export -inkey vendor.key -in vendor.pem -certfile ca.pem -out vendor.p12 -passout env:PASSWORD

cmake -S "$source" -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKUNDREGISTRERING_TESTS=OFF -DKUNDREGISTRERING_SIGNING_CERTIFICATE="$work/vendor.p12" >configure.log

fail() { echo "FAIL: $*" >&2; exit 1; }

if KUNDREGISTRERING_SIGNING_PASSWORD='fel lösen' cmake --build build --target installer >wrong.log 2>&1; then
  fail "the build went on with a wrong password"
fi
grep -q 'wrong password in KUNDREGISTRERING_SIGNING_PASSWORD' wrong.log ||
  { cat wrong.log; fail "no message about the password"; }
grep -q 'fel lösen' configure.log build/CMakeCache.txt wrong.log && fail "the password was written down"

KUNDREGISTRERING_SIGNING_PASSWORD=$PASSWORD cmake --build build --target installer >build.log 2>&1 ||
  { cat build.log; fail "the signed build failed"; }
grep -rq "$PASSWORD" build/CMakeCache.txt build/build.ninja && fail "the password was written into the build"

signed=(build/win32/kundregistrering.exe build/packaging/windows/program-*/win32/kundregistrering.exe
        build/packaging/windows/Kundregistrering-*-setup.exe)
[ ${#signed[@]} -eq 3 ] || fail "expected two programs and an installer, found ${signed[*]}"
for file in "${signed[@]}"; do
  osslsigncode verify -CAfile ca.pem -in "$file" >verify.log 2>&1 || { cat verify.log; fail "$file is not signed"; }
  grep -q 'Subject: .*CN=Leverantoren AB' verify.log || fail "$file is not signed by the vendor"
  grep -q 'Message digest algorithm *: SHA256' verify.log || fail "$file is not signed with SHA-256"
  echo "signed: $file"
done

changed=changed.exe
cp "${signed[0]}" "$changed"
printf 'X' | dd of="$changed" bs=1 seek=4096 conv=notrunc 2>/dev/null
osslsigncode verify -CAfile ca.pem -in "$changed" >changed.log 2>&1 && { cat changed.log; fail "a changed file passed"; }
echo "a changed file fails verification"
