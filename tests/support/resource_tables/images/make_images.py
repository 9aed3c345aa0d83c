#!/usr/bin/env python3
"""Writes the small test pictures of the resource tables (run once; output committed).

Plain colours at distinct sizes, so that a test can tell from an icon's sizes
which table it came from.
"""
import struct
import zlib


def png(path, size, rgba):
    raw = b"".join(b"\0" + bytes(rgba) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico_entry(size, bgra):
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes(bgra) * size * size
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return info + pixels + mask


def ico(path, sizes, bgra):
    images = [ico_entry(s, bgra) for s in sizes]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for s, data in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + b"".join(images))


def bmp(path, width, height, bgr):
    row = bytes(bgr) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


png("program_16.png", 16, (200, 30, 30, 255))
png("program_32.png", 32, (200, 30, 30, 255))
png("lang_24.png", 24, (30, 30, 200, 255))
png("lang_48.png", 48, (30, 30, 200, 255))
ico("two_sizes.ico", [16, 32], (30, 160, 30, 255))
bmp("face.bmp", 12, 5, (40, 90, 140))
