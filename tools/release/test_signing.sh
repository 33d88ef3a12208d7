#!/usr/bin/env bash
# The signing path of ./dev dist, run with a throwaway code-signing certificate made
# here with openssl: signed from a PKCS#12 file, from the same key on a SoftHSM token
# through PKCS#11, and signed elsewhere and handed over; and refused when the signature
# does not verify or the handed-over file is not the build's program, even by one byte.
# Each zip's program must verify against that certificate alone, its tests run on the
# signed program (./dev dist does that), and its checksum and manifests must follow it.
# The password and the PIN must reach neither dist's output nor the command line of a
# key-handling program it starts, which every process of the machine can read.
# ./dev test-signing installs what this needs, then runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK="$ROOT/build/signing-test"
DIST="$ROOT/build/dist"
BUILT="$ROOT/build/cross/bin/Release/Focusgate.exe"
SOFTHSM_MODULE=/usr/lib/softhsm/libsofthsm2.so
STARTED_AT=$(date +%s)

log() { printf '[signing test] %s\n' "$*" >&2; }
fail() {
    log "FAILED: $*"
    exit 1
}

# A key and self-signed certificate for code signing, a password and a PIN, made for
# this run only; a second certificate that no signature here chains to.
make_throwaway_signer() {
    rm -rf "$WORK"
    mkdir -p "$WORK/token"
    (
        umask 077
        head -c 18 /dev/urandom | base64 >"$WORK/password"
        head -c 9 /dev/urandom | base64 >"$WORK/pin"
    )
    local name
    for name in signer stranger; do
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/$name.key" -out "$WORK/$name.pem" -days 2 \
            -subj "/CN=Focusgate signing test ($name)" -addext extendedKeyUsage=codeSigning \
            -addext "keyUsage=critical,digitalSignature" 2>/dev/null
    done
    openssl pkcs12 -export -inkey "$WORK/signer.key" -in "$WORK/signer.pem" -out "$WORK/signer.pfx" \
        -passout "file:$WORK/password"
}

# The same key on a new SoftHSM token of its own, written there by OpenSC's pkcs11-tool.
# The throwaway PIN is on these set-up commands' lines; ./dev dist reads it from its file.
make_token() {
    export SOFTHSM2_CONF="$WORK/softhsm2.conf"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$WORK/token" \
        >"$SOFTHSM2_CONF"
    local pin
    pin=$(cat "$WORK/pin")
    softhsm2-util --init-token --free --label focusgate-test --so-pin "$pin$pin" --pin "$pin" >/dev/null
    openssl pkey -in "$WORK/signer.key" -outform DER -out "$WORK/signer.der"
    pkcs11-tool --module "$SOFTHSM_MODULE" --token-label focusgate-test --login --pin "$pin" \
        --write-object "$WORK/signer.der" --type privkey --id 01 --label signer >/dev/null
}

# Stand-ins for the programs that take keys, passwords or PINs, put first on dist's
# PATH: each appends its command line to WORK/commands.log, then runs the real program.
make_recorders() {
    mkdir -p "$WORK/recorders"
    local program real
    for program in osslsigncode openssl pkcs11-tool softhsm2-util; do
        real=$(command -v "$program") || fail "no $program to record"
        cat >"$WORK/recorders/$program" <<RECORDER
#!/bin/sh
# The signing test's recorder: this command line, then the real $program.
printf '%s\n' "$program \$*" >>"$WORK/commands.log"
exec "$real" "\$@"
RECORDER
        chmod +x "$WORK/recorders/$program"
    done
}

# Signs IN as OUT with the throwaway PKCS#12 key, as a signer outside ./dev dist does.
sign_throwaway() {
    osslsigncode sign -pkcs12 "$WORK/signer.pfx" -readpass "$WORK/password" -h sha256 -n Focusgate \
        -in "$1" -out "$2" >/dev/null
}

# ./dev dist with the given settings; its output in WORK/NAME.log and the recorded
# command lines in WORK/NAME.commands, both checked to hold neither the password nor
# the PIN.
dist() {
    local name=$1 status=0
    shift
    : >"$WORK/commands.log"
    env FOCUSGATE_REPOSITORY=example/focusgate PATH="$WORK/recorders:$PATH" "$@" "$ROOT/dev" dist \
        >"$WORK/$name.log" 2>&1 || status=$?
    mv "$WORK/commands.log" "$WORK/$name.commands"
    local secrets=(-e "$(cat "$WORK/password")" -e "$(cat "$WORK/pin")")
    if grep -qF "${secrets[@]}" "$WORK/$name.log"; then
        fail "$name: ./dev dist's output shows the password or the PIN"
    fi
    if grep -qF "${secrets[@]}" "$WORK/$name.commands"; then
        fail "$name: the password or the PIN was on the command line of" \
            "$(grep -F "${secrets[@]}" "$WORK/$name.commands" | cut -d' ' -f1-2 | sort -u | paste -sd,)," \
            "readable by any process while it ran (see $WORK/$name.commands)"
    fi
    return $status
}

# For a pack signed here: the signing went through the recorder, so the command-line
# check above had it to check.
check_signing_recorded() {
    grep -q '^osslsigncode sign ' "$WORK/$1.commands" ||
        fail "$1: no osslsigncode sign was recorded, so its command line went unchecked (see $WORK/$1.commands)"
}

# The zip of the last pack: its checksum and manifests follow its program, which is the
# build's program signed, verifying against the throwaway certificate as the only trust
# anchor. Kept as WORK/NAME.zip.
check_pack() {
    local name=$1 zip sum
    zip=$(find "$DIST" -maxdepth 1 -name 'Focusgate-*-win64.zip')
    [ -f "$zip" ] || fail "$name: no zip"
    (cd "$DIST" && sha256sum --check --quiet "$(basename "$zip").sha256") || fail "$name: the checksum is not the zip's"
    sum=$(sha256sum "$zip" | cut -d' ' -f1)
    # --check passes for any file the line names that is still there, the program too.
    [ "$(cat "$zip.sha256")" = "$sum  $(basename "$zip")" ] ||
        fail "$name: $(basename "$zip").sha256 holds \"$(cat "$zip.sha256")\", not the zip's" \
            "SHA-256 and name \"$sum  $(basename "$zip")\""
    local manifest
    for manifest in "$DIST/focusgate.json" "$DIST/winget/example.Focusgate.installer.yaml"; do
        grep -qi "$sum" "$manifest" || fail "$name: $(basename "$manifest") does not carry the zip's SHA-256"
    done
    mkdir -p "$WORK/$name"
    python3 -m zipfile -e "$zip" "$WORK/$name"
    python3 "$ROOT/tools/release/check_signed.py" "$BUILT" "$WORK/$name/Focusgate.exe" ||
        fail "$name: the zip's program is not the build's with a signature added"
    osslsigncode verify -CAfile "$WORK/signer.pem" -in "$WORK/$name/Focusgate.exe" >"$WORK/$name.verify" 2>&1 ||
        fail "$name: the zip's program does not verify against the throwaway certificate (see $WORK/$name.verify)"
    log "$name: $(grep -E 'Signature verification:' "$WORK/$name.verify" | xargs), $(grep -E 'Number of verified signatures:' "$WORK/$name.verify" | xargs)"
    cp "$zip" "$WORK/$name.zip"
}

# A pack that must fail before anything is packed, saying why.
check_refused() {
    local name=$1 reason=$2
    shift 2
    # Cleared first, so a zip found afterwards is this run's.
    rm -rf "$DIST"
    if dist "$name" "$@"; then
        fail "$name: ./dev dist packed it"
    fi
    # Checked before the reason: a refusal after packing is too late, whatever it says.
    [ -z "$(find "$DIST" -maxdepth 1 -name '*.zip' 2>/dev/null)" ] ||
        fail "$name: ./dev dist failed, but only after writing a zip (see $WORK/$name.log)"
    grep -q "$reason" "$WORK/$name.log" || fail "$name: ./dev dist failed, but not with \"$reason\" (see $WORK/$name.log)"
    log "$name: refused, \"$reason\""
}

# OUT: IN with the middle byte of the section holding the entry point changed. The
# length, headers, checksum and signature stay IN's, so only the comparison of every
# byte outside the signature tells it from IN; checked to lie past the headers and
# within the build's program, which that comparison covers.
change_code_byte() {
    python3 - "$1" "$2" "$BUILT" <<'PYTHON'
import struct
import sys

source, target, built = sys.argv[1:]
with open(source, "rb") as f:
    image = bytearray(f.read())
with open(built, "rb") as f:
    built_length = len(f.read())
pe = struct.unpack_from("<I", image, 0x3C)[0]
(sections,) = struct.unpack_from("<H", image, pe + 6)
(optional_size,) = struct.unpack_from("<H", image, pe + 20)
(entry,) = struct.unpack_from("<I", image, pe + 24 + 16)
table = pe + 24 + optional_size
for n in range(sections):
    name, virtual_size, address, raw_size, raw = struct.unpack_from("<8sIIII", image, table + 40 * n)
    if address <= entry < address + virtual_size:
        break
else:
    sys.exit("no section holds the entry point")
at = raw + raw_size // 2
if not table + 40 * sections <= at < built_length:
    sys.exit(f"byte {at} is not in the build's code past the headers")
image[at] ^= 0xFF
with open(target, "wb") as f:
    f.write(image)
print(f"{name.rstrip(bytes(1)).decode()}, byte {at} of {len(image)}")
PYTHON
}

FOCUSGATE_CONFIG=Release "$ROOT/dev" build >/dev/null
before=$(sha256sum "$BUILT")
make_throwaway_signer
make_token
make_recorders
pkcs12=(FOCUSGATE_SIGN_PFX="$WORK/signer.pfx" FOCUSGATE_SIGN_PASSWORD_FILE="$WORK/password"
    FOCUSGATE_SIGN_CA_FILE="$WORK/signer.pem")

dist pkcs12 "${pkcs12[@]}" || fail "pkcs12: ./dev dist failed (see $WORK/pkcs12.log)"
check_signing_recorded pkcs12
check_pack pkcs12

# The same key and signing time through the token: a second pack of this commit, which
# must be the same bytes.
dist pkcs11 FOCUSGATE_SIGN_PKCS11_MODULE="$SOFTHSM_MODULE" FOCUSGATE_SIGN_CERT="$WORK/signer.pem" \
    FOCUSGATE_SIGN_PKCS11_KEY="pkcs11:token=focusgate-test;id=%01;type=private" \
    FOCUSGATE_SIGN_PASSWORD_FILE="$WORK/pin" FOCUSGATE_SIGN_CA_FILE="$WORK/signer.pem" ||
    fail "pkcs11: ./dev dist failed (see $WORK/pkcs11.log)"
check_signing_recorded pkcs11
check_pack pkcs11
cmp -s "$WORK/pkcs12.zip" "$WORK/pkcs11.zip" || fail "two signed packs of one commit differ"
log "pkcs11: the same zip as pkcs12, byte for byte"

# Signed elsewhere, then handed to ./dev dist: detached, as for a key that only a
# service holds, where this osslsigncode can (Debian 12's 2.5 has no extract-data), else
# signed whole, as a service that signs the file returns it.
if osslsigncode extract-data -h sha256 -in "$BUILT" -out "$WORK/request.p7" >/dev/null 2>&1; then
    sign_throwaway "$WORK/request.p7" "$WORK/signature.p7"
    osslsigncode attach-signature -sigin "$WORK/signature.p7" -CAfile "$WORK/signer.pem" \
        -in "$BUILT" -out "$WORK/signed-elsewhere.exe" >/dev/null
    log "elsewhere: signed detached (extract-data, sign, attach-signature)"
else
    sign_throwaway "$BUILT" "$WORK/signed-elsewhere.exe"
    log "elsewhere: signed whole (this osslsigncode has no extract-data)"
fi
dist elsewhere FOCUSGATE_SIGNED_PROGRAM="$WORK/signed-elsewhere.exe" FOCUSGATE_SIGN_CA_FILE="$WORK/signer.pem" ||
    fail "elsewhere: ./dev dist failed (see $WORK/elsewhere.log)"
check_pack elsewhere

[ "$(sha256sum "$BUILT")" = "$before" ] || fail "the build's own Focusgate.exe changed"
osslsigncode verify -in "$BUILT" >/dev/null 2>&1 && fail "the build's own Focusgate.exe is signed"

check_refused untrusted "does not verify" "${pkcs12[@]}" FOCUSGATE_SIGN_CA_FILE="$WORK/stranger.pem"
sign_throwaway "$ROOT/build/cross/bin/Release/StandIn.exe" "$WORK/other-program.exe"
check_refused other-program "the build's program" \
    FOCUSGATE_SIGNED_PROGRAM="$WORK/other-program.exe" FOCUSGATE_SIGN_CA_FILE="$WORK/signer.pem"
check_refused unsigned "carries no signature" FOCUSGATE_SIGNED_PROGRAM="$BUILT"
# A signer that hands back a file of the right length with other code in it: a byte
# changed after signing, which breaks the signature, or before, under a good signature
# that only the comparison with the build's program can refuse.
changed=$(change_code_byte "$WORK/signed-elsewhere.exe" "$WORK/changed-after.exe") ||
    fail "changed-after: could not change a byte of the code"
log "changed-after: $changed changed after signing"
changed=$(change_code_byte "$BUILT" "$WORK/changed.exe") || fail "changed-before: could not change a byte of the code"
sign_throwaway "$WORK/changed.exe" "$WORK/changed-before.exe"
osslsigncode verify -CAfile "$WORK/signer.pem" -in "$WORK/changed-before.exe" >/dev/null 2>&1 ||
    fail "changed-before: its signature does not verify, so the case would not rest on the comparison"
log "changed-before: $changed changed, then signed"
for name in changed-after changed-before; do
    check_refused "$name" "differs from the build's program outside the signature" \
        FOCUSGATE_SIGNED_PROGRAM="$WORK/$name.exe" FOCUSGATE_SIGN_CA_FILE="$WORK/signer.pem"
done

log "passed in $(($(date +%s) - STARTED_AT)) s"
