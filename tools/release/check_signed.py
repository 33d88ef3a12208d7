#!/usr/bin/env python3
"""Checks that SIGNED is BUILT with an Authenticode signature added and nothing else.

Signing writes the PE checksum and the certificate table's directory entry, pads the
file to eight bytes and appends the table; every other byte must be the build's. So a
program signed elsewhere (by a service, or attached to a detached signature) is packed
only when it is this build's program.

Usage: check_signed.py BUILT SIGNED
"""
import struct
import sys

CHECKSUM_AT = 24 + 64      # from the PE signature: file header, then the optional header's field
SECURITY_AT = 24 + 112 + 4 * 8  # PE32+: the data directories start at 112; security is the fifth


def pe_offset(image):
    if image[:2] != b"MZ":
        return None
    (at,) = struct.unpack_from("<I", image, 0x3C)
    if image[at:at + 4] != b"PE\0\0" or struct.unpack_from("<H", image, at + 24)[0] != 0x20B:
        return None
    return at


def masked(image, at, length):
    """The first length bytes with the checksum and the security entry set to zero."""
    head = bytearray(image[:length])
    head[at + CHECKSUM_AT:at + CHECKSUM_AT + 4] = bytes(4)
    head[at + SECURITY_AT:at + SECURITY_AT + 8] = bytes(8)
    return bytes(head)


def problem(built, signed):
    at = pe_offset(built)
    if at is None:
        return "the build's program is no 64-bit PE file"
    if pe_offset(signed) != at:
        return "the signed file's headers are not where the build's are"
    if struct.unpack_from("<II", built, at + SECURITY_AT) != (0, 0):
        return "the build's program already carries a signature"
    table, size = struct.unpack_from("<II", signed, at + SECURITY_AT)
    if size == 0:
        return "the signed file carries no signature"
    padded = (len(built) + 7) & ~7
    if table != padded or table + size != len(signed):
        return f"the signature is not appended to the build's program (table at {table}, size {size}, " \
               f"program {len(built)} bytes, file {len(signed)} bytes)"
    if masked(signed, at, len(built)) != masked(built, at, len(built)):
        return "the signed file differs from the build's program outside the signature"
    if any(signed[len(built):padded]):
        return "the padding before the signature is not zero"
    return None


def main():
    built_path, signed_path = sys.argv[1], sys.argv[2]
    with open(built_path, "rb") as f:
        built = f.read()
    with open(signed_path, "rb") as f:
        signed = f.read()
    found = problem(built, signed)
    if found:
        print(f"[dev] {signed_path}: {found}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
