"""Writes an RGB PNG of one colour, width x height pixels, in little time and
memory: deflate blocks of equal rows, each compressed without history,
repeated, and the checksum of the whole data combined from theirs. A colour
of 6 hex digits makes an 8-bit PNG, one of 12 digits (RRRRGGGGBBBB) a 16-bit one.

    python3 one_colour_png.py OUT WIDTH HEIGHT RRGGBB|RRRRGGGGBBBB
"""
import struct
import sys
import zlib

BASE = 65521


def adler_combine(a1, a2, length2):
    """adler32 of A + B from adler32 (A), adler32 (B) and the length of B."""
    rem = length2 % BASE
    s1 = a1 & 0xFFFF
    s2 = rem * s1 % BASE
    s1 = (s1 + (a2 & 0xFFFF) + BASE - 1) % BASE
    s2 = (s2 + (a1 >> 16) + (a2 >> 16) + BASE - rem) % BASE
    return s1 | s2 << 16


def main():
    out, width, height, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
    row = b"\0" + colour * width
    rows = max(1, min(height, (8 << 20) // len(row)))
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = packer.compress(row * rows) + packer.flush(zlib.Z_FULL_FLUSH)
    whole, rest = divmod(height, rows)
    tail = zlib.compressobj(9, zlib.DEFLATED, -15)
    last = tail.compress(row * rest) + tail.flush(zlib.Z_FINISH) if rest else b"\x03\x00"
    block_adler, adler = zlib.adler32(row * rows), 1
    for _ in range(whole):
        adler = adler_combine(adler, block_adler, len(row) * rows)
    adler = adler_combine(adler, zlib.adler32(row * rest), len(row) * rest)
    data = b"\x78\xda" + block * whole + last + struct.pack(">I", adler)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, len(colour) // 3 * 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


main()
