#!/usr/bin/env python3
"""Makes the media fixtures under tests/fixtures/media/ and copies the document into the standard
bundle:

  clip.ogv   1 s of the test pattern (colour bars, gradient, moving counter), 160x120 at 25 frames/s,
             video only, Theora in Ogg (ffmpeg with libtheora), bit-exact so a re-run gives the same
             bytes. About 20 KB.
  guide.pdf  3 A4 pages (595 x 842 pt), each filled with its own colour and carrying its page number
             in big white type (the standard Helvetica-Bold, not embedded). The art box of every page
             equals its media box. Written by the small PDF writer below, with the standard library.

Usage: tools/make_media_fixtures.py   (from anywhere; installs ffmpeg when it is missing)
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "media")
BUNDLE = os.path.join(ROOT, "bundles", "standard")

PAGE_WIDTH = 595
PAGE_HEIGHT = 842
# (r, g, b) in 0..1, one per page: red, green, blue.
PAGE_COLOURS = [(0.80, 0.15, 0.15), (0.15, 0.60, 0.20), (0.15, 0.25, 0.80)]


def ensure_ffmpeg():
    if shutil.which("ffmpeg"):
        return
    command = ["apt-get", "install", "-y", "ffmpeg"]
    if os.geteuid() != 0:
        command.insert(0, "sudo")
    subprocess.run(command, check=True)


def make_clip(path):
    ensure_ffmpeg()
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
         "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
         "-an", "-c:v", "libtheora", "-q:v", "7", "-pix_fmt", "yuv420p", "-f", "ogg", path],
        check=True)


def page_content(number, colour):
    r, g, b = colour
    size = 400
    # Helvetica-Bold digits are 0.556 em wide: centre the number on the page.
    text_width = 0.556 * size * len(str(number))
    x = (PAGE_WIDTH - text_width) / 2
    y = (PAGE_HEIGHT - 0.72 * size) / 2
    return (
        f"{r:.2f} {g:.2f} {b:.2f} rg\n"
        f"0 0 {PAGE_WIDTH} {PAGE_HEIGHT} re f\n"
        f"1 1 1 rg\n"
        f"BT /F1 {size} Tf {x:.1f} {y:.1f} Td ({number}) Tj ET\n"
    ).encode("ascii")


def make_pdf(path):
    pages = len(PAGE_COLOURS)
    # Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per page.
    objects = {}
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    kids = " ".join(f"{4 + 2 * i} 0 R" for i in range(pages))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>".encode("ascii")
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
    box = f"[0 0 {PAGE_WIDTH} {PAGE_HEIGHT}]"
    for i, colour in enumerate(PAGE_COLOURS):
        page, content = 4 + 2 * i, 5 + 2 * i
        objects[page] = (
            f"<< /Type /Page /Parent 2 0 R /MediaBox {box} /ArtBox {box} "
            f"/Resources << /Font << /F1 3 0 R >> >> /Contents {content} 0 R >>").encode("ascii")
        stream = page_content(i + 1, colour)
        objects[content] = (f"<< /Length {len(stream)} >>\nstream\n".encode("ascii") + stream
                            + b"endstream")

    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(data)
        data += f"{number} 0 obj\n".encode("ascii") + objects[number] + b"\nendobj\n"
    xref = len(data)
    count = len(objects) + 1
    data += f"xref\n0 {count}\n".encode("ascii")
    data += b"0000000000 65535 f \n"
    for number in range(1, count):
        data += f"{offsets[number]:010d} 00000 n \n".encode("ascii")
    data += f"trailer\n<< /Size {count} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode("ascii")
    with open(path, "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    clip = os.path.join(OUT, "clip.ogv")
    guide = os.path.join(OUT, "guide.pdf")
    make_clip(clip)
    make_pdf(guide)
    shutil.copyfile(guide, os.path.join(BUNDLE, "guide.pdf"))
    for path in (clip, guide):
        print(f"{os.path.getsize(path):8d} {os.path.relpath(path, ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
