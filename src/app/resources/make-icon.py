#!/usr/bin/env python3
"""Draws the program's icon and writes it as an ICO file.

The picture: a rounded square in the blues of the window's banner, lighter at
the top, with a white arrow pointing up (an upgrade). Every size is drawn
from the same shapes at four samples per pixel each way, so the edges are
smooth; each image is a 32-bit BGRA bitmap with its AND mask, which every
Windows since XP shows.

usage: make-icon.py OUT.ico
"""
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4

DEEP = (0x1E, 0x4E, 0x9C)   # the banner's deep blue, RGB
LIGHT = (0x5A, 0x9B, 0xE6)  # its light blue
EDGE = (0x12, 0x32, 0x6A)   # the square's rim
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, margin, radius):
    """True when (x, y), in units of the picture (0..1), lies in the square."""
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    """The up arrow: a triangular head over a stem, centred."""
    head_top, head_bottom, head_half = 0.20, 0.52, 0.27
    if head_top <= y <= head_bottom:
        half = head_half * (y - head_top) / (head_bottom - head_top)
        if abs(x - 0.5) <= half:
            return True
    return 0.50 <= y <= 0.80 and abs(x - 0.5) <= 0.11


def colour_at(x, y):
    """RGBA of one sample point."""
    if inside_arrow(x, y):
        return WHITE + (255,)
    if inside_rounded_square(x, y, 0.04, 0.18):
        if not inside_rounded_square(x, y, 0.08, 0.15):
            return EDGE + (255,)
        t = y  # lighter at the top, deeper at the bottom
        return tuple(round(LIGHT[i] + (DEEP[i] - LIGHT[i]) * t) for i in range(3)) + (255,)
    return (0, 0, 0, 0)


def render(size):
    """Rows of premultiplied-free RGBA pixels, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                pixel = tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def bitmap(size):
    """One ICO image: BITMAPINFOHEADER (height doubled for the mask), BGRA
    rows bottom-up, then the 1-bit AND mask, rows padded to 32 bits."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:  # transparent where nothing is drawn
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    images = [bitmap(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
