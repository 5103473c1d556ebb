#!/usr/bin/python3
"""Renders the .cells files gq_screens writes into PNGs that look like a VGA text screen:
9x16 cells, block, shade and box-drawing glyphs drawn as pixels the way the VGA font draws
them, every other glyph from DejaVu Sans Mono. Blinking cells are shown in their visible phase;
the cursor is the VGA underline in the cell's foreground colour.

usage: render_screens.py CELLS_DIR PNG_DIR
"""

import pathlib
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_W, CELL_H = 9, 16
COLUMNS, ROWS = 80, 25
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 14
DEFAULT_FG, DEFAULT_BG = (0xAA, 0xAA, 0xAA), (0, 0, 0)

# Box drawing: the weight (0 none, 1 single, 2 double) of each arm: up, down, left, right.
BOX = {
    0x2500: (0, 0, 1, 1), 0x2502: (1, 1, 0, 0), 0x250C: (0, 1, 0, 1), 0x2510: (0, 1, 1, 0),
    0x2514: (1, 0, 0, 1), 0x2518: (1, 0, 1, 0), 0x251C: (1, 1, 0, 1), 0x2524: (1, 1, 1, 0),
    0x252C: (0, 1, 1, 1), 0x2534: (1, 0, 1, 1), 0x253C: (1, 1, 1, 1), 0x2550: (0, 0, 2, 2),
    0x2551: (2, 2, 0, 0), 0x2552: (0, 1, 0, 2), 0x2553: (0, 2, 0, 1), 0x2554: (0, 2, 0, 2),
    0x2555: (0, 1, 2, 0), 0x2556: (0, 2, 1, 0), 0x2557: (0, 2, 2, 0), 0x2558: (1, 0, 0, 2),
    0x2559: (2, 0, 0, 1), 0x255A: (2, 0, 0, 2), 0x255B: (1, 0, 2, 0), 0x255C: (2, 0, 1, 0),
    0x255D: (2, 0, 2, 0), 0x255E: (1, 1, 0, 2), 0x255F: (2, 2, 0, 1), 0x2560: (2, 2, 0, 2),
    0x2561: (1, 1, 2, 0), 0x2562: (2, 2, 1, 0), 0x2563: (2, 2, 2, 0), 0x2564: (0, 1, 2, 2),
    0x2565: (0, 2, 1, 1), 0x2566: (0, 2, 2, 2), 0x2567: (1, 0, 2, 2), 0x2568: (2, 0, 1, 1),
    0x2569: (2, 0, 2, 2), 0x256A: (1, 1, 2, 2), 0x256B: (2, 2, 1, 1), 0x256C: (2, 2, 2, 2),
}

# Where the VGA font puts its lines: a double line's two strokes (-1, +1) and a single
# line's one (0). Vertical strokes are two pixels wide, horizontal ones one pixel high.
X_STROKE = {-1: (2, 3), 0: (3, 4), 1: (5, 6)}
Y_STROKE = {-1: (5, 5), 0: (7, 7), 1: (7, 7)}


def arm_stop(weight, offset, neg_side, pos_side, opposite):
    """Where one stroke of an arm ends, as a stroke position across the arm: -1 the nearer
    stroke of a double line, 0 the middle, +1 the farther one."""
    if weight == 1:
        if opposite:
            return 0
        if neg_side == 2 and pos_side == 2:
            return -1
        if neg_side == 2 or pos_side == 2:
            return 1
        return 0
    side, other = (neg_side, pos_side) if offset < 0 else (pos_side, neg_side)
    if side == 2:
        return -1
    if side == 1 or opposite == 2:
        return 0
    return 1 if other == 2 else 0


def box_pixels(arms):
    """The set (x, y) of a box-drawing glyph's pixels in a 9x16 cell."""
    up, down, left, right = arms
    pixels = set()
    offsets = {1: (0,), 2: (-1, 1)}
    # Vertical arms: strokes across x; the stop is a position along y (near = toward the arm).
    for weight, opposite, towards in ((up, down, "up"), (down, up, "down")):
        for offset in offsets.get(weight, ()):
            stop = arm_stop(weight, offset, left, right, opposite)
            position = stop if towards == "up" else -stop
            rows = Y_STROKE[position]
            ys = range(0, rows[1] + 1) if towards == "up" else range(rows[0], CELL_H)
            for x in X_STROKE[offset]:
                pixels.update((x, y) for y in ys)
    for weight, opposite, towards in ((left, right, "left"), (right, left, "right")):
        for offset in offsets.get(weight, ()):
            stop = arm_stop(weight, offset, up, down, opposite)
            position = stop if towards == "left" else -stop
            columns = X_STROKE[position]
            xs = range(0, columns[1] + 1) if towards == "left" else range(columns[0], CELL_W)
            for y in range(Y_STROKE[offset][0], Y_STROKE[offset][1] + 1):
                pixels.update((x, y) for x in xs)
    return pixels


def block_pixels(code):
    """Full and half blocks, as the VGA font has them (with the ninth column repeated)."""
    spans = {
        0x2588: (0, CELL_W, 0, CELL_H), 0x2584: (0, CELL_W, 8, CELL_H), 0x2580: (0, CELL_W, 0, 8),
        0x258C: (0, 4, 0, CELL_H), 0x2590: (4, CELL_W, 0, CELL_H),
    }
    if code not in spans:
        return None
    x0, x1, y0, y1 = spans[code]
    return {(x, y) for x in range(x0, x1) for y in range(y0, y1)}


def shade_on(code, x, y):
    """The VGA shade patterns, tiled over the whole screen so neighbouring cells join."""
    if code == 0x2591:
        return x % 4 == (2 if y % 2 == 0 else 0)
    if code == 0x2592:
        return (x + y) % 2 == 1
    return x % 4 != (2 if y % 2 == 0 else 0)


class GlyphMasks:
    def __init__(self):
        self.font = ImageFont.truetype(FONT_FILE, FONT_SIZE)
        ascent, descent = self.font.getmetrics()
        self.top = (CELL_H - (ascent + descent)) // 2
        self.cache = {}

    def mask(self, code):
        """A 9x16 coverage mask, or None for blanks and shades (drawn per pixel)."""
        if code in self.cache:
            return self.cache[code]
        mask = None
        pixels = box_pixels(BOX[code]) if code in BOX else block_pixels(code)
        if pixels:
            mask = Image.new("L", (CELL_W, CELL_H), 0)
            for xy in pixels:
                mask.putpixel(xy, 255)
        elif code not in (0x20, 0xA0, 0x00, 0x2591, 0x2592, 0x2593):
            mask = Image.new("L", (CELL_W, CELL_H), 0)
            text = chr(code)
            width = self.font.getlength(text)
            ImageDraw.Draw(mask).text(((CELL_W - width) / 2, self.top), text, font=self.font, fill=255)
        self.cache[code] = mask
        return mask


def parse_colour(text, default):
    return default if text == "-" else (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


def read_cells(path):
    lines = [line for line in path.read_text().splitlines() if line and not line.startswith("#")]
    _, column, row, visible = lines[0].split()
    cells = []
    for line in lines[1:]:
        code, fg, bg, blink = line.split()
        cells.append((int(code, 16), parse_colour(fg, DEFAULT_FG), parse_colour(bg, DEFAULT_BG), blink == "1"))
    if len(cells) != COLUMNS * ROWS:
        raise ValueError(f"{path}: {len(cells)} cells, want {COLUMNS * ROWS}")
    return cells, (int(column), int(row), visible == "1")


def render(cells, cursor, masks):
    image = Image.new("RGB", (COLUMNS * CELL_W, ROWS * CELL_H))
    draw = ImageDraw.Draw(image)
    pixels = image.load()
    for index, (code, fg, bg, _blink) in enumerate(cells):
        x0, y0 = (index % COLUMNS) * CELL_W, (index // COLUMNS) * CELL_H
        draw.rectangle((x0, y0, x0 + CELL_W - 1, y0 + CELL_H - 1), fill=bg)
        if code in (0x2591, 0x2592, 0x2593):
            for y in range(y0, y0 + CELL_H):
                for x in range(x0, x0 + CELL_W):
                    if shade_on(code, x, y):
                        pixels[x, y] = fg
            continue
        mask = masks.mask(code)
        if mask is not None:
            image.paste(fg, (x0, y0, x0 + CELL_W, y0 + CELL_H), mask)
    column, row, visible = cursor
    if visible and 1 <= column <= COLUMNS and 1 <= row <= ROWS:
        fg = cells[(row - 1) * COLUMNS + column - 1][1]
        x0, y0 = (column - 1) * CELL_W, (row - 1) * CELL_H
        draw.rectangle((x0, y0 + 14, x0 + CELL_W - 2, y0 + 15), fill=fg)
    return image


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    source, target = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    target.mkdir(parents=True, exist_ok=True)
    masks = GlyphMasks()
    files = sorted(source.glob("*.cells"))
    if not files:
        sys.exit(f"render_screens: no .cells files in {source}")
    for path in files:
        cells, cursor = read_cells(path)
        out = target / (path.stem + ".png")
        render(cells, cursor, masks).save(out, optimize=True)
        print(out)


if __name__ == "__main__":
    main(sys.argv)
