#!/usr/bin/env python3
"""Draws the widget library's images (check boxes, arrows, player buttons,
logos, ...) as PNG files in CtrlLib/resources/images/.

Only the standard library is used (zlib and struct for the PNG encoder), so
the artwork can be regenerated anywhere:

    python3 tools/ctrllibart/make_images.py [output-folder]

Every shape is a coverage predicate sampled 4 x 4 times per pixel, so edges
come out anti-aliased; the output is byte-for-byte deterministic.
"""

import math
import os
import struct
import sys
import zlib

# The library's palette.
RED = "#87212E"
ORANGE = "#ED6E00"
LIGHT_ORANGE = "#F58B2E"
GREY = "#C6C6C6"
DARK_GREY = "#555555"
DISABLED = "#DDDDDD"
LIGHT = "#F6F6F6"
TEXT_DARK = "#444444"
TEXT_MEDIUM = "#666666"
TEXT_READONLY = "#999999"
WHITE = "#FFFFFF"

SUPERSAMPLE = 4


def rgba(colour, alpha=255):
    colour = colour.lstrip("#")
    return (int(colour[0:2], 16), int(colour[2:4], 16), int(colour[4:6], 16), alpha)


# ---- shapes: predicates on a point (x, y) in pixel coordinates ------------

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rframe(x0, y0, x1, y1, r, width):
    outer = rrect(x0, y0, x1, y1, r)
    inner = rrect(x0 + width, y0 + width, x1 - width, y1 - width, max(r - width, 0))
    return lambda x, y: outer(x, y) and not inner(x, y)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


def polyline(points, width):
    half = width / 2.0
    pairs = list(zip(points, points[1:]))

    def inside(x, y):
        return any(segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half for a, b in pairs)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


# ---- canvas ----------------------------------------------------------------

class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def fill(self, shape, colour, alpha=255):
        r, g, b, a = rgba(colour, alpha)
        step = 1.0 / SUPERSAMPLE
        offsets = [(i + 0.5) * step for i in range(SUPERSAMPLE)]
        total = SUPERSAMPLE * SUPERSAMPLE
        for py in range(self.height):
            row = self.pixels[py]
            for px in range(self.width):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if shape(px + ox, py + oy):
                            hits += 1
                if hits:
                    row[px] = over(row[px], (r, g, b, a * hits // total))
        return self

    def png(self):
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)  # filter type: none
            for pixel in row:
                raw.extend(pixel)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def over(dst, src):
    """Source-over compositing of straight-alpha RGBA values."""
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    oa = sa + da * (1.0 - sa)
    if oa <= 0.0:
        return (0, 0, 0, 0)
    channels = [round((src[i] * sa + dst[i] * da * (1.0 - sa)) / oa) for i in range(3)]
    return (channels[0], channels[1], channels[2], round(oa * 255))


# ---- glyphs ----------------------------------------------------------------

def check_mark(size, width):
    s = size
    return polyline([(0.24 * s, 0.52 * s), (0.42 * s, 0.70 * s), (0.76 * s, 0.30 * s)], width)


def checkbox(size, frame, fill, mark):
    c = Canvas(size, size)
    radius = size * 0.16
    line = max(1.5, size / 12.0)
    c.fill(rrect(0.5, 0.5, size - 0.5, size - 0.5, radius), fill or WHITE)
    c.fill(rframe(0.5, 0.5, size - 0.5, size - 0.5, radius, line), frame)
    if mark:
        c.fill(check_mark(size, max(2.0, size / 8.0)), mark)
    return c


def radio(frame, dot):
    c = Canvas(16, 16)
    c.fill(circle(8, 8, 7.5), WHITE)
    c.fill(ring(8, 8, 6.2, 7.5), frame)
    if dot:
        c.fill(circle(8, 8, 3.6), dot)
    return c


def arrow(size, colour, up=False):
    c = Canvas(size, size)
    s = size
    if up:
        points = [(0.15 * s, 0.68 * s), (0.85 * s, 0.68 * s), (0.5 * s, 0.30 * s)]
    else:
        points = [(0.15 * s, 0.32 * s), (0.85 * s, 0.32 * s), (0.5 * s, 0.70 * s)]
    c.fill(polygon(points), colour)
    return c


def step_arrow(width, height, face, up):
    c = Canvas(width, height)
    c.fill(rrect(0.5, 0.5, width - 0.5, height - 0.5, height * 0.2), face)
    w, h = width, height
    if up:
        points = [(0.30 * w, 0.66 * h), (0.70 * w, 0.66 * h), (0.5 * w, 0.30 * h)]
    else:
        points = [(0.30 * w, 0.34 * h), (0.70 * w, 0.34 * h), (0.5 * w, 0.70 * h)]
    c.fill(polygon(points), WHITE)
    return c


def player(kind, face):
    c = Canvas(34, 34)
    c.fill(circle(17, 17, 16.5), face)
    if kind == "Play":
        c.fill(polygon([(13, 9.5), (13, 24.5), (25, 17)]), WHITE)
    elif kind == "Pause":
        c.fill(union(rect(11, 10, 15, 24), rect(19, 10, 23, 24)), WHITE)
    elif kind == "Stop":
        c.fill(rrect(10.5, 10.5, 23.5, 23.5, 1.5), WHITE)
    else:  # Continue: a bar and a play triangle
        c.fill(union(rect(10, 10, 13, 24), polygon([(16, 10), (16, 24), (26, 17)])), WHITE)
    return c


def save_glyph(size, colour):
    """A floppy disk: body with a shutter notch and a label."""
    c = Canvas(size, size)
    s = size / 32.0
    body = polygon([(3 * s, 3 * s), (24 * s, 3 * s), (29 * s, 8 * s), (29 * s, 29 * s), (3 * s, 29 * s)])
    shutter = rect(9 * s, 3 * s, 21 * s, 11 * s)
    label = rect(8 * s, 17 * s, 24 * s, 29 * s)
    c.fill(minus(body, union(shutter, label)), colour)
    c.fill(rect(17 * s, 4.5 * s, 20 * s, 9.5 * s), colour)
    return c


def set_glyph(colour):
    c = Canvas(32, 32)
    c.fill(circle(16, 16, 15), colour)
    c.fill(check_mark(32, 3.5), WHITE)
    return c


def edit_glyph(colour):
    c = Canvas(24, 24)
    c.fill(polyline([(6, 18), (18, 6)], 4.5), colour)
    c.fill(polygon([(3, 21), (4.2, 16.2), (7.8, 19.8)]), colour)
    c.fill(polyline([(19.5, 4.5), (20.5, 3.5)], 4.5), colour)
    return c


def trash_glyph(colour):
    c = Canvas(24, 24)
    c.fill(rect(4, 5, 20, 7), colour)
    c.fill(rect(9.5, 2.5, 14.5, 5), colour)
    bin_shape = polygon([(6, 8.5), (18, 8.5), (17, 22), (7, 22)])
    slots = union(rect(9.2, 11, 10.4, 19.5), rect(11.4, 11, 12.6, 19.5), rect(13.6, 11, 14.8, 19.5))
    c.fill(minus(bin_shape, slots), colour)
    return c


def zoomreset_glyph(colour):
    c = Canvas(18, 18)
    c.fill(ring(7.5, 7.5, 4.3, 6.3), colour)
    c.fill(polyline([(11.8, 11.8), (16, 16)], 2.6), colour)
    c.fill(rect(5, 6.8, 10, 8.2), colour)
    return c


def slider_popup(colour):
    c = Canvas(16, 16)
    c.fill(rrect(0.5, 0.5, 15.5, 15.5, 3), colour)
    c.fill(polyline([(4.5, 9.5), (8, 6), (11.5, 9.5)], 2), WHITE)
    return c


def settings_glyph(colour):
    c = Canvas(22, 22)
    teeth = []
    for i in range(8):
        angle = i * math.pi / 4
        dx, dy = math.cos(angle), math.sin(angle)
        teeth.append(polyline([(11 + 6 * dx, 11 + 6 * dy), (11 + 9.2 * dx, 11 + 9.2 * dy)], 3.4))
    gear = union(circle(11, 11, 7.4), *teeth)
    c.fill(minus(gear, circle(11, 11, 3.2)), colour)
    return c


def warning_glyph(colour):
    c = Canvas(22, 22)
    triangle = polygon([(11, 1.5), (21, 20), (1, 20)])
    mark = union(polyline([(11, 7.5), (11, 13.5)], 2.4), circle(11, 16.8, 1.4))
    c.fill(minus(triangle, mark), colour)
    return c


def cross_glyph(colour):
    c = Canvas(25, 25)
    c.fill(union(polyline([(6.5, 6.5), (18.5, 18.5)], 3), polyline([(18.5, 6.5), (6.5, 18.5)], 3)), colour)
    return c


def wave(kind):
    c = Canvas(39, 18)
    top, bottom, left, right = 3.0, 15.0, 2.0, 37.0
    mid = (top + bottom) / 2
    if kind == "sine":
        points = [(left + t * (right - left) / 60.0,
                   mid - 6 * math.sin(2 * math.pi * 2 * t / 60.0)) for t in range(61)]
    elif kind == "sawPosRamp":
        points = [(left, bottom), (18, top), (18, bottom), (right - 1, top), (right - 1, bottom)]
    elif kind == "sawNegRamp":
        points = [(left + 1, bottom), (left + 1, top), (20, bottom), (20, top), (right, bottom)]
    else:  # triangleSignal
        points = [(left, bottom), (10.75, top), (19.5, bottom), (28.25, top), (right, bottom)]
    c.fill(polyline(points, 1.8), TEXT_DARK)
    return c


def big_triangle():
    c = Canvas(200, 200)
    c.fill(polygon([(100, 8), (192, 190), (8, 190)]), RED)
    return c


# Stroke letters for the maker's logo, on a 10 x 14 cell.
LETTERS = {
    "V": [[(0, 0), (5, 14), (10, 0)]],
    "L": [[(0, 0), (0, 14), (9, 14)]],
    "T": [[(0, 0), (10, 0)], [(5, 0), (5, 14)]],
    "R": [[(0, 14), (0, 0), (7, 0), (10, 3), (7, 7), (0, 7)], [(5, 7), (10, 14)]],
}


def logo(maker):
    c = Canvas(157, 35)
    if maker:
        c.fill(rrect(0.5, 0.5, 156.5, 34.5, 6), RED)
        strokes = []
        x = 43.0
        for letter in "VLTR":
            for line in LETTERS[letter]:
                strokes.append(polyline([(x + px * 1.3, 8 + py * 1.35) for px, py in line], 3.2))
            x += 19
        c.fill(union(*strokes), WHITE)
        c.fill(polygon([(14, 8), (34, 8), (24, 27)]), ORANGE)
    else:
        c.fill(rframe(0.5, 0.5, 156.5, 34.5, 6, 2), GREY)
        c.fill(circle(22, 17.5, 9), GREY)
        c.fill(union(rect(40, 12, 140, 15), rect(40, 20, 110, 23)), GREY)
    return c


def images():
    result = {}

    # Large check boxes (25 px), used by flat check boxes.
    result["checkbox.png"] = checkbox(25, TEXT_READONLY, WHITE, None)
    result["checkboxHover.png"] = checkbox(25, ORANGE, WHITE, None)
    result["checkboxChecked.png"] = checkbox(25, RED, RED, WHITE)
    result["checkboxCheckedHover.png"] = checkbox(25, ORANGE, ORANGE, WHITE)

    # Small check boxes (18 px).
    result["checkbox18.png"] = checkbox(18, TEXT_READONLY, WHITE, None)
    result["checkboxHover18.png"] = checkbox(18, ORANGE, WHITE, None)
    result["checkboxChecked18.png"] = checkbox(18, RED, RED, WHITE)
    result["checkboxCheckedHover18.png"] = checkbox(18, ORANGE, ORANGE, WHITE)
    result["checkboxDisabled18.png"] = checkbox(18, DISABLED, LIGHT, None)
    result["checkboxCheckedDisabled18.png"] = checkbox(18, DISABLED, DISABLED, TEXT_READONLY)

    # Radio buttons.
    result["radio.png"] = radio(TEXT_READONLY, None)
    result["radioHover.png"] = radio(ORANGE, None)
    result["radioChecked.png"] = radio(RED, RED)

    # Arrows.
    result["downArrow.png"] = arrow(16, TEXT_MEDIUM)
    result["downArrowHover.png"] = arrow(16, ORANGE)
    result["downArrowDark.png"] = arrow(16, TEXT_DARK)
    result["downArrowRed.png"] = arrow(16, RED)
    result["upArrow.png"] = arrow(16, TEXT_MEDIUM, up=True)
    result["upArrowHover.png"] = arrow(16, ORANGE, up=True)
    result["downArrow10.png"] = arrow(10, TEXT_MEDIUM)
    result["downArrow10Hover.png"] = arrow(10, ORANGE)
    result["downArrow10Dark.png"] = arrow(10, TEXT_DARK)
    result["downArrow10Red.png"] = arrow(10, RED)

    # Step arrows, small and big.
    for prefix, width, height in (("Small1", 29, 24), ("Big1", 46, 38)):
        result["upArrow%s.png" % prefix] = step_arrow(width, height, RED, True)
        result["upArrow%sHover.png" % prefix] = step_arrow(width, height, ORANGE, True)
        result["dnArrow%s.png" % prefix] = step_arrow(width, height, RED, False)
        result["dnArrow%sHover.png" % prefix] = step_arrow(width, height, ORANGE, False)

    # Player buttons.
    for kind in ("Play", "Pause", "Stop", "Continue"):
        result["%sNormal.png" % kind] = player(kind, RED)
        result["%sHover.png" % kind] = player(kind, ORANGE)
        result["%sDisabled.png" % kind] = player(kind, DISABLED)

    # Save and set buttons.
    result["SaveNormal.png"] = save_glyph(32, RED)
    result["SaveHover.png"] = save_glyph(32, ORANGE)
    result["SaveDisabled.png"] = save_glyph(32, DISABLED)
    result["SetNormal.png"] = set_glyph(RED)
    result["SetHover.png"] = set_glyph(ORANGE)

    # Edit and trash buttons.
    result["EditNormal.png"] = edit_glyph(TEXT_DARK)
    result["EditHover.png"] = edit_glyph(ORANGE)
    result["TrashNormal.png"] = trash_glyph(TEXT_DARK)
    result["TrashHover.png"] = trash_glyph(ORANGE)

    # Chart buttons.
    result["save18.png"] = save_glyph(18, TEXT_DARK)
    result["saveHover18.png"] = save_glyph(18, ORANGE)
    result["saveDisabled18.png"] = save_glyph(18, DISABLED)
    result["zoomreset18.png"] = zoomreset_glyph(TEXT_DARK)
    result["zoomresetHover18.png"] = zoomreset_glyph(ORANGE)
    result["zoomresetDisabled18.png"] = zoomreset_glyph(DISABLED)

    # Slider pop-up button.
    result["SliderPopupButton16.png"] = slider_popup(RED)
    result["SliderPopupButtonHover16.png"] = slider_popup(ORANGE)

    # Settings and warning.
    result["settings.png"] = settings_glyph(GREY)
    result["settingsHover.png"] = settings_glyph(ORANGE)
    result["warningGrey.png"] = warning_glyph(TEXT_READONLY)
    result["warningOrange.png"] = warning_glyph(ORANGE)

    # Close.
    result["cross.png"] = cross_glyph(TEXT_DARK)
    result["crossHover.png"] = cross_glyph(ORANGE)

    # Wave forms.
    for kind in ("sine", "sawPosRamp", "sawNegRamp", "triangleSignal"):
        result["%s.png" % kind] = wave(kind)

    result["triangle.png"] = big_triangle()
    result["vltrLogo.png"] = logo(True)
    result["nonameLogo.png"] = logo(False)
    return result


def write_images(drawn, default_folder):
    """Writes the drawn images (file name -> Canvas) as PNG files into the
    folder named on the command line, else into default_folder (a path
    below the repository's root)."""
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", default_folder)
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    os.makedirs(folder, exist_ok=True)
    for name in sorted(drawn):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(drawn[name].png())
    print("%d images written to %s" % (len(drawn), folder))


def main():
    write_images(images(), os.path.join("CtrlLib", "resources", "images"))


if __name__ == "__main__":
    main()
