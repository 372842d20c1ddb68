#!/usr/bin/env python3
"""Draws the images of a demo bundle (launch images, gfx and icons, the main screen's bar and button
pictures, the player page's skin, bars, buttons and channel pictures) with the standard library only.

Usage: tools/make_demo_images.py BUNDLE_DIR [R,G,B]   (the colour of the broadcaster's brand)
"""
import math
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    """Writes an RGBA PNG; pixel(x, y) gives (r, g, b, a) in 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def launch(path, width, height, brand):
    """A vertical gradient of the brand colour with a ring and three sound waves above the centre."""
    top = mix(brand, (255, 255, 255), 0.25)
    bottom = mix(brand, (0, 0, 0), 0.6)
    cx, cy = width / 2, height * 0.32
    unit = width / 320.0
    def pixel(x, y):
        c = mix(top, bottom, y / (height - 1))
        d = math.hypot(x - cx, y - cy)
        if 38 * unit <= d <= 46 * unit:
            return (255, 255, 255, 255)
        if d < 14 * unit:
            return (255, 255, 255, 255)
        angle = math.atan2(y - cy, x - cx)
        if abs(abs(angle) - math.pi / 2) > 0.9:
            for r in (60, 74, 88):
                if abs(d - r * unit) < 3 * unit:
                    return mix(c, (255, 255, 255), 0.8) + (255,)
        return c + (255,)
    png(path, width, height, pixel)


def icon(path, size, brand, kind):
    """A round button icon: a filled disc with a play triangle, a bell or a page."""
    r = size / 2
    def pixel(x, y):
        dx, dy = x + 0.5 - r, y + 0.5 - r
        d = math.hypot(dx, dy)
        if d > r - 1:
            return (0, 0, 0, 0)
        base = brand + (255,)
        u, v = dx / r, dy / r
        white = (255, 255, 255, 255)
        if kind == "play" and -0.35 < u < 0.45 and abs(v) < (0.45 - u) * 0.75:
            return white
        if kind == "alarm" and (abs(math.hypot(u, v + 0.05) - 0.45) < 0.1 or (abs(u) < 0.08 and -0.4 < v < 0.05)):
            return white
        if kind == "page" and -0.4 < u < 0.4 and -0.5 < v < 0.5 and not (-0.3 < u < 0.3 and -0.4 < v < 0.4 and int((v + 0.5) * 10) % 3):
            return white
        return base
    png(path, size, size, pixel)


def bar(path, width, height, top, bottom, line):
    """A bar background: a vertical gradient with a one-pixel highlight along its top edge."""
    def pixel(x, y):
        if y == 0:
            return line + (255,)
        return mix(top, bottom, y / (height - 1)) + (255,)
    png(path, width, height, pixel)


def segment_distance(u, v, a, b):
    """The distance of (u, v) from the segment a-b."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - ax - t * dx, v - ay - t * dy)


def near_polyline(u, v, points, half_width):
    return any(segment_distance(u, v, points[i], points[i + 1]) < half_width for i in range(len(points) - 1))


def in_box(u, v, left, top, right, bottom):
    return left <= u <= right and top <= v <= bottom


def in_rounded_box(u, v, left, top, right, bottom, radius):
    if not in_box(u, v, left, top, right, bottom):
        return False
    cx = min(max(u, left + radius), right - radius)
    cy = min(max(v, top + radius), bottom - radius)
    return math.hypot(u - cx, v - cy) <= radius


def in_triangle(u, v, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def shape(path, width, height, colour_at, samples=3):
    """Draws an anti-aliased picture: colour_at(u, v) gives an (r, g, b, a) or None for the point, with u
    running from -1 to 1 across the width and v from -h/w to h/w down the height (square pictures: -1 to 1)."""
    aspect = height / width
    def pixel(x, y):
        total = [0.0, 0.0, 0.0, 0.0]
        for sy in range(samples):
            for sx in range(samples):
                u = ((x + (sx + 0.5) / samples) / width) * 2 - 1
                v = (((y + (sy + 0.5) / samples) / height) * 2 - 1) * aspect
                c = colour_at(u, v)
                if c is not None:
                    a = c[3] / 255.0
                    for i in range(3):
                        total[i] += c[i] * a
                    total[3] += a
        n = samples * samples
        if total[3] == 0:
            return (0, 0, 0, 0)
        return (int(total[0] / total[3]), int(total[1] / total[3]), int(total[2] / total[3]),
                int(round(255 * total[3] / n)))
    png(path, width, height, pixel)


def both_scales(folder, name, width_pt, height_pt, colour_at):
    """The picture at scale 1 (NAME.png) and at scale 2 (NAME@2x.png)."""
    shape(os.path.join(folder, name + ".png"), width_pt, height_pt, colour_at)
    shape(os.path.join(folder, name + "@2x.png"), width_pt * 2, height_pt * 2, colour_at)


# Page button icons: one inside test each, on a square of -1..1.
def glyph_radio(u, v):
    body = in_rounded_box(u, v, -0.8, -0.2, 0.8, 0.7, 0.15)
    speaker = math.hypot(u + 0.38, v - 0.25) < 0.24
    dial = in_box(u, v, 0.12, 0.05, 0.6, 0.15) or in_box(u, v, 0.12, 0.32, 0.6, 0.42)
    antenna = segment_distance(u, v, (-0.45, -0.2), (0.45, -0.8)) < 0.06
    return (body and not speaker and not dial) or antenna


def glyph_alarm(u, v):
    r = math.hypot(u, v - 0.1)
    ring = abs(r - 0.58) < 0.1
    hands = segment_distance(u, v, (0, 0.1), (0, -0.25)) < 0.07 or segment_distance(u, v, (0, 0.1), (0.25, 0.25)) < 0.07
    bells = any(math.hypot(u - sx * 0.6, v + 0.62) < 0.22 and math.hypot(u, v - 0.1) > 0.72 for sx in (-1, 1))
    legs = segment_distance(u, v, (-0.4, 0.6), (-0.6, 0.85)) < 0.07 or segment_distance(u, v, (0.4, 0.6), (0.6, 0.85)) < 0.07
    return ring or hands or bells or legs


def glyph_report(u, v):
    capsule = in_rounded_box(u, v, -0.25, -0.85, 0.25, 0.15, 0.25)
    holder = abs(math.hypot(u, v + 0.15) - 0.45) < 0.07 and v > -0.15
    stand = in_box(u, v, -0.06, 0.3, 0.06, 0.72)
    base = in_rounded_box(u, v, -0.38, 0.66, 0.38, 0.8, 0.06)
    return capsule or holder or stand or base


def glyph_news(u, v):
    frame = in_box(u, v, -0.75, -0.7, 0.75, 0.7) and not in_box(u, v, -0.65, -0.6, 0.65, 0.6)
    headline = in_box(u, v, -0.52, -0.46, 0.52, -0.26)
    lines = any(in_box(u, v, -0.52, y - 0.04, 0.52 if y < 0.3 else 0.1, y + 0.04) for y in (-0.08, 0.14, 0.36))
    return frame or headline or lines


def glyph_more(u, v):
    return any(math.hypot(u - x, v) < 0.18 for x in (-0.56, 0, 0.56))


def glyph_other(u, v):
    box = in_box(u, v, -0.72, -0.32, 0.32, 0.72) and not in_box(u, v, -0.62, -0.22, 0.22, 0.62)
    gap = in_box(u, v, -0.1, -0.4, 0.4, 0.1)
    arrow = segment_distance(u, v, (-0.15, 0.15), (0.52, -0.52)) < 0.08
    head = in_triangle(u, v, (0.78, -0.78), (0.25, -0.7), (0.7, -0.25))
    return (box and not gap) or arrow or head


def glyph_media(u, v):
    """A strip of film with a play triangle inside."""
    frame = in_box(u, v, -0.85, -0.6, 0.85, 0.6) and not in_box(u, v, -0.6, -0.45, 0.6, 0.45)
    holes = any(in_box(u, v, x - 0.07, y - 0.06, x + 0.07, y + 0.06)
                for x in (-0.72, 0.72) for y in (-0.4, -0.13, 0.13, 0.4))
    play = in_triangle(u, v, (-0.2, -0.3), (-0.2, 0.3), (0.32, 0.0))
    return (frame and not holes) or play


def glyph_debug_buffer(u, v):
    return any(in_box(u, v, -0.8 + i * 0.34, 0.7 - (i + 1) * 0.28, -0.58 + i * 0.34, 0.7) for i in range(5))


def glyph_debug_bug(u, v):
    body = ((u / 0.42) ** 2 + ((v - 0.15) / 0.6) ** 2) < 1
    head = math.hypot(u, v + 0.55) < 0.24
    seam = abs(u) < 0.04 and v > -0.3
    legs = any(segment_distance(u, v, (sx * 0.35, y), (sx * 0.8, y + dy)) < 0.05
               for sx in (-1, 1) for y, dy in ((-0.15, -0.25), (0.15, 0.0), (0.45, 0.25)))
    feelers = any(segment_distance(u, v, (sx * 0.1, -0.72), (sx * 0.35, -0.95)) < 0.05 for sx in (-1, 1))
    return (body and not seam) or head or legs or feelers


ICON_ON = (255, 255, 255, 255)
ICON_OFF = (128, 128, 132, 255)


def glyph(inside, colour):
    return lambda u, v: colour if inside(u, v) else None


def chevron(direction):
    """A "next" (1) or "previous" (-1) chevron."""
    points = [(-0.22 * direction, -0.5), (0.25 * direction, 0.0), (-0.22 * direction, 0.5)]
    return lambda u, v: near_polyline(u, v, points, 0.13)


def close_button(u, v):
    """A round X: a dark disc with a white ring and a white cross."""
    r = math.hypot(u, v)
    if r > 0.86:
        return None
    if r > 0.74:
        return (255, 255, 255, 255)
    if segment_distance(u, v, (-0.34, -0.34), (0.34, 0.34)) < 0.11 or segment_distance(u, v, (-0.34, 0.34), (0.34, -0.34)) < 0.11:
        return (255, 255, 255, 255)
    return (30, 30, 34, 235)


def back_button(u, v):
    """The back button's background: a dark pointed-left bar button, its point inside the left half."""
    inside = in_rounded_box(u, v, -0.3, -0.93, 0.95, 0.93, 0.3) or in_triangle(u, v, (-0.95, 0.0), (-0.25, -0.93), (-0.25, 0.93))
    if not inside:
        return None
    edge = not (in_rounded_box(u, v, -0.25, -0.86, 0.88, 0.86, 0.25) or in_triangle(u, v, (-0.85, 0.0), (-0.2, -0.86), (-0.2, 0.86)))
    if edge:
        return (10, 10, 12, 255)
    return mix((96, 96, 102), (36, 36, 40), (v + 1) / 2) + (255,)


def main_screen_images(bundle):
    """The main screen's bar, arrows, debug and page button icons, and the containers' buttons."""
    gfx = os.path.join(bundle, "gfx.bundle")
    icons = os.path.join(bundle, "icons.bundle")
    bar(os.path.join(gfx, "button_bg.png"), 320, 49, (58, 58, 62), (16, 16, 18), (96, 96, 100))
    bar(os.path.join(gfx, "button_bg@2x.png"), 640, 98, (58, 58, 62), (16, 16, 18), (96, 96, 100))
    bar(os.path.join(gfx, "button_bg2.png"), 320, 49, (44, 44, 50), (8, 8, 10), (78, 78, 84))
    bar(os.path.join(gfx, "button_bg2@2x.png"), 640, 98, (44, 44, 50), (8, 8, 10), (78, 78, 84))
    for name, direction in (("icon_more", 1), ("icon_moreback", -1)):
        both_scales(gfx, name, 30, 30, glyph(chevron(direction), ICON_ON))
        both_scales(gfx, name + "_off", 30, 30, glyph(chevron(direction), ICON_OFF))
    for name, inside in (("icon_debug_buffer", glyph_debug_buffer), ("icon_debug_bug", glyph_debug_bug)):
        both_scales(gfx, name, 36, 36, glyph(inside, ICON_ON))
        both_scales(gfx, name + "_off", 36, 36, glyph(inside, ICON_OFF))
    both_scales(gfx, "close", 44, 44, close_button)
    both_scales(gfx, "navigation_back", 30, 30, back_button)
    for name, inside in (("radio", glyph_radio), ("alarm", glyph_alarm), ("report", glyph_report),
                         ("news", glyph_news), ("more", glyph_more), ("other", glyph_other),
                         ("media", glyph_media)):
        both_scales(icons, name + "_on", 36, 36, glyph(inside, ICON_ON))
        both_scales(icons, name + "_off", 36, 36, glyph(inside, ICON_OFF))


# The channels' pictures: one strong, solid colour each, in channel order.
CHANNEL_COLOURS = [(220, 40, 40), (40, 170, 60), (40, 90, 220), (240, 160, 20), (150, 50, 200), (20, 190, 200)]


def skin(path, width, height):
    """The player's skin: a dark blue-grey vertical gradient with a faint glow behind the channel pictures."""
    top, bottom = (40, 46, 60), (6, 8, 12)
    cx, cy = width / 2, height * 0.46
    reach = width * 0.7
    def pixel(x, y):
        c = mix(top, bottom, y / (height - 1))
        glow = max(0.0, 1 - math.hypot(x - cx, y - cy) / reach) ** 2 * 0.18
        return mix(c, (90, 110, 150), glow) + (255,)
    png(path, width, height, pixel)


def disc_button(inside, colour):
    """A round translucent dark button with a ring and a glyph (inside(u, v)) in the given colour."""
    def colour_at(u, v):
        r = math.hypot(u, v)
        if r > 0.92:
            return None
        if inside(u, v):
            return colour
        if r > 0.82:
            return (230, 230, 235, 255)
        return (20, 20, 24, 170)
    return colour_at


def glyph_play(u, v):
    return in_triangle(u, v, (-0.3, -0.45), (-0.3, 0.45), (0.5, 0.0))


def glyph_stop(u, v):
    return in_rounded_box(u, v, -0.36, -0.36, 0.36, 0.36, 0.06)


def info_button(u, v):
    """The info button: a white ring around a white "i" on a blue disc."""
    r = math.hypot(u, v)
    if r > 0.62:
        return None
    if r > 0.5 or math.hypot(u, v + 0.26) < 0.08 or in_rounded_box(u, v, -0.07, -0.1, 0.07, 0.34, 0.03):
        return (255, 255, 255, 255)
    return (40, 110, 210, 255)


def share_glyph(u, v):
    """The share button: a tray with an arrow leaving it upwards, white."""
    tray = near_polyline(u, v, [(-0.25, -0.05), (-0.5, -0.05), (-0.5, 0.55), (0.5, 0.55), (0.5, -0.05), (0.25, -0.05)], 0.05)
    shaft = in_box(u, v, -0.05, -0.5, 0.05, 0.25)
    head = in_triangle(u, v, (0.0, -0.72), (-0.24, -0.42), (0.24, -0.42))
    return (255, 255, 255, 255) if tray or shaft or head else None


def note_glyph(u, v):
    """The store search: a white eighth note on a dark rounded tile."""
    head = ((u + 0.18) / 0.26) ** 2 + ((v - 0.42) / 0.19) ** 2 < 1
    stem = in_box(u, v, 0.02, -0.6, 0.1, 0.42)
    flag = near_polyline(u, v, [(0.06, -0.58), (0.34, -0.32), (0.3, -0.05)], 0.07)
    if head or stem or flag:
        return (255, 255, 255, 255)
    if in_rounded_box(u, v, -0.9, -0.9, 0.9, 0.9, 0.3):
        return (52, 58, 70, 255)
    return None


def share_images(bundle):
    """The share sheet's store search tile."""
    both_scales(os.path.join(bundle, "icons.bundle"), "icon_songinfo_no_i_off", 57, 57, note_glyph)


def player_images(bundle):
    """The player page's skin, bottom bar, buttons and the channels' pictures."""
    gfx = os.path.join(bundle, "gfx.bundle")
    icons = os.path.join(bundle, "icons.bundle")
    # The image readers go by content, so the skin's name may say jpg while it holds PNG data.
    skin(os.path.join(gfx, "skin_bg.jpg"), 320, 480)
    skin(os.path.join(gfx, "skin_bg@2x.jpg"), 640, 960)
    bar(os.path.join(gfx, "vola_bg.png"), 320, 50, (48, 50, 56), (12, 12, 14), (110, 112, 118))
    bar(os.path.join(gfx, "vola_bg@2x.png"), 640, 100, (48, 50, 56), (12, 12, 14), (110, 112, 118))
    both_scales(gfx, "icon_play", 48, 48, disc_button(glyph_play, (255, 255, 255, 255)))
    both_scales(gfx, "icon_stop", 48, 48, disc_button(glyph_stop, (230, 60, 50, 255)))
    both_scales(gfx, "zorpie_info_nappi", 44, 44, info_button)
    both_scales(gfx, "share_track", 44, 44, share_glyph)
    for index, colour in enumerate(CHANNEL_COLOURS):
        for suffix, size in (("", 200), ("@2x", 400)):
            png(os.path.join(icons, "channel_%d%s.png" % (index, suffix)), size, size, lambda x, y, c=colour: c + (255,))


def main():
    bundle = sys.argv[1]
    brand = tuple(int(c) for c in (sys.argv[2] if len(sys.argv) > 2 else "20,96,160").split(","))
    launch(os.path.join(bundle, "Default.png"), 320, 480, brand)
    launch(os.path.join(bundle, "Default@2x.png"), 640, 960, brand)
    launch(os.path.join(bundle, "Default-568h@2x.png"), 640, 1136, brand)
    for kind in ("play", "alarm", "page"):
        icon(os.path.join(bundle, "icons.bundle", kind + ".png"), 32, brand, kind)
        icon(os.path.join(bundle, "icons.bundle", kind + "@2x.png"), 64, brand, kind)
    icon(os.path.join(bundle, "gfx.bundle", "logo.png"), 60, brand, "play")
    icon(os.path.join(bundle, "gfx.bundle", "logo@2x.png"), 120, brand, "play")
    main_screen_images(bundle)
    player_images(bundle)
    share_images(bundle)


if __name__ == "__main__":
    main()
