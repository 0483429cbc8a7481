#!/usr/bin/env python3
"""Draws the program's icons, the busy spinner and the logo as XPM files, and the
desktop icon as SVG and 48 px PNG (installed into the hicolor theme).

Run from anywhere: python3 app/images/make_images.py. The output is committed;
the build only reads the XPM files (Qt reads XPM without extra modules).
Each picture is a function of the pixel centre returning an RGBA colour; it is
sampled 4 x 4 times per pixel and the alpha cut at one half (XPM has no partial
transparency).
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_ring(x, y, cx, cy, r_in, r_out):
    d = (x - cx) ** 2 + (y - cy) ** 2
    return r_in * r_in <= d <= r_out * r_out


def in_rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width


def rgb(hex_colour):
    v = int(hex_colour, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, 255)


CLEAR = (0, 0, 0, 0)


def shaded_disc(x, y, cx, cy, r, light, dark):
    if not in_circle(x, y, cx, cy, r):
        return CLEAR
    if not in_circle(x, y, cx, cy, r - 1):
        return dark
    t = min(1.0, math.hypot(x - cx + r / 3, y - cy + r / 3) / (1.6 * r))
    return mix(light, dark, t)


def version_badge(x, y):
    if in_rect(x, y, 7, 7, 9, 12.5) or in_circle(x, y, 8, 4.5, 1.3):
        return rgb("ffffff") if in_circle(x, y, 8, 8, 7) else CLEAR
    return shaded_disc(x, y, 8, 8, 7, rgb("6fa8e8"), rgb("1d4f91"))


def note_with_pencil(x, y):
    if near_segment(x, y, 14.5, 6.5, 8, 13, 1.6):
        if near_segment(x, y, 8, 13, 7, 14, 1.2) or in_circle(x, y, 7.5, 13.5, 1.2):
            return rgb("303030")
        return rgb("f0b429")
    if in_rect(x, y, 2, 1, 12, 15):
        if not in_rect(x, y, 3, 2, 11, 14):
            return rgb("7a7a7a")
        if int(y) in (4, 7, 10) and 4 <= x <= 10:
            return rgb("9fb7d0")
        return rgb("ffffff")
    return CLEAR


def dot(light, dark):
    return lambda x, y: shaded_disc(x, y, 8, 8, 5.5, rgb(light), rgb(dark))


def play(x, y):
    if in_polygon(x, y, [(4, 2), (14, 8), (4, 14)]):
        return rgb("2e9e3e") if in_polygon(x, y, [(5, 4), (12, 8), (5, 12)]) else rgb("1b6b27")
    return CLEAR


def stop(x, y):
    if in_rect(x, y, 3, 3, 13, 13):
        return rgb("d43a2f") if in_rect(x, y, 4, 4, 12, 12) else rgb("8e1f17")
    return CLEAR


def chevrons(down):
    def draw(x, y):
        yy = y if down else 16 - y
        for top in (3, 8):
            if near_segment(x, yy, 3, top, 8, top + 4, 1.1) or \
                    near_segment(x, yy, 8, top + 4, 13, top, 1.1):
                return rgb("1d4f91")
        return CLEAR
    return draw


def gear(x, y):
    angle = math.atan2(y - 8, x - 8)
    tooth = math.cos(angle * 8) > 0.3
    if in_circle(x, y, 8, 8, 2.2):
        return CLEAR
    if in_circle(x, y, 8, 8, 5) or (tooth and in_circle(x, y, 8, 8, 7)):
        return rgb("5a6b7d") if in_circle(x, y, 8, 8, 4) else rgb("34414f")
    return CLEAR


def reload_arrow(x, y):
    angle = math.degrees(math.atan2(y - 8, x - 8)) % 360
    if in_ring(x, y, 8, 8, 3.5, 6) and not (300 <= angle <= 360):
        return rgb("1f7a3a")
    if in_polygon(x, y, [(10.5, 1), (15.5, 6.5), (9, 7.5)]):
        return rgb("1f7a3a")
    return CLEAR


def floppy(x, y):
    if not in_polygon(x, y, [(1, 1), (13, 1), (15, 3), (15, 15), (1, 15)]):
        return CLEAR
    if in_rect(x, y, 4, 1, 11, 5.5):
        return rgb("d8dde3") if not in_rect(x, y, 8.5, 2, 10, 4.5) else rgb("34414f")
    if in_rect(x, y, 3.5, 8.5, 12.5, 15):
        return rgb("ffffff")
    return rgb("2d5f9a")


def folder(x, y):
    if in_polygon(x, y, [(3, 6), (16, 6), (13, 14), (0.5, 14)]):
        return rgb("f6c84c")
    if in_polygon(x, y, [(1, 3), (6, 3), (7, 4.5), (14, 4.5), (14, 6), (1, 14)]):
        return rgb("d49a1e")
    return CLEAR


def spinner(frame):
    def draw(x, y):
        for i in range(8):
            a = 2 * math.pi * i / 8 - math.pi / 2
            if in_circle(x, y, 8 + 5.5 * math.cos(a), 8 + 5.5 * math.sin(a), 1.7):
                age = (frame - i) % 8
                return mix(rgb("1d4f91"), rgb("d6e2f0"), min(1.0, age / 5))
        return CLEAR
    return draw


def logo(x, y):
    w, h = 123, 72
    r = 10
    cx, cy = min(max(x, r), w - r), min(max(y, r), h - r)
    if not in_circle(x, y, cx, cy, r):
        return CLEAR
    base = mix(rgb("2b7bc0"), rgb("0b3a6b"), y / h)
    # a ring with a tail: the initial of the program
    if in_ring(x, y, 30, 33, 13, 19) or near_segment(x, y, 38, 42, 48, 54, 3):
        return rgb("ffffff")
    # a sine wave: the instruments measure alternating signals
    wave_y = 36 - 14 * math.sin((x - 58) / 56 * 2 * math.pi)
    if 58 <= x <= 114 and abs(y - wave_y) <= 2.2:
        return rgb("8fd3ff")
    if in_rect(x, y, 56, 60, 116, 62):
        return rgb("ffffff")
    return base


def sample(draw, px, py):
    """The pixel's colour sums weighted by alpha, and the alpha sum, over its samples."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = draw(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            for i in range(3):
                acc[i] += c[i] * c[3] / 255
            acc[3] += c[3]
    return acc


def render(draw, w, h):
    pixels = []
    for py in range(h):
        row = []
        for px in range(w):
            acc = sample(draw, px, py)
            if acc[3] / (SAMPLES * SAMPLES) < 128:
                row.append(None)
            else:
                # premultiplied sum back to a colour, rounded to 32 levels per channel
                row.append(tuple(min(255, round(acc[i] * 255 / acc[3])) // 8 * 8 for i in range(3)))
        pixels.append(row)
    return pixels


def write_xpm(path, name, pixels):
    colours = sorted({p for row in pixels for p in row if p is not None})
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-=@"
    width = 1 if len(colours) < len(chars) else 2
    codes = {}
    for i, c in enumerate(colours):
        codes[c] = chars[i % len(chars)] + (chars[i // len(chars)] if width == 2 else "")
    blank = " " * width
    lines = ["/* XPM */", "static const char* %s[] = {" % name,
             '"%d %d %d %d",' % (len(pixels[0]), len(pixels), len(colours) + 1, width),
             '"%s c None",' % blank]
    for c in colours:
        lines.append('"%s c #%02x%02x%02x",' % (codes[c], *c))
    for row in pixels:
        lines.append('"%s",' % "".join(blank if p is None else codes[p] for p in row))
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


PICTURES = {
    "main/18": version_badge,
    "main/22": note_with_pencil,
    "main/35": dot("7ee07e", "1f8a2a"),
    "main/36": dot("ff8a80", "b3261e"),
    "start/0": play,
    "start/1": stop,
    "details/0": chevrons(down=True),
    "details/1": chevrons(down=False),
    "portsetup/0": gear,
    "reload/0": reload_arrow,
    "backup/0": floppy,
    "browse/0": folder,
}
PICTURES.update({"autodetect/%d" % i: spinner(i) for i in range(8)})

# The desktop icon: one list of shapes on a 48 x 48 grid, written as SVG and drawn
# into the PNG, so that both sizes show the same picture.
ICON_SIZE = 48
ICON_TOP, ICON_BOTTOM = "2b7bc0", "0b3a6b"
ICON_WAVE = [(29 + i, 21 - 5 * math.sin(i / 14 * 2 * math.pi)) for i in range(15)]
ICON_SHAPES = [
    ("ring", (16, 21, 6, 9.5), "ffffff"),
    ("line", [(21, 27), (26.5, 33)], 2, "ffffff"),
    ("line", ICON_WAVE, 1.6, "8fd3ff"),
    ("line", [(9, 39), (41, 39)], 1.2, "ffffff"),
]


def icon_pixel(x, y):
    r = 9
    cx, cy = min(max(x, 2 + r), 46 - r), min(max(y, 2 + r), 46 - r)
    if not in_circle(x, y, cx, cy, r):
        return CLEAR
    colour = mix(rgb(ICON_TOP), rgb(ICON_BOTTOM), (y - 2) / 44)
    for shape in ICON_SHAPES:
        if shape[0] == "ring" and in_ring(x, y, *shape[1]) or shape[0] == "line" and any(
                near_segment(x, y, *a, *b, shape[2]) for a, b in zip(shape[1], shape[1][1:])):
            colour = rgb(shape[-1])
    return colour


def icon_svg():
    def points(pts):
        return " ".join("%.2f,%.2f" % p for p in pts)
    body = []
    for shape in ICON_SHAPES:
        if shape[0] == "ring":
            cx, cy, r_in, r_out = shape[1]
            body.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="#%s" '
                        'stroke-width="%g"/>' % (cx, cy, (r_in + r_out) / 2, shape[-1], r_out - r_in))
        else:
            body.append('<polyline points="%s" fill="none" stroke="#%s" stroke-width="%g" '
                        'stroke-linecap="round" stroke-linejoin="round"/>'
                        % (points(shape[1]), shape[-1], 2 * shape[2]))
    return "\n".join([
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">',
        '<defs><linearGradient id="face" x1="0" y1="2" x2="0" y2="46" '
        'gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#%s"/>'
        '<stop offset="1" stop-color="#%s"/></linearGradient></defs>' % (ICON_TOP, ICON_BOTTOM),
        '<rect x="2" y="2" width="44" height="44" rx="9" fill="url(#face)"/>',
        *body, "</svg>", ""])


def render_rgba(draw, size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = sample(draw, px, py)
            alpha = acc[3] / (SAMPLES * SAMPLES)
            row += bytes(round(acc[i] * 255 / acc[3]) if acc[3] else 0 for i in range(3))
            row.append(round(alpha))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", len(rows[0]) // 4, len(rows), 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    for key, draw in PICTURES.items():
        write_xpm(os.path.join(HERE, key + ".xpm"), key.replace("/", "_"), render(draw, 16, 16))
    write_xpm(os.path.join(HERE, "logo.xpm"), "logo", render(logo, 123, 72))
    os.makedirs(os.path.join(HERE, "icon"), exist_ok=True)
    with open(os.path.join(HERE, "icon", "quorlink.svg"), "w") as f:
        f.write(icon_svg())
    write_png(os.path.join(HERE, "icon", "quorlink-48.png"), render_rgba(icon_pixel, ICON_SIZE))
