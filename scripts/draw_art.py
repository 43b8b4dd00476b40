#!/usr/bin/env python3
"""Draws all of Orvando's artwork: the program icon and the credits dialog images.

Run from anywhere:  python3 scripts/draw_art.py

Everything is drawn with code (Python standard library only) and written as
PNG files by the small encoder below, plus one hand-written SVG.  The output is
deterministic, so re-running the script reproduces the files byte for byte.

  app/icon/orvando-32.png          32 x 32, 16-colour palette, one transparent index
  app/icon/orvando-48.png          48 x 48, RGBA
  app/icon/orvando-128.png        128 x 128, RGBA
  app/icon/orvando.svg            scalable version of the 128 px drawing
  credits/images/foto-arriba.png  132 x 131, RGB  (provider, head to waist)
  credits/images/foto-abajo.png   120 x 168, RGB  (provider, waist to feet)
  credits/images/ok.png            32 x 18, RGB   (raised OK button face)
  credits/images/sobre.png         18 x 18, RGBA  (envelope)
  credits/images/creditos-16.png   16 x 16, RGBA  (credits window icon)
  credits/images/creditos-16-256.png  16 x 16, 256-colour palette
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICON_DIR = os.path.join(ROOT, "app", "icon")
CREDITS_DIR = os.path.join(ROOT, "credits", "images")


# ---------------------------------------------------------------------------
# PNG encoding
# ---------------------------------------------------------------------------

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _pack_row(values, bit_depth):
    """Packs one row of sample values (already flattened) at the given bit depth."""
    if bit_depth == 8:
        return bytes(values)
    per_byte = 8 // bit_depth
    out = bytearray()
    for start in range(0, len(values), per_byte):
        byte = 0
        group = values[start:start + per_byte]
        for i, v in enumerate(group):
            byte |= v << (8 - bit_depth * (i + 1))
        out.append(byte)
    return bytes(out)


def write_png(path, width, height, rows, colour_type, bit_depth=8, palette=None, alphas=None):
    """Writes a PNG.

    rows: list of `height` lists of flattened sample values (one value per
    channel per pixel; palette indices for colour type 3).
    palette: list of (r, g, b) for colour type 3.  alphas: tRNS alpha values
    for the first palette entries (entries beyond it are opaque).
    """
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    assert len(rows) == height
    raw = bytearray()
    for row in rows:
        assert len(row) == width * channels, (path, len(row), width * channels)
        raw.append(0)  # filter type: none
        raw += _pack_row(row, bit_depth)
    png = b"\x89PNG\r\n\x1a\n"
    png += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette is not None:
        png += _chunk(b"PLTE", b"".join(struct.pack("BBB", *c) for c in palette))
    if alphas:
        png += _chunk(b"tRNS", bytes(alphas))
    png += _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += _chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def to_byte(v):
    return max(0, min(255, int(round(v * 255.0))))


def write_rgba(path, img):
    rows = []
    for y in range(img.h):
        row = []
        for x in range(img.w):
            r, g, b, a = img.get(x, y)
            if a <= 0.0:
                row += [0, 0, 0, 0]
            else:
                row += [to_byte(r), to_byte(g), to_byte(b), to_byte(a)]
        rows.append(row)
    write_png(path, img.w, img.h, rows, 6)


def write_rgb(path, img, x0=0, y0=0, w=None, h=None):
    """Writes the region (x0, y0, w, h) of img as an opaque RGB PNG (composited over white)."""
    w = img.w - x0 if w is None else w
    h = img.h - y0 if h is None else h
    rows = []
    for y in range(y0, y0 + h):
        row = []
        for x in range(x0, x0 + w):
            r, g, b, a = img.get(x, y)
            row += [to_byte(r * a + (1 - a)), to_byte(g * a + (1 - a)), to_byte(b * a + (1 - a))]
        rows.append(row)
    write_png(path, w, h, rows, 2)


# ---------------------------------------------------------------------------
# A small RGBA image with straight (not premultiplied) alpha and "over" compositing
# ---------------------------------------------------------------------------

def hexcol(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


class Image:
    def __init__(self, w, h, background=(0.0, 0.0, 0.0, 0.0)):
        self.w, self.h = w, h
        self.px = [list(background) for _ in range(w * h)]

    def get(self, x, y):
        return self.px[y * self.w + x]

    def set(self, x, y, rgba):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(rgba)

    def blend(self, x, y, rgb, a):
        """Composites colour rgb with coverage/opacity a over pixel (x, y)."""
        if a <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        if a >= 1.0:
            p[0], p[1], p[2], p[3] = rgb[0], rgb[1], rgb[2], 1.0
            return
        da = p[3]
        oa = a + da * (1.0 - a)
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * da * (1.0 - a)) / oa
        p[3] = oa

    def rect(self, x, y, w, h, rgb, a=1.0):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.blend(xx, yy, rgb, a)


def fill_shape(img, inside, x0, y0, x1, y1, rgb, a=1.0, ss=4):
    """Fills the region where inside(x, y) holds, anti-aliased by ss x ss supersampling.

    Coordinates are in pixels, pixel (x, y) covering [x, x+1) x [y, y+1).
    """
    for y in range(max(0, int(math.floor(y0))), min(img.h, int(math.ceil(y1)))):
        for x in range(max(0, int(math.floor(x0))), min(img.w, int(math.ceil(x1)))):
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    if inside(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss):
                        hits += 1
            if hits:
                img.blend(x, y, rgb, a * hits / float(ss * ss))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def line_aa(img, ax, ay, bx, by, width, rgb, a=1.0):
    r = width / 2.0
    fill_shape(img, lambda x, y: seg_dist(x, y, ax, ay, bx, by) <= r,
               min(ax, bx) - r - 1, min(ay, by) - r - 1, max(ax, bx) + r + 1, max(ay, by) + r + 1,
               rgb, a)


# ---------------------------------------------------------------------------
# The program icon: three staggered program windows, the front one showing a
# small bar chart.  One layout function serves every size; the drawing is a
# plain list of axis-aligned rectangles so the PNGs and the SVG match exactly.
# ---------------------------------------------------------------------------

WINDOWS_PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
# The icon never uses black, so palette index 0 doubles as the transparent background.
TRANSPARENT_INDEX = 0

WHITE, SILVER, CYAN, BLUE = "FFFFFF", "C0C0C0", "00FFFF", "0000FF"
MAGENTA, YELLOW, GREEN, NAVY = "FF00FF", "FFFF00", "008000", "000080"

# Per-size layout, in pixels:
#   win     window width, height
#   pos     top-left corner of the back, middle and front windows
#   line    outline thickness      title  title bar height (inside the outline)
#   shadow  shadow offset          bars   (left margin, bar width, gap, bottom margin)
#   heights bar heights as fractions of the body's inner height
ICON_LAYOUTS = {
    32: dict(win=(18, 15), pos=[(0, 1), (6, 8), (12, 15)], line=1, title=3, shadow=2,
             bars=(1, 4, 1, 1), buttons=False),
    48: dict(win=(27, 23), pos=[(0, 1), (9, 12), (18, 23)], line=1, title=4, shadow=3,
             bars=(2, 6, 1, 2), buttons=True),
    128: dict(win=(72, 60), pos=[(0, 4), (24, 32), (48, 60)], line=3, title=11, shadow=8,
              bars=(5, 16, 3, 5), buttons=True),
}
BAR_HEIGHTS = (0.45, 0.72, 1.0)
BAR_COLOURS = (MAGENTA, YELLOW, GREEN)


def icon_rects(size):
    """Returns the icon as a back-to-front list of (x, y, w, h, colour) rectangles."""
    L = ICON_LAYOUTS[size]
    w, h = L["win"]
    t = L["line"]
    rects = []
    for n, (x, y) in enumerate(L["pos"]):
        front = n == len(L["pos"]) - 1
        s = L["shadow"]
        rects.append((x + s, y + s, w, h, SILVER))          # shadow
        rects.append((x, y, w, h, WHITE))                    # outline
        rects.append((x + t, y + t, w - 2 * t, L["title"], CYAN))
        body_y = y + t + L["title"]
        body_h = h - 2 * t - L["title"]
        rects.append((x + t, body_y, w - 2 * t, body_h, BLUE))
        if L["buttons"]:
            # two small boxes at the right end of the title bar
            bs = max(2, (L["title"] - 1) // 2 + (1 if size >= 128 else 0))
            by = y + t + (L["title"] - bs) // 2
            gap = max(1, bs // 3)
            for k in range(2):
                bx = x + w - t - gap - (k + 1) * bs - k * gap
                rects.append((bx, by, bs, bs, NAVY))
        if front:
            margin, bw, gap, bottom = L["bars"]
            inner_h = body_h - 2 * bottom
            for k, (frac, colour) in enumerate(zip(BAR_HEIGHTS, BAR_COLOURS)):
                bh = max(1, int(round(inner_h * frac)))
                bx = x + t + margin + k * (bw + gap)
                rects.append((bx, body_y + body_h - bottom - bh, bw, bh, colour))
    return rects


def draw_icon_png(size):
    rects = icon_rects(size)
    path = os.path.join(ICON_DIR, "orvando-%d.png" % size)
    if size == 32:
        index_of = {"%02X%02X%02X" % c: i for i, c in enumerate(WINDOWS_PALETTE)}
        grid = [[TRANSPARENT_INDEX] * size for _ in range(size)]
        for x, y, w, h, colour in rects:
            for yy in range(y, y + h):
                for xx in range(x, x + w):
                    if 0 <= xx < size and 0 <= yy < size:
                        grid[yy][xx] = index_of[colour]
        alphas = [0 if i == TRANSPARENT_INDEX else 255 for i in range(TRANSPARENT_INDEX + 1)]
        write_png(path, size, size, grid, 3, bit_depth=4, palette=WINDOWS_PALETTE, alphas=alphas)
    else:
        img = Image(size, size)
        for x, y, w, h, colour in rects:
            img.rect(x, y, w, h, hexcol(colour))
        write_rgba(path, img)


def draw_icon_svg():
    size = 128
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (size, size, size, size),
             '  <title>Orvando</title>',
             '  <g shape-rendering="crispEdges">']
    for x, y, w, h, colour in icon_rects(size):
        lines.append('    <rect x="%d" y="%d" width="%d" height="%d" fill="#%s"/>'
                     % (x, y, w, h, colour.lower()))
    lines += ['  </g>', '</svg>', '']
    with open(os.path.join(ICON_DIR, "orvando.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


# ---------------------------------------------------------------------------
# Credits dialog: OK button face
# ---------------------------------------------------------------------------

# Bold 7 x 8 letters for the button caption ('#' = ink).
GLYPHS = {
    "O": [".#####.",
          "##...##",
          "##...##",
          "##...##",
          "##...##",
          "##...##",
          "##...##",
          ".#####."],
    "K": ["##...##",
          "##..##.",
          "##.##..",
          "####...",
          "####...",
          "##.##..",
          "##..##.",
          "##...##"],
}


def draw_ok_button():
    w, h = 32, 18
    img = Image(w, h, (1.0, 1.0, 1.0, 1.0))
    black, dark = hexcol("000000"), hexcol("808080")
    face, light = hexcol("C0C0C0"), hexcol("FFFFFF")
    x0, y0, x1, y1 = 1, 1, w - 2, h - 2          # button occupies x0..x1, y0..y1 inclusive
    img.rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, black)                 # frame
    img.rect(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1, dark)          # lower-right bevel
    img.rect(x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2, light)         # upper-left bevel
    img.rect(x0 + 2, y0 + 2, x1 - x0 - 3, y1 - y0 - 3, face)          # face
    # caption, centred on the face
    text = "OK"
    gw, gh, spacing = 7, 8, 2
    tw = len(text) * gw + (len(text) - 1) * spacing
    tx = x0 + 2 + (x1 - x0 - 3 - tw + 1) // 2
    ty = y0 + 2 + (y1 - y0 - 3 - gh + 1) // 2
    for n, ch in enumerate(text):
        for gy, line in enumerate(GLYPHS[ch]):
            for gx, c in enumerate(line):
                if c == "#":
                    img.set(tx + n * (gw + spacing) + gx, ty + gy, black + (1.0,))
    write_rgb(os.path.join(CREDITS_DIR, "ok.png"), img)


# ---------------------------------------------------------------------------
# Credits dialog: envelope pictogram
# ---------------------------------------------------------------------------

def draw_envelope():
    img = Image(18, 18)
    ink = hexcol("2B3A67")
    paper = hexcol("FFFFFF")
    paper_shade = hexcol("E4E9F4")
    x0, y0, x1, y1 = 1, 4, 17, 15                 # outer edges, in pixel coordinates
    # paper, slightly shaded towards the bottom
    for y in range(y0, y1):
        t = (y - y0) / float(y1 - y0 - 1)
        c = tuple(paper[i] * (1 - t) + paper_shade[i] * t for i in range(3))
        img.rect(x0, y, x1 - x0, 1, c)
    # top flap folded down to the middle
    cx, cy = (x0 + x1) / 2.0, y0 + 6.0
    fill_shape(img, lambda x, y: y <= y0 + (cy - y0) * (1 - abs(x - cx) / (cx - x0)),
               x0, y0, x1, cy + 1, hexcol("EEF2FA"))
    line_aa(img, x0 + 0.5, y0 + 0.5, cx, cy, 1.1, ink)
    line_aa(img, x1 - 0.5, y0 + 0.5, cx, cy, 1.1, ink)
    # the side flaps' folds, fainter
    line_aa(img, x0 + 0.5, y1 - 0.5, cx - 2.5, cy + 1.5, 0.8, ink, 0.45)
    line_aa(img, x1 - 0.5, y1 - 0.5, cx + 2.5, cy + 1.5, 0.8, ink, 0.45)
    # crisp outline
    img.rect(x0, y0, x1 - x0, 1, ink)
    img.rect(x0, y1 - 1, x1 - x0, 1, ink)
    img.rect(x0, y0, 1, y1 - y0, ink)
    img.rect(x1 - 1, y0, 1, y1 - y0, ink)
    write_rgba(os.path.join(CREDITS_DIR, "sobre.png"), img)


# ---------------------------------------------------------------------------
# Credits dialog: window icon (a small program window carrying an "i")
# ---------------------------------------------------------------------------

def rounded_rect_inside(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def credits_icon_image():
    img = Image(16, 16)
    # soft silver shadow, offset to the lower right like the program icon's
    fill_shape(img, rounded_rect_inside(2, 2, 16, 16, 2.0), 0, 0, 16, 16, hexcol("A8A8A8"), 0.55)
    fill_shape(img, rounded_rect_inside(0, 0, 14, 14, 2.0), 0, 0, 16, 16, hexcol("FFFFFF"))
    fill_shape(img, rounded_rect_inside(1, 1, 13, 13, 0.6), 0, 0, 16, 16, hexcol("0000FF"))
    fill_shape(img, lambda x, y: rounded_rect_inside(1, 1, 13, 13, 0.6)(x, y) and y < 4,
               0, 0, 16, 16, hexcol("00FFFF"))
    # the "i": a dot and a stem with small serifs
    white = hexcol("FFFFFF")
    img.rect(6, 5, 2, 2, white)
    img.rect(6, 8, 2, 4, white)
    img.rect(5, 8, 1, 1, white)
    img.rect(5, 11, 4, 1, white)
    return img


def draw_credits_icons():
    img = credits_icon_image()
    write_rgba(os.path.join(CREDITS_DIR, "creditos-16.png"), img)
    # the same pixels as a 256-colour palette image; entries with alpha come first
    # so the tRNS chunk stays short, the palette is padded to the full 256 entries
    pixels = []
    for y in range(img.h):
        for x in range(img.w):
            r, g, b, a = img.get(x, y)
            if a <= 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append((to_byte(r), to_byte(g), to_byte(b), to_byte(a)))
    colours = sorted(set(pixels), key=lambda c: (c[3] == 255, c))
    assert len(colours) <= 256
    index = {c: i for i, c in enumerate(colours)}
    palette = [c[:3] for c in colours] + [(0, 0, 0)] * (256 - len(colours))
    alphas = [c[3] for c in colours if c[3] < 255]
    rows = [[index[pixels[y * img.w + x]] for x in range(img.w)] for y in range(img.h)]
    write_png(os.path.join(CREDITS_DIR, "creditos-16-256.png"), img.w, img.h, rows, 3,
              palette=palette, alphas=alphas)


# ---------------------------------------------------------------------------
# Credits dialog: the provider's photograph
#
# The figure is built from signed-distance shapes (negative inside, distances
# in pixels).  Each piece of the body is painted with a soft "rounded" shading taken
# from its distance field, lit from the upper left, so the drawing reads as a
# photograph-like illustration rather than flat cut-outs.
# ---------------------------------------------------------------------------

def _len(x, y):
    return math.sqrt(x * x + y * y)


def sd_circle(cx, cy, r):
    return lambda x, y: _len(x - cx, y - cy) - r


def sd_ellipse(cx, cy, rx, ry):
    # a close approximation that is exact on the axes; good enough for shading and edges
    def f(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        k = _len(u, v)
        if k < 1e-9:
            return -min(rx, ry)
        g = _len(u / rx, v / ry)
        return k * (k - 1.0) / g
    return f


def sd_capsule(ax, ay, bx, by, r):
    return lambda x, y: seg_dist(x, y, ax, ay, bx, by) - r


def sd_limb(ax, ay, bx, by, ra, rb):
    """A capsule whose radius runs from ra at a to rb at b (a tapered limb)."""
    hx, hy = bx - ax, by - ay
    hh = hx * hx + hy * hy
    d = ra - rb
    cx, cy = math.sqrt(hh - d * d), d

    def f(x, y):
        px, py = x - ax, y - ay
        qx = abs(px * hy - py * hx) / hh
        qy = (px * hx + py * hy) / hh
        k = cx * qy - cy * qx
        m = cx * qx + cy * qy
        n = qx * qx + qy * qy
        if k < 0.0:
            return math.sqrt(hh * n) - ra
        if k > cx:
            return math.sqrt(max(0.0, hh * (n + 1.0 - 2.0 * qy))) - rb
        return m - ra
    return f


def sd_polygon(points):
    pts = list(points)

    def f(x, y):
        d = (x - pts[0][0]) ** 2 + (y - pts[0][1]) ** 2
        sign = 1.0
        j = len(pts) - 1
        for i in range(len(pts)):
            (xi, yi), (xj, yj) = pts[i], pts[j]
            ex, ey = xj - xi, yj - yi
            wx, wy = x - xi, y - yi
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            bx, by = wx - ex * t, wy - ey * t
            d = min(d, bx * bx + by * by)
            c1, c2, c3 = y >= yi, y < yj, ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
            j = i
        return sign * math.sqrt(d)
    return f


def sd_union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def sd_smooth_union(a, b, k):
    def f(x, y):
        da, db = a(x, y), b(x, y)
        h = max(0.0, min(1.0, 0.5 + 0.5 * (db - da) / k))
        return db * (1 - h) + da * h - k * h * (1 - h)
    return f


def sd_intersect(*fs):
    return lambda x, y: max(f(x, y) for f in fs)


def sd_subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def sd_offset(f, dx, dy):
    return lambda x, y: f(x - dx, y - dy)


def sd_below_curve(points):
    """Inside below (greater y than) a polyline given left to right."""
    def f(x, y):
        if x <= points[0][0]:
            cy = points[0][1]
        elif x >= points[-1][0]:
            cy = points[-1][1]
        else:
            for (x0, y0), (x1, y1) in zip(points, points[1:]):
                if x0 <= x <= x1:
                    cy = y0 + (y1 - y0) * (x - x0) / (x1 - x0)
                    break
        return cy - y
    return f


# shadows and highlights on skin lean warm, so faces and hands do not turn grey
SKIN_SHADOW = (0.62, 0.36, 0.26)
SKIN_SHINE = (1.0, 0.88, 0.78)

LIGHT = (-0.42, -0.58, 0.70)
_ln = _len(_len(LIGHT[0], LIGHT[1]), LIGHT[2])
LIGHT = tuple(c / _ln for c in LIGHT)
HALF = (LIGHT[0], LIGHT[1], LIGHT[2] + 1.0)
_hn = _len(_len(HALF[0], HALF[1]), HALF[2])
HALF = tuple(c / _hn for c in HALF)


class Canvas:
    """A supersampled RGB canvas on white, with a figure mask for cast shadows."""

    def __init__(self, w, h, ss):
        self.w, self.h, self.ss = w * ss, h * ss, ss
        self.rgb = [[1.0, 1.0, 1.0] for _ in range(self.w * self.h)]
        self.mask = [0.0] * (self.w * self.h)

    def _samples(self, bbox):
        x0, y0, x1, y1 = bbox
        ss = self.ss
        sx0, sy0 = max(0, int(x0 * ss)), max(0, int(y0 * ss))
        sx1, sy1 = min(self.w, int(math.ceil(x1 * ss))), min(self.h, int(math.ceil(y1 * ss)))
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / ss
            for sx in range(sx0, sx1):
                yield sy * self.w + sx, (sx + 0.5) / ss, y

    def paint(self, sdf, colour, bbox, round_r=None, amb=0.42, gloss=0.0, shine=20.0,
              opacity=1.0, soft=None, figure=True, gloss_colour=(1.0, 1.0, 1.0)):
        """Paints a shape.

        round_r: radius of the rounded shading falloff (None paints it flat).
        soft: width in pixels of the edge blur (default: one sample, plain anti-aliasing).
        gloss, shine, gloss_colour: strength, tightness and colour of the highlight.
        """
        edge = soft if soft is not None else 1.0 / self.ss
        e = 0.35            # step for the gradient of the distance field
        for i, x, y in self._samples(bbox):
            d = sdf(x, y)
            cov = max(0.0, min(1.0, 0.5 - d / edge))
            if cov <= 0.0:
                continue
            if round_r is None:
                c = colour
            else:
                gx = sdf(x + e, y) - sdf(x - e, y)
                gy = sdf(x, y + e) - sdf(x, y - e)
                gl = _len(gx, gy) or 1.0
                gx, gy = gx / gl, gy / gl
                t = max(0.0, min(1.0, -d / round_r))
                s = 1.0 - t
                nx, ny, nz = gx * s, gy * s, math.sqrt(max(0.0, 1.0 - s * s))
                diff = nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]
                diff = max(0.0, (diff + 0.25) / 1.25)
                centre = (LIGHT[2] + 0.25) / 1.25
                k = (amb + (1 - amb) * diff) / (amb + (1 - amb) * centre)
                hl = 0.0
                if gloss:
                    hd = max(0.0, nx * HALF[0] + ny * HALF[1] + nz * HALF[2])
                    hl = gloss * hd ** shine
                c = [min(1.0, colour[j] * k + hl * gloss_colour[j]) for j in range(3)]
            a = cov * opacity
            p = self.rgb[i]
            for j in range(3):
                p[j] = p[j] * (1 - a) + c[j] * a
            if figure:
                self.mask[i] = self.mask[i] + a * (1 - self.mask[i])

    def shade(self, sdf, bbox, strength, soft, clip=None, colour=(0.0, 0.0, 0.0)):
        """Darkens what is already painted of the figure inside a soft-edged shape."""
        for i, x, y in self._samples(bbox):
            m = self.mask[i]
            if m <= 0.0:
                continue
            d = sdf(x, y)
            a = max(0.0, min(1.0, 0.5 - d / soft)) * strength * m
            if clip is not None:
                a *= max(0.0, min(1.0, 0.5 - clip(x, y) * self.ss))
            if a <= 0.0:
                continue
            p = self.rgb[i]
            for j in range(3):
                p[j] = p[j] * (1 - a) + colour[j] * p[j] * a

    def image(self):
        """Box-filters the supersampled canvas down to an opaque Image."""
        ss = self.ss
        out = Image(self.w // ss, self.h // ss)
        n = float(ss * ss)
        for y in range(out.h):
            for x in range(out.w):
                r = g = b = 0.0
                for sy in range(ss):
                    base = (y * ss + sy) * self.w + x * ss
                    for sx in range(ss):
                        p = self.rgb[base + sx]
                        r += p[0]
                        g += p[1]
                        b += p[2]
                out.px[y * out.w + x] = [r / n, g / n, b / n, 1.0]
        return out


def above(y0):
    """Half plane y < y0."""
    return lambda x, y: y - y0


def below(y0):
    """Half plane y > y0."""
    return lambda x, y: y0 - y


def box(x0, y0, x1, y1):
    return sd_polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def around(ax, ay, bx, by, pad):
    """Bounding box of a segment, grown by pad."""
    return (min(ax, bx) - pad, min(ay, by) - pad, max(ax, bx) + pad, max(ay, by) + pad)


PHOTO_W, PHOTO_H = 132, 296
UPPER_ROWS = (0, 131)          # foto-arriba: rows 0..130, all 132 columns
LOWER_ROWS = (128, 168)        # foto-abajo: rows 128..295, columns 0..119
LOWER_W = 120

SKIN = hexcol("E9B995")
HAIR = hexcol("4A2E1C")
SHIRT = hexcol("7FB0E0")
SHIRT_DARK = hexcol("4F7FB5")
CUFF = hexcol("8CBAE6")
TROUSERS = hexcol("3D4A5E")


def _draw_legs(cv, cx):
    # soft shadow on the floor
    cv.paint(sd_ellipse(cx + 4, 291.5, 40, 3.6), hexcol("D8D8D8"), (10, 284, 110, 296),
             soft=5.0, figure=False)

    leg_l = sd_limb(cx - 11, 140, cx - 12, 274, 12.5, 8.2)
    leg_r = sd_limb(cx + 11, 140, cx + 13, 274, 12.5, 8.2)
    hips = sd_polygon([(cx - 23, 124), (cx + 23, 124), (cx + 24, 150), (cx + 1, 160),
                       (cx - 1, 160), (cx - 24, 150)])
    hem = sd_below_curve([(cx - 26, 279.5), (cx - 12, 277.5), (cx, 279.5), (cx + 13, 277.5),
                          (cx + 27, 279.5)])
    trousers = sd_subtract(sd_union(sd_smooth_union(hips, leg_l, 4.0),
                                    sd_smooth_union(hips, leg_r, 4.0)), hem)

    # shoes first: the trouser hems fall over them; the feet point slightly outwards
    for side in (-1, 1):
        sx = cx + side * 13
        toe = sx + side * 4.5
        shoe = sd_smooth_union(sd_ellipse(toe, 285.2, 10.0, 5.0),
                               sd_ellipse(sx - side * 0.5, 281.0, 8.0, 6.0), 3.0)
        shoe = sd_intersect(shoe, above(289.4))
        cv.paint(shoe, hexcol("5A3320"), (sx - 20, 272, sx + 20, 292),
                 round_r=5.0, amb=0.5, gloss=0.6, shine=30)
        # the welt and sole
        sole = sd_intersect(sd_ellipse(toe, 287.2, 10.6, 3.2), above(290.4), below(287.6))
        cv.paint(sole, hexcol("1E120B"), (sx - 20, 284, sx + 20, 292))
        # laces, just a hint
        for k in range(2):
            ly = 280.2 + k * 1.8
            lace = sd_capsule(sx + side * 1.0 - 2.4, ly, sx + side * 1.0 + 2.4, ly + 0.3, 0.4)
            cv.paint(lace, hexcol("2A1810"), (sx - 6, ly - 2, sx + 7, ly + 2),
                     opacity=0.8, soft=0.7)

    cv.paint(trousers, TROUSERS, (cx - 30, 120, cx + 30, 283), round_r=9.0, amb=0.45, gloss=0.06)
    # the shadowed gap between the legs
    cv.shade(sd_polygon([(cx - 1.2, 158), (cx + 1.2, 158), (cx + 2.2, 281), (cx - 2.2, 281)]),
             (cx - 6, 150, cx + 6, 283), 0.55, 2.5, clip=trousers)
    # pressed creases down the front of each leg, and the folds where the hem breaks
    for side, x_top, x_bot in ((-1, cx - 11, cx - 12), (1, cx + 11, cx + 13)):
        cv.paint(sd_capsule(x_top, 150, x_bot, 276, 0.55), hexcol("56657D"),
                 (x_top - 6, 145, x_bot + 6, 280), opacity=0.8, soft=1.2)
        for (ax, ay, bx, by, k) in ((-6, 262, 3, 266, 0.22), (-2, 268.5, 6, 265.5, 0.18),
                                    (-3, 188, 4, 192, 0.10)):
            cv.shade(sd_capsule(x_bot + ax * side, ay, x_bot + bx * side, by, 0.9),
                     (x_bot - 14, min(ay, by) - 6, x_bot + 14, max(ay, by) + 6), k, 3.0,
                     clip=trousers)
    # slanted side pockets
    for side in (-1, 1):
        px = cx + side * 20.5
        cv.shade(sd_capsule(px, 130, cx + side * 16.5, 143, 0.35), (px - 7, 126, px + 7, 147),
                 0.4, 1.0, clip=trousers)
    # fly seam
    cv.shade(sd_capsule(cx + 1.5, 130, cx + 0.5, 152, 0.4), (cx - 4, 126, cx + 6, 156), 0.4, 1.0,
             clip=trousers)


def _draw_torso(cv, cx):
    """Shirt, belt, neck, collar and tie; returns the torso's shape for the arms' shadows."""
    torso = sd_polygon([(cx - 25, 56), (cx - 14, 50), (cx + 14, 50), (cx + 25, 56),
                        (cx + 25, 88), (cx + 22, 128), (cx - 22, 128), (cx - 25, 88)])
    torso = sd_smooth_union(torso, sd_ellipse(cx, 60, 26, 10), 6.0)
    cv.paint(torso, SHIRT, (cx - 34, 44, cx + 34, 130), round_r=14.0, amb=0.5, gloss=0.05)
    # shirt folds at the waist and under the chest, and the placket line
    for (ax, ay, bx, by) in ((cx - 19, 106, cx - 9, 118), (cx + 18, 104, cx + 9, 117),
                              (cx - 17, 78, cx - 10, 92), (cx + 16, 80, cx + 11, 93)):
        cv.shade(sd_capsule(ax, ay, bx, by, 0.8), around(ax, ay, bx, by, 4), 0.16, 3.0, clip=torso)
    cv.paint(sd_capsule(cx + 0.8, 62, cx + 0.8, 126, 0.45), SHIRT_DARK, (cx - 3, 58, cx + 4, 128),
             opacity=0.5, soft=1.0)
    # breast pocket
    pocket = sd_polygon([(cx + 7, 70), (cx + 18, 70), (cx + 18, 81), (cx + 12.5, 83), (cx + 7, 81)])
    cv.paint(lambda x, y: abs(pocket(x, y)) - 0.45, SHIRT_DARK, (cx + 4, 66, cx + 22, 86),
             opacity=0.55, soft=1.0)
    cv.paint(sd_capsule(cx + 7, 72, cx + 18, 72, 0.4), SHIRT_DARK, (cx + 4, 68, cx + 22, 76),
             opacity=0.45, soft=1.0)

    # belt with a brass buckle and two loops
    belt = sd_polygon([(cx - 23.5, 121), (cx + 23.5, 121), (cx + 23.8, 128), (cx - 23.8, 128)])
    cv.paint(belt, hexcol("5A3A22"), (cx - 26, 118, cx + 26, 131),
             round_r=5.0, amb=0.5, gloss=0.3, shine=24)
    buckle = sd_subtract(box(cx - 4, 120.5, cx + 4, 128.5), box(cx - 2.4, 122.2, cx + 2.4, 126.8))
    cv.paint(buckle, hexcol("C9B27A"), (cx - 6, 118, cx + 6, 131),
             round_r=1.2, amb=0.55, gloss=0.6, shine=16)
    for lx in (cx - 15, cx + 15):
        cv.paint(box(lx - 1.1, 120.2, lx + 1.1, 128.8), TROUSERS, (lx - 3, 118, lx + 3, 131),
                 round_r=1.0)

    # neck, in the shadow of the chin
    neck = sd_limb(cx, 36, cx, 54, 7.0, 7.8)
    cv.paint(neck, SKIN, (cx - 10, 32, cx + 10, 58), round_r=6.0, amb=0.5)
    cv.shade(sd_ellipse(cx + 1.5, 41.5, 11, 6), (cx - 12, 36, cx + 14, 50), 0.35, 4.0,
             clip=neck, colour=SKIN_SHADOW)
    # collar: two points folding over the shirt
    for side in (-1, 1):
        collar = sd_polygon([(cx + side * 8.5, 47), (cx + side * 0.8, 56.5), (cx + side * 5, 61),
                             (cx + side * 12.5, 52)])
        cv.shade(sd_offset(collar, 1.2, 1.5), (cx - 16, 44, cx + 16, 64), 0.3, 2.0)
        cv.paint(collar, hexcol("A9CCEE"), (cx - 16, 44, cx + 16, 64), round_r=3.0, amb=0.6)
    # tie: blade, knot and a subtle diagonal stripe
    tie = hexcol("A3263A")
    knot = sd_polygon([(cx - 3.3, 53.2), (cx + 3.3, 53.2), (cx + 2.2, 59), (cx - 2.2, 59)])
    blade = sd_polygon([(cx - 2.1, 58.5), (cx + 2.1, 58.5), (cx + 5.2, 100), (cx, 105.5),
                        (cx - 5.2, 100)])
    cv.shade(sd_offset(blade, 1.6, 1.6), (cx - 10, 55, cx + 12, 110), 0.3, 2.2, clip=torso)
    cv.paint(blade, tie, (cx - 8, 55, cx + 8, 108), round_r=4.0, amb=0.5, gloss=0.2, shine=18)
    cv.paint(knot, tie, (cx - 6, 50, cx + 6, 61), round_r=2.5, amb=0.5, gloss=0.25, shine=18)
    for k in range(9):
        y0 = 64 + k * 4.6
        stripe = sd_intersect(sd_capsule(cx - 6, y0 + 2.5, cx + 6, y0 - 2.5, 0.55), blade)
        cv.paint(stripe, hexcol("D0596B"), (cx - 8, y0 - 6, cx + 8, y0 + 6), opacity=0.55, soft=0.8)
    return torso


def _sleeve_folds(cv, arm, folds):
    for (ax, ay, bx, by) in folds:
        cv.shade(sd_capsule(ax, ay, bx, by, 0.6), around(ax, ay, bx, by, 4), 0.18, 2.8, clip=arm)


def _draw_hanging_arm(cv, cx, torso):
    """The figure's right arm (on the viewer's left), hanging relaxed."""
    sh = (cx - 23, 60)
    el = (cx - 30, 104)
    wx, wy = (cx - 29, 147)
    upper = sd_limb(sh[0], sh[1], el[0], el[1], 8.6, 7.2)
    fore = sd_limb(el[0], el[1], wx, wy, 7.2, 5.8)
    arm = sd_smooth_union(upper, fore, 2.0)
    cv.shade(sd_offset(arm, 2.5, 1.0), (cx - 40, 50, cx - 10, 152), 0.3, 3.0, clip=torso)

    # the back of the hand, fingers together and gently curled, thumb in front
    back = sd_limb(wx, wy - 1, wx + 0.6, wy + 10, 5.4, 5.0)
    digits = sd_limb(wx + 0.6, wy + 9, wx + 2.2, wy + 19, 4.6, 3.1)
    thumb = sd_limb(wx + 3.4, wy + 2, wx + 5.6, wy + 11, 2.5, 1.9)
    hand = sd_smooth_union(sd_smooth_union(back, digits, 2.0), thumb, 1.5)
    cv.paint(hand, SKIN, (wx - 10, wy - 6, wx + 12, wy + 26), round_r=4.5, amb=0.5, gloss=0.08,
             gloss_colour=SKIN_SHINE)
    for k in range(3):
        fx = wx - 1.9 + k * 2.3
        cv.shade(sd_capsule(fx, wy + 11, fx + 1.3, wy + 19.5, 0.3),
                 (fx - 3, wy + 8, fx + 5, wy + 23), 0.28, 0.9, clip=hand, colour=SKIN_SHADOW)
    cv.shade(sd_offset(thumb, -1.0, 0.8), (wx - 2, wy, wx + 9, wy + 15), 0.22, 1.4,
             clip=sd_subtract(hand, thumb), colour=SKIN_SHADOW)

    cv.paint(arm, SHIRT, (cx - 42, 50, cx - 10, 152), round_r=7.0, amb=0.5, gloss=0.05)
    cuff = sd_intersect(fore, below(wy - 6.0), above(wy + 0.8))
    cv.paint(cuff, CUFF, (cx - 40, wy - 10, cx - 14, wy + 4), round_r=5.0, amb=0.5)
    cv.shade(sd_capsule(wx - 6, wy - 6.2, wx + 6, wy - 6.2, 0.4),
             (cx - 40, wy - 10, cx - 14, wy - 2), 0.35, 1.0, clip=fore)
    _sleeve_folds(cv, arm, ((el[0] - 4, el[1] - 3, el[0] + 5, el[1] + 1),
                            (el[0] - 3, el[1] + 4, el[0] + 5, el[1] + 6),
                            (sh[0] + 2, sh[1] + 8, sh[0] + 3, sh[1] + 20)))


def _draw_waving_arm(cv, cx):
    """The figure's left arm (on the viewer's right), raised in a friendly wave."""
    sh = (cx + 23, 60)
    el = (cx + 49, 92)
    wx, wy = (cx + 55, 54)
    upper = sd_limb(sh[0], sh[1], el[0], el[1], 8.6, 7.2)
    fore = sd_limb(el[0], el[1], wx, wy, 7.2, 5.8)
    arm = sd_smooth_union(upper, fore, 2.0)

    # open hand: palm, four spread fingers and the thumb
    palm = sd_ellipse(wx + 0.6, wy - 9.5, 6.6, 7.6)
    fingers = []
    for ang, ln, r0 in ((-20, 11.0, 2.05), (-6, 12.8, 2.15), (7, 12.2, 2.1), (20, 9.8, 1.85)):
        a = math.radians(ang)
        bx0 = wx + 0.6 + math.sin(a) * 5.5
        by0 = wy - 13.5
        tip_x, tip_y = bx0 + math.sin(a) * ln, by0 - math.cos(a) * ln
        fingers.append(sd_limb(bx0, by0, tip_x, tip_y, r0, r0 * 0.78))
    thumb = sd_limb(wx - 4.5, wy - 6.0, wx - 12.0, wy - 13.5, 2.8, 2.0)
    wrist = sd_limb(wx, wy + 2, wx + 0.4, wy - 6, 4.6, 5.2)
    hand = sd_smooth_union(palm, sd_union(*fingers), 1.2)
    hand = sd_smooth_union(hand, thumb, 1.4)
    hand = sd_smooth_union(hand, wrist, 1.5)
    cv.paint(hand, SKIN, (wx - 18, wy - 34, wx + 16, wy + 6), round_r=3.6,
             amb=0.5, gloss=0.06, gloss_colour=SKIN_SHINE)
    # the creases between the fingers and a palm line
    for f in fingers:
        cv.shade(lambda x, y, f=f: abs(f(x, y)) - 0.12, (wx - 12, wy - 36, wx + 14, wy - 10),
                 0.35, 0.7, clip=hand, colour=SKIN_SHADOW)
    cv.shade(sd_capsule(wx - 3.0, wy - 4, wx + 1.5, wy - 12, 0.3),
             (wx - 6, wy - 14, wx + 4, wy - 1), 0.25, 1.0, clip=hand, colour=SKIN_SHADOW)

    cv.paint(arm, SHIRT, (cx + 12, 40, cx + 66, 104), round_r=7.0, amb=0.5, gloss=0.05)
    cuff = sd_intersect(fore, above(wy + 6.0), below(wy - 0.5))
    cv.paint(cuff, CUFF, (cx + 42, wy - 4, cx + 66, wy + 10), round_r=5.0, amb=0.5)
    cv.shade(sd_capsule(wx - 7, wy + 6.6, wx + 7, wy + 5.6, 0.4),
             (cx + 42, wy + 2, cx + 66, wy + 10), 0.35, 1.0, clip=fore)
    _sleeve_folds(cv, arm, ((el[0] - 4, el[1] - 6, el[0] + 2, el[1] - 1),
                            (el[0] - 7, el[1] - 1, el[0] - 1, el[1] + 3),
                            (sh[0] + 6, sh[1] + 2, sh[0] + 13, sh[1] + 10)))


def _draw_head(cv, cx):
    hy = 24.0                                  # vertical centre of the face
    for side in (-1, 1):
        ear = sd_ellipse(cx + side * 13.2, hy + 1.5, 3.0, 5.0)
        cv.paint(ear, hexcol("C98D6B"), (cx - 20, hy - 6, cx + 20, hy + 9), round_r=2.5, amb=0.55)
    head = sd_smooth_union(sd_ellipse(cx, hy - 1.0, 13.0, 16.0),
                           sd_ellipse(cx, hy + 7.0, 10.0, 11.0), 4.0)
    cv.paint(head, SKIN, (cx - 16, hy - 19, cx + 16, hy + 20), round_r=11.0, amb=0.5,
             gloss=0.10, shine=14, gloss_colour=SKIN_SHINE)

    # cheeks and nose
    for side in (-1, 1):
        cv.paint(sd_ellipse(cx + side * 7.2, hy + 6.0, 3.4, 2.4), hexcol("E59A86"),
                 (cx - 14, hy, cx + 14, hy + 11), opacity=0.45, soft=2.5)
    nose = sd_limb(cx + 0.3, hy + 0.5, cx + 0.8, hy + 6.8, 1.0, 2.1)
    nose_box = (cx - 4, hy - 2, cx + 6, hy + 10)
    cv.shade(sd_offset(nose, 1.4, 0.6), nose_box, 0.3, 1.4, clip=head, colour=SKIN_SHADOW)
    cv.paint(nose, SKIN, nose_box, round_r=1.8, amb=0.55, gloss=0.16, shine=10,
             gloss_colour=SKIN_SHINE)
    for side in (-1, 1):
        cv.paint(sd_ellipse(cx + 0.6 + side * 1.5, hy + 7.6, 0.75, 0.45), hexcol("6B3A2A"),
                 (cx - 4, hy + 5, cx + 5, hy + 10), opacity=0.7, soft=0.6)

    # eyes: the shaded socket, white, iris with a catch light, upper lid and brow
    for side in (-1, 1):
        ex = cx + side * 5.2
        ey = hy + 0.2
        cv.shade(sd_ellipse(ex, ey - 0.8, 3.6, 2.4), (ex - 5, ey - 4, ex + 5, ey + 3), 0.18, 2.0,
                 clip=head, colour=SKIN_SHADOW)
        eye = sd_ellipse(ex, ey, 2.5, 1.25)
        cv.paint(eye, hexcol("F4F1EE"), (ex - 4, ey - 3, ex + 4, ey + 3))
        iris = sd_intersect(sd_circle(ex + 0.3, ey, 1.25), eye)
        cv.paint(iris, hexcol("3E2A1E"), (ex - 3, ey - 3, ex + 3, ey + 3))
        cv.paint(sd_circle(ex - 0.15, ey - 0.45, 0.38), hexcol("FFFFFF"),
                 (ex - 2, ey - 2, ex + 2, ey + 2))
        lid = sd_intersect(lambda x, y, e=eye: abs(e(x, y)) - 0.3, above(ey))
        cv.paint(lid, hexcol("3A2418"), (ex - 4, ey - 3, ex + 4, ey + 1), opacity=0.9)
        brow = sd_limb(ex - side * 2.6, ey - 3.4, ex + side * 2.8, ey - 3.9, 0.75, 0.5)
        cv.paint(brow, HAIR, (ex - 5, ey - 6, ex + 5, ey - 1), opacity=0.95)

    # a friendly smile with a hint of teeth, dimpled corners and the shadow under the lip
    my = hy + 10.6
    smile = sd_intersect(sd_ellipse(cx + 0.4, my - 1.2, 4.6, 2.9), below(my - 0.6))
    cv.paint(smile, hexcol("8E3B3B"), (cx - 6, my - 2, cx + 7, my + 3))
    teeth = sd_intersect(sd_ellipse(cx + 0.4, my - 1.2, 3.6, 1.9), below(my - 0.4))
    cv.paint(teeth, hexcol("FAF6F0"), (cx - 5, my - 1, cx + 6, my + 2), opacity=0.9)
    for side in (-1, 1):
        cv.paint(sd_circle(cx + 0.4 + side * 4.9, my - 1.3, 0.45), hexcol("A5614C"),
                 (cx - 7, my - 3, cx + 8, my + 1), opacity=0.7, soft=0.8)
    cv.paint(sd_ellipse(cx + 0.4, my + 3.3, 2.6, 0.8), hexcol("C98D6B"),
             (cx - 4, my + 2, cx + 5, my + 5), opacity=0.5, soft=1.2)

    # hair: short, parted on his right and combed across, with some volume on top
    hair_outer = sd_smooth_union(sd_ellipse(cx - 0.3, hy - 5.0, 14.3, 14.0),
                                 sd_ellipse(cx + 2.5, hy - 14.2, 10.8, 5.4), 3.0)
    face_region = sd_union(sd_ellipse(cx + 0.8, hy + 8.0, 12.3, 20.0),
                           sd_ellipse(cx - 6.5, hy - 9.0, 3.2, 3.8),
                           below(hy + 0.5))
    hair = sd_subtract(hair_outer, face_region)
    hair_box = (cx - 17, hy - 21, cx + 17, hy + 4)
    cv.shade(sd_offset(hair, 0.8, 1.6), hair_box, 0.3, 1.8, clip=head, colour=SKIN_SHADOW)
    cv.paint(hair, HAIR, hair_box, round_r=5.5, amb=0.45, gloss=0.25, shine=12)
    # the parting and a few strands sweeping across
    cv.shade(sd_capsule(cx - 6.0, hy - 12.5, cx - 7.2, hy - 18.0, 0.35),
             (cx - 10, hy - 21, cx - 3, hy - 10), 0.4, 0.9, clip=hair)
    for k in range(6):
        x0 = cx - 5.0 + k * 3.0
        cv.paint(sd_capsule(x0, hy - 17.2 + k * 0.35, x0 + 5.0, hy - 12.0 + k * 0.9, 0.3),
                 hexcol("7A5338"), (x0 - 2, hy - 20, x0 + 8, hy - 5), opacity=0.45, soft=0.9)


def draw_person():
    """Draws the whole standing figure on one canvas; the two photos are cut from it.

    Painted back to front: legs and shoes, torso, arms, head.  Below the waist
    (row 128 on) the figure stays inside the lower photo's 120 columns.
    """
    cv = Canvas(PHOTO_W, PHOTO_H, 3)
    cx = 60.0                   # the body's centre line
    _draw_legs(cv, cx)
    torso = _draw_torso(cv, cx)
    _draw_hanging_arm(cv, cx, torso)
    _draw_waving_arm(cv, cx)
    _draw_head(cv, cx)
    return cv.image()


def draw_photos():
    img = draw_person()
    top, rows = UPPER_ROWS
    write_rgb(os.path.join(CREDITS_DIR, "foto-arriba.png"), img, 0, top, PHOTO_W, rows)
    top, rows = LOWER_ROWS
    write_rgb(os.path.join(CREDITS_DIR, "foto-abajo.png"), img, 0, top, LOWER_W, rows)


def main():
    for size in (32, 48, 128):
        draw_icon_png(size)
    draw_icon_svg()
    draw_ok_button()
    draw_envelope()
    draw_credits_icons()
    draw_photos()


if __name__ == "__main__":
    main()
