#!/usr/bin/python3
"""Writes the page's code page 437 font (cp437-vga16.txt) from the 8x16 VGA console fonts of
Debian's console-setup-linux package (/usr/share/consolefonts/*-VGA16.psf.gz).

Each of those fonts holds part of code page 437, each glyph tagged with its Unicode code
points. For every code of cp437.tsv this takes the glyph most of the fonts that have it agree
on (the first such font by name on a tie), so the result is one consistent VGA face.

make_font.py CONSOLEFONTS_DIR CP437_TSV OUT
"""

import collections
import gzip
import pathlib
import struct
import sys

# Two arrows some fonts tag only with the neighbouring code point of the same shape.
ALIASES = {0x25BA: 0x25B6, 0x25C4: 0x25C0}


def read_psf(path):
    """(glyphs, {code point: glyph index}) of a PSF 1 or PSF 2 font with a Unicode table."""
    data = gzip.open(path).read()
    table = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if height != 16 or not mode & 2:
            return [], {}
        at = 4 + count * height
        for index in range(count):
            while True:
                (unit,) = struct.unpack_from("<H", data, at)
                at += 2
                if unit == 0xFFFF:
                    break
                if unit != 0xFFFE:
                    table.setdefault(unit, index)
        return glyphs, table
    _, _, header, flags, count, size, height, width = struct.unpack_from("<8I", data)
    if height != 16 or width != 8 or not flags & 1:
        return [], {}
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    at = header + count * size
    for index in range(count):
        end = data.index(b"\xff", at)
        for character in data[at:end].split(b"\xfe")[0].decode("utf-8"):
            table.setdefault(ord(character), index)
        at = end + 1
    return glyphs, table


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    fonts = sorted(pathlib.Path(argv[1]).glob("*-VGA16.psf.gz"))
    codes = [int(line.split("\t")[1][2:], 16)
             for line in open(argv[2], encoding="utf-8") if line[:1].isdigit()]
    if len(codes) != 256 or not fonts:
        sys.exit("make_font.py: expected cp437.tsv and a directory of *-VGA16.psf.gz fonts")
    loaded = [read_psf(path) for path in fonts]
    lines = []
    for code, point in enumerate(codes):
        votes = collections.Counter()
        first_seen = {}
        for glyphs, table in loaded:
            index = table.get(point, table.get(ALIASES.get(point, -1)))
            if index is None:
                continue
            glyph = bytes(glyphs[index])
            votes[glyph] += 1
            first_seen.setdefault(glyph, len(first_seen))
        if not votes:
            sys.exit(f"make_font.py: no font has U+{point:04X} (code {code})")
        best = max(votes, key=lambda glyph: (votes[glyph], -first_seen[glyph]))
        # Codes 0 and 255 show as blank cells whatever a font draws for U+0020 / U+00A0.
        lines.append(f"{code:02x} {best.hex() if code not in (0, 255) else '00' * 16}")
    header = ("# Code page 437 in 8x16 cells: code, then 16 rows of 8 pixels (bit 7 leftmost).\n"
              "# Made by make_font.py from Debian console-setup-linux's *-VGA16 fonts; see LICENSE.\n")
    pathlib.Path(argv[3]).write_text(header + "\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main(sys.argv)
