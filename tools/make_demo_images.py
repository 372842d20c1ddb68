#!/usr/bin/env python3
"""Draws the images of a demo bundle (launch images, gfx and icons) with the standard library only.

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


if __name__ == "__main__":
    main()
