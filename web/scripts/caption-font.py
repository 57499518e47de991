#!/usr/bin/env python3
"""Draws the four caption-button glyphs (minimise, maximise, restore, close) into a tiny WOFF2 font.

The caption buttons name their glyphs by private-use code points under the family that Windows
ships; Linux has no such font, so the page carries this one under the same family. Run once at dev
time (needs fontTools and brotli); the output is committed:

    python3 web/scripts/caption-font.py web/src/styles/fonts/caption-icons.woff2
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1000
LINE = 100  # one pixel at the 10-pixel size the caption uses


def rect(pen, x0, y0, x1, y1, hole=False):
    # Outer contours run clockwise in TrueType; counters run the other way.
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    if hole:
        points.reverse()
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()


def stroke(pen, x0, y0, x1, y1, half):
    length = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / length * half, (x1 - x0) / length * half
    points = [(x0 - nx, y0 - ny), (x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny)]
    # Clockwise whatever the direction of the line.
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1]))
    if area > 0:
        points.reverse()
    pen.moveTo(tuple(round(v) for v in points[0]))
    for point in points[1:]:
        pen.lineTo(tuple(round(v) for v in point))
    pen.closePath()


def minimize(pen):
    rect(pen, 0, 450, EM, 450 + LINE)


def maximize(pen):
    rect(pen, 0, 0, EM, EM)
    rect(pen, LINE, LINE, EM - LINE, EM - LINE, hole=True)


def restore(pen):
    front = 800
    rect(pen, 0, 0, front, front)
    rect(pen, LINE, LINE, front - LINE, front - LINE, hole=True)
    rect(pen, 200, EM - LINE, EM, EM)  # the back window's top edge
    rect(pen, EM - LINE, 200, EM, EM - LINE)  # its right edge
    rect(pen, 200, front, 200 + LINE, EM - LINE)
    rect(pen, front, 200, EM - LINE, 200 + LINE)


def close(pen):
    half = LINE * 0.55
    stroke(pen, 40, 40, EM - 40, EM - 40, half)
    stroke(pen, 40, EM - 40, EM - 40, 40, half)


GLYPHS = {"minimize": (0xE921, minimize), "maximize": (0xE922, maximize),
          "restore": (0xE923, restore), "close": (0xE8BB, close)}


def build(path):
    order = [".notdef"] + list(GLYPHS)
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for name, (code, _) in GLYPHS.items()})
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for name, (_, draw) in GLYPHS.items():
        pen = TTGlyphPen(None)
        draw(pen)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (EM, 0) for name in order})
    # The line box is the em square itself, so a centred line centres the glyph.
    fb.setupHorizontalHeader(ascent=EM, descent=0)
    fb.setupNameTable({"familyName": "Segoe Fluent Icons", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=EM, sTypoDescender=0, sTypoLineGap=0, usWinAscent=EM, usWinDescent=0)
    fb.setupPost()
    fb.font.flavor = "woff2"
    fb.save(path)


if __name__ == "__main__":
    build(sys.argv[1])
