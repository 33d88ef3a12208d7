#!/usr/bin/env python3
"""Draws Focusgate's pictures and icon, deterministically, with the standard library only.

    python3 tools/art/make_art.py [OUTPUT_FOLDER]   (default: src/resources)

Writes on.bmp and off.bmp (80 x 80, 24 bits, uncompressed, bottom-up, 3780 pixels per
metre: a spiral disc on the dialog's blue) and Focusgate.ico (48, 32 and 16 pixels,
32 bits with alpha). Run it again after changing the drawing and commit its output.
"""
import math
import os
import struct
import sys

BACKGROUND = (62, 115, 186)          # the dialog's brush
ORANGE = ((255, 160, 40), (200, 90, 10))   # ON: light and dark arms of the spiral
GREY = ((200, 200, 200), (120, 120, 120))  # OFF
SAMPLES = 4                          # per axis, for smooth edges; no randomness


def spiral_coverage(x, y, size, arms=3, turns=1.6):
    """How much of pixel (x, y) lies on the disc, and how much of that on a light arm."""
    disc = light = 0
    centre = size / 2.0
    radius = size * 0.42
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES - centre
            py = y + (sy + 0.5) / SAMPLES - centre
            r = math.hypot(px, py)
            if r > radius:
                continue
            disc += 1
            phase = (math.atan2(py, px) * arms / (2 * math.pi) + r / radius * turns * arms) % 1.0
            if phase < 0.5:
                light += 1
    total = SAMPLES * SAMPLES
    return disc / total, (light / disc if disc else 0.0)


def mix(a, b, t):
    return tuple(round(a[i] * (1 - t) + b[i] * t) for i in range(3))


def disc_pixel(x, y, size, colours):
    coverage, light = spiral_coverage(x, y, size)
    colour = mix(colours[1], colours[0], light)
    return colour, coverage


def bitmap_rows(size, colours, alpha):
    """Rows bottom-up, pixels as (r, g, b, a); without alpha the disc is blended onto the blue."""
    rows = []
    for y in reversed(range(size)):
        row = []
        for x in range(size):
            colour, coverage = disc_pixel(x, y, size, colours)
            if alpha:
                row.append(colour + (round(255 * coverage),))
            else:
                row.append(mix(BACKGROUND, colour, coverage) + (255,))
        rows.append(row)
    return rows


def info_header(width, height, bits, image_bytes, ppm):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_bytes, ppm, ppm, 0, 0)


def bmp_file(size, colours):
    stride = (size * 3 + 3) & ~3
    pixels = b"".join(
        bytes(c for (r, g, b, _) in row for c in (b, g, r)) + b"\0" * (stride - size * 3)
        for row in bitmap_rows(size, colours, alpha=False))
    header = info_header(size, size, 24, len(pixels), 3780)
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + pixels


def icon_image(size):
    rows = bitmap_rows(size, ORANGE, alpha=True)
    colour = b"".join(bytes(c for (r, g, b, a) in row for c in (b, g, r, a)) for row in rows)
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)  # alpha decides; the AND mask stays clear
    header = info_header(size, size * 2, 32, len(colour) + len(mask), 0)
    return header + colour + mask


def ico_file(sizes):
    images = [icon_image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src", "resources")
    files = {
        "on.bmp": bmp_file(80, ORANGE),
        "off.bmp": bmp_file(80, GREY),
        "Focusgate.ico": ico_file([48, 32, 16]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"wrote {name} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
