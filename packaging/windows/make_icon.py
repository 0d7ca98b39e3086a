#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) holding the given PNG images, one entry each.

  make_icon.py OUTPUT.ico IMAGE.png...

Each image is an 8-bit RGBA PNG without interlacing, as rsvg-convert writes them, square and
at most 256 pixels. Images smaller than 256 pixels are stored as 32-bit bitmaps with their
alpha channel (and the 1-bit mask that older readers of icons look at); the 256-pixel one as
the PNG itself, as Windows keeps its large icons.
"""

import struct
import sys
import zlib


def read_png(path):
    """Width, height and the rows of RGBA bytes of an 8-bit RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    position, compressed = 8, b""
    width = height = 0
    while position < len(data):
        (length,) = struct.unpack(">I", data[position : position + 4])
        kind = data[position + 4 : position + 8]
        body = data[position + 8 : position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError(f"{path} is not 8-bit RGBA without interlacing")
        elif kind == b"IDAT":
            compressed += body
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))[2]
                row[x] = (row[x] + nearest) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def bitmap_entry(width, height, rows):
    """The icon image as a bitmap: its header (twice the height, for the mask), the pixels in
    BGRA from the bottom row up, then the mask, a bit a pixel, rows padded to 32 bits."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes(b for x in range(width) for b in (row[4 * x + 2], row[4 * x + 1], row[4 * x],
                                                 row[4 * x + 3]))
        for row in reversed(rows))
    mask_stride = (width + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:  # transparent: the mask lets the background through
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main():
    output, images = sys.argv[1], sys.argv[2:]
    entries = []
    for path in images:
        width, height, rows = read_png(path)
        if width != height or width > 256:
            raise ValueError(f"{path}: an icon image is square and at most 256 pixels")
        data = open(path, "rb").read() if width == 256 else bitmap_entry(width, height, rows)
        entries.append((width, data))
    entries.sort()
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for width, data in entries:
        # A size of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", width % 256, width % 256, 0, 0, 1, 32, len(data),
                                 offset)
        offset += len(data)
    with open(output, "wb") as out:
        out.write(directory + b"".join(data for _, data in entries))


if __name__ == "__main__":
    main()
