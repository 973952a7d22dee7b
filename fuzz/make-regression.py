#!/usr/bin/env python3
"""Writes the hand-made prepared-report files of the regression corpus: each is well formed up
to the one thing it gets wrong, and carries a valid checksum, as a file crafted to harm the
program would. The loader must refuse every one with a message, but for the pages at the very
bounds of drawing work ("at-bound-*"), which it must take and draw quickly.
    fuzz/make-regression.py tests/platform/report/data/qrp-regression
"""
import hashlib
import struct
import sys
from pathlib import Path

MAGIC = b"TOVMAR-QRP\n"
A4 = (2100.0, 2970.0)


def report(pages, version=3, paper=A4, count=None):
    body = MAGIC + struct.pack(">H", version) + struct.pack(">dd", *paper)
    body += struct.pack(">I", len(pages) if count is None else count)
    for page in pages:
        length = page[0] if isinstance(page, tuple) else len(page)
        data = page[1] if isinstance(page, tuple) else page
        body += struct.pack(">I", length) + data
    return body + hashlib.sha256(body).digest()


def font(family=b"Arial", size=8.0, style=0, length=None, raw_size=None):
    size_bytes = raw_size if raw_size is not None else struct.pack("<f", size)
    return bytes([len(family) if length is None else length]) + family + size_bytes + bytes([style])


def page(fonts, records, count=None):
    out = bytes([len(fonts)]) + b"".join(fonts)
    out += struct.pack("<I", len(records) if count is None else count)
    return out + b"".join(records)


def text(font_index=0, x=1000.0, y=1000.0, s=b"Pagina 1", length=None, stretch=1.03, raw_stretch=None):
    stretch_bytes = raw_stretch if raw_stretch is not None else struct.pack("<f", stretch)
    return (bytes([1, font_index]) + struct.pack("<dd", x, y) + stretch_bytes
            + struct.pack("<H", len(s) if length is None else length) + s)


def text_v2(x=1000.0, y=1000.0, s=b"Pagina 1"):
    return bytes([1, 0]) + struct.pack("<dd", x, y) + struct.pack("<H", len(s)) + s


def line(x1=0.0, y1=0.0, x2=1000.0, y2=0.0):
    return bytes([2]) + struct.pack("<dddd", x1, y1, x2, y2)


def rect(x=0.0, y=0.0, w=100.0, h=100.0, kind=3):
    return bytes([kind]) + struct.pack("<dddd", x, y, w, h)


GOOD = page([font()], [text(), line(), rect(), rect(kind=4)])
NAN = float("nan")
INF = float("inf")

files = {
    # Format 1 held Qt pictures: refused whatever is inside, before any of it is read.
    "v1-picture.QRP": report([b"QPIC\x0b\x00" + b"\x00" * 64], version=1),
    "v1-picture-huge-viewport.QRP": report([b"QPIC\x0b\x00" + b"\x7f\xff\xff\xff" * 64], version=1),
    # Format 2 drew text at its glyphs' own advances: refused, to be prepared again.
    "v2-unstretched-text.QRP": report([page([font()], [text_v2(), line()])], version=2),
    "version-0.QRP": report([GOOD], version=0),
    "version-65535.QRP": report([GOOD], version=65535),
    "paper-nan.QRP": report([GOOD], paper=(NAN, 2970.0)),
    "paper-inf.QRP": report([GOOD], paper=(2100.0, INF)),
    "paper-huge.QRP": report([GOOD], paper=(1e300, 1e300)),
    "paper-negative.QRP": report([GOOD], paper=(-2100.0, 2970.0)),
    "no-pages.QRP": report([]),
    "page-count-huge.QRP": report([GOOD], count=0xFFFFFFFF),
    "page-length-huge.QRP": report([(0xFFFFFFF0, GOOD)]),
    "page-length-past-end.QRP": report([(len(GOOD) + 1000, GOOD)]),
    "page-empty.QRP": report([b""]),
    "fonts-255.QRP": report([page([font()] * 255, [text()])]),
    "font-family-empty.QRP": report([page([font(b"")], [text()])]),
    "font-family-control.QRP": report([page([font(b"Arial\x00\x07")], [text()])]),
    "font-family-bad-utf8.QRP": report([page([font(b"Ari\xff\xfe")], [text()])]),
    "font-family-past-end.QRP": report([page([font(b"Arial", length=200)], [])]),
    "font-size-huge.QRP": report([page([font(size=1e9)], [text()])]),
    "font-size-nan.QRP": report([page([font(raw_size=struct.pack("<f", NAN))], [text()])]),
    "font-size-zero.QRP": report([page([font(size=0.0)], [text()])]),
    "font-style-unknown.QRP": report([page([font(style=0x80)], [text()])]),
    "records-huge.QRP": report([page([font()], [text()], count=0xFFFFFFFF)]),
    "records-more-than-written.QRP": report([page([font()], [text()], count=5)]),
    "record-unknown-kind.QRP": report([page([font()], [bytes([9]) + b"\x00" * 32])]),
    "record-kind-zero.QRP": report([page([font()], [bytes([0])])]),
    "text-font-index.QRP": report([page([font()], [text(font_index=5)])]),
    "text-font-index-no-fonts.QRP": report([page([], [text()])]),
    "text-length-huge.QRP": report([page([font()], [text(s=b"x" * 10, length=65535)])]),
    "text-too-long.QRP": report([page([font()], [text(s=b"x" * 5000)])]),
    "text-bad-utf8.QRP": report([page([font()], [text(s=b"\xc3\x28\xa0\xa1")])]),
    "text-x-nan.QRP": report([page([font()], [text(x=NAN)])]),
    "text-y-inf.QRP": report([page([font()], [text(y=-INF)])]),
    "text-x-huge.QRP": report([page([font()], [text(x=1e300)])]),
    "text-stretch-nan.QRP": report([page([font()], [text(raw_stretch=struct.pack("<f", NAN))])]),
    "text-stretch-inf.QRP": report([page([font()], [text(stretch=INF)])]),
    "text-stretch-huge.QRP": report([page([font()], [text(stretch=1e30)])]),
    "text-stretch-zero.QRP": report([page([font()], [text(stretch=0.0)])]),
    "text-stretch-negative.QRP": report([page([font()], [text(stretch=-1.0)])]),
    "text-stretch-denormal.QRP": report([page([font()], [text(raw_stretch=b"\x01\x00\x00\x00")])]),
    "text-stretch-past-end.QRP": report([page([font()], [bytes([1, 0]) + struct.pack("<dd", 1.0, 1.0) + b"\x00\x00"])]),
    "line-huge.QRP": report([page([], [line(-1e12, 0.0, 1e12, 0.0)])]),
    "line-nan.QRP": report([page([], [line(NAN, NAN, NAN, NAN)])]),
    "rect-negative.QRP": report([page([], [rect(w=-100.0)])]),
    "rect-huge.QRP": report([page([], [rect(w=1e30, h=1e30)])]),
    "whitebox-inf.QRP": report([page([], [rect(h=INF, kind=4)])]),
    "page-trailing-bytes.QRP": report([GOOD + b"\x00\x00"]),
    "page-cut-in-record.QRP": report([GOOD[:-5]]),
    "second-page-bad.QRP": report([GOOD, page([font()], [text(font_index=1)])]),
    "many-records-small-file.QRP": report([page([], [line()] * 10, count=200001)]),
    # Within every bound of size and count, yet a minute of drawing: the page's drawing work is
    # bounded too. Letters at the largest size, all styles, widest stretch, page after page of them.
    "page-8mb-of-wide-letters.QRP": report([page(
        [font(size=144.0, style=7)],
        [text(x=100.0, y=3000.0 + 1400.0 * (i % 10), s=b"W" * 4096, stretch=4.0) for i in range(2000)])]),
    # One letter under two thousand accents, as many times as a page of 8 MB holds.
    "page-of-stacked-accents.QRP": report([page(
        [font(size=10.0)],
        [text(x=100.0, y=1000.0 + 200.0 * (i % 80), s=b"a" + "\u0301".encode() * 2047) for i in range(2000)])]),
    "page-of-200000-lines.QRP": report([page([], [line(0.0, 0.0, 11906.0, 16838.0)] * 200000)]),
    "page-of-200000-white-boxes.QRP": report([page([], [rect(0.0, 0.0, 11906.0, 16838.0, kind=4)] * 200000)]),
    "page-over-8mb.QRP": report([page([font()], [text(s=b"x" * 4096)] * 2100)]),
    # At the bounds of drawing work, all on the paper: taken, and drawn quickly.
    "at-bound-characters.QRP": report([page(
        [font(size=8.0, style=7)],
        [text(x=100.0, y=200.0 + 13.0 * i, s=b"W" * 80, stretch=1.0) for i in range(1250)])]),
    "at-bound-large-letters.QRP": report([page(
        [font(size=144.0, style=7), font(size=17.0, style=7)],
        [text(x=100.0, y=2880.0 + 1150.0 * i, s=b"W" * 4, stretch=1.0) for i in range(10)]
        + [text(font_index=1, x=100.0, y=400.0 + 100.0 * i, s=b"W" * 20, stretch=1.0) for i in range(12)])]),
    "at-bound-small-letters.QRP": report([page(
        [font(size=16.0, style=7)],
        [text(x=100.0, y=300.0 + 13.0 * i, s=b"W" * 80, stretch=1.0) for i in range(1250)])]),
    "at-bound-accents.QRP": report([page(
        [font(size=9.0)],
        [text(x=100.0, y=300.0 + 350.0 * i, s=(b"a" + "\u0301".encode() * 8) * 240) for i in range(46)])]),
    "at-bound-lines.QRP": report([page(
        [], [line(50.0 * (i % 200), 80.0 * (i // 50), 50.0 * (i % 200) + 1188.0, 80.0 * (i // 50) + 1188.0)
             for i in range(10000)])]),
    "at-bound-boxes.QRP": report([page(
        [], [rect(0.0, 0.0, 11906.0, 16838.0) for _ in range(49)]
            + [rect(100.0 * (i % 100), 160.0 * (i // 100), 100.0, 100.0, kind=4) for i in range(9950)])]),
}

# Cut files: a good report that ends early, and one without its checksum.
good = report([GOOD, GOOD])
files["cut-inside-page.QRP"] = good[: len(good) // 2]
files["cut-checksum.QRP"] = good[:-32]

target = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/platform/report/data/qrp-regression")
target.mkdir(parents=True, exist_ok=True)
for name, data in files.items():
    (target / name).write_bytes(data)
print(f"{len(files)} files in {target}")
