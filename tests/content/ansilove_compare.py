#!/usr/bin/python3
"""Our exported .ans and .bin files drawn by another program, ansilove, against the program's
own pictures drawn by our screenshot renderer (tools/screens/render_screens.py): every cell's
colours and the shape class of its glyph, sampled from both PNGs, must agree.

ansilove draws BinaryText with bit 7 as a bright background whatever the SAUCE flags say, so a
.bin is compared with the iCE reading of the same cells; the .ans, whose blink is SGR 5, with
the picture as the magazine shows it (blinking cells in their visible phase).

usage: ansilove_compare.py CONTENTC CONTENT_DIR ART_PICTURES RENDER_SCREENS REFERENCE_DIR
Exit 77 (skipped) when ansilove is not installed.
"""

import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

COLUMNS, ROWS, CELL_W, CELL_H = 80, 25, 9, 16


def load_palette(reference):
    palette = {}
    for line in (reference / "vga-palette.tsv").read_text().splitlines():
        fields = line.split("\t")
        if line.startswith("#") or fields[0] == "index":
            continue
        palette[int(fields[0])] = fields[2].lstrip("#")
    return palette


def load_cp437(reference):
    table = {}
    for line in (reference / "cp437.tsv").read_text().splitlines():
        fields = line.split("\t")
        if line.startswith("#") or fields[0] == "code":
            continue
        table[int(fields[0])] = int(fields[1][2:], 16)
    return table


def write_cells(path, image, palette, cp437, ice):
    """A .cells file as the screenshot walker writes them: blink in its visible phase, or the
    iCE reading where bit 7 is the bright half of the background."""
    lines = ["# picture", "cursor 1 1 0"]
    for cell in range(COLUMNS * ROWS):
        glyph, attribute = image[2 * cell], image[2 * cell + 1]
        background = attribute >> 4 if ice else (attribute >> 4) & 7
        blink = 0 if ice else attribute >> 7
        lines.append(f"{cp437[glyph]:04X} {palette[attribute & 15]} {palette[background]} {blink}")
    path.write_text("\n".join(lines) + "\n")


def cell_pixels(image, column, row):
    x0, y0 = column * CELL_W, row * CELL_H
    return [[image.getpixel((x0 + x, y0 + y)) for x in range(CELL_W)] for y in range(CELL_H)]


def two_colours(pixels, palette_colours):
    """The cell's colours and which pixels have the first: the commonest pixel, and the palette
    colour that the pixel farthest from it lies towards. Our renderer smooths glyph edges, so
    a thin letter may have no pixel in its pure colour; ansilove's pixels are exact."""
    counts = {}
    for line in pixels:
        for colour in line:
            counts[colour] = counts.get(colour, 0) + 1
    base = max(counts, key=lambda c: counts[c])
    distance = lambda a, b: sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5
    far = max(counts, key=lambda c: distance(c, base))
    reach = distance(far, base)
    if reach < 40:
        return frozenset([base]), None
    towards = [f - b for f, b in zip(far, base)]

    def alignment(colour):
        step = [c - b for c, b in zip(colour, base)]
        length = distance(colour, base)
        if length + 2 < reach:
            return -2
        return sum(x * y for x, y in zip(step, towards)) / (length * reach)

    # The nearest colour on the far pixel's side: a smoothed edge is never brighter than ink.
    other = max((c for c in palette_colours if c != base),
                key=lambda c: (round(alignment(c), 2), -distance(c, base)))
    first = min(base, other)
    second = other if first == base else base
    mask = [[distance(colour, first) < distance(colour, second) for colour in line]
            for line in pixels]
    return frozenset([base, other]), mask


def shape_class(mask):
    """solid; a half block (which half the first colour covers); a shade (how much of the cell
    the first colour covers, in quarters); or some other glyph. Fonts differ in their letters,
    not in these."""
    if mask is None:
        return "solid"
    mask = [line[:8] for line in mask]  # the 9th column is the font's choice
    share = lambda ys, xs: sum(mask[y][x] for y in ys for x in xs) / (len(ys) * len(xs))
    top, bottom = share(range(0, 8), range(8)), share(range(8, 16), range(8))
    left, right = share(range(16), range(0, 4)), share(range(16), range(4, 8))
    # The VGA font's half blocks split 7:9 rows, our renderer's 8:8: both are halves.
    for name, inside, outside in (("upper", top, bottom), ("lower", bottom, top),
                                  ("left", left, right), ("right", right, left)):
        if inside > 0.8 and outside < 0.2:
            return "half " + name
    whole = share(range(16), range(8))
    blocks = [share(range(y, y + 4), range(x, x + 4)) for y in range(0, 16, 4) for x in (0, 4)]
    if 0.15 < whole < 0.85 and all(abs(b - whole) <= 0.15 for b in blocks):
        return f"shade {round(whole * 4)}/4"
    return "glyph"


def differences(ours_png, theirs_png, palette_colours, image):
    ours, theirs = Image.open(ours_png).convert("RGB"), Image.open(theirs_png).convert("RGB")
    if theirs.size[0] != COLUMNS * CELL_W or theirs.size[1] > ROWS * CELL_H:
        return [f"ansilove drew {theirs.size[0]}x{theirs.size[1]} pixels, not 80x25 cells of 9x16"]
    # ansilove stops at the last row it drew; the rows under it are the black of a cleared screen.
    canvas = Image.new("RGB", ours.size)
    canvas.paste(theirs, (0, 0))
    theirs = canvas
    found = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            a, b = cell_pixels(ours, column, row), cell_pixels(theirs, column, row)
            colours_a, mask_a = two_colours(a, palette_colours)
            colours_b, mask_b = two_colours(b, palette_colours)
            shape_a, shape_b = shape_class(mask_a), shape_class(mask_b)
            if colours_a == colours_b and shape_a == shape_b:
                continue
            cell = 2 * (row * COLUMNS + column)
            found.append(f"row {row + 1} column {column + 1} (character {image[cell]}, attribute "
                         f"{image[cell + 1]:02X}): ours {sorted(colours_a)} {shape_a}, ansilove "
                         f"{sorted(colours_b)} {shape_b}")
    return found


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-2])
    contentc, content, art_pictures, render_screens, reference = map(pathlib.Path, argv[1:])
    ansilove = shutil.which("ansilove")
    if ansilove is None:
        print("SKIPPED: ansilove is not installed (apt-get install ansilove), so no other "
              "renderer checks the exported art")
        return 77
    module_spec = importlib.util.spec_from_file_location("render_screens", render_screens)
    renderer = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(renderer)
    palette, cp437 = load_palette(reference), load_cp437(reference)
    palette_colours = {tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in palette.values()}
    with tempfile.TemporaryDirectory(prefix="gq-ansilove-") as temp:
        work = pathlib.Path(temp)
        for name in ("art", "images", "cells", "ours", "theirs"):
            (work / name).mkdir()
        subprocess.run([str(contentc), "export", str(content), str(work / "art")], check=True)
        subprocess.run([str(art_pictures), str(work / "images")], check=True)
        masks = renderer.GlyphMasks()
        failures = 0
        for number in range(10):
            image = (work / "images" / f"{number}.img").read_bytes()
            exported = sorted((work / "art").glob(f"{number:02d}-*.ans"))
            if len(image) != 4000 or len(exported) != 1:
                print(f"picture {number}: no image or no single export")
                failures += 1
                continue
            stem = exported[0].with_suffix("")
            for kind, ice, options in (("ans", False, []), ("bin", True, ["-c", "80"])):
                cells = work / "cells" / f"{number}-{kind}.cells"
                write_cells(cells, image, palette, cp437, ice)
                ours = work / "ours" / f"{number}-{kind}.png"
                renderer.render(*renderer.read_cells(cells), masks).save(ours)
                theirs = work / "theirs" / f"{number}-{kind}.png"
                subprocess.run([ansilove, "-q", "-b", "9", *options, "-o", str(theirs),
                                f"{stem}.{kind}"], check=True, stdout=subprocess.DEVNULL)
                found = differences(ours, theirs, palette_colours, image)
                print(f"{stem.name}.{kind}: {len(found)} of 2000 cells differ")
                for line in found[:8]:
                    print("  " + line)
                failures += bool(found)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
