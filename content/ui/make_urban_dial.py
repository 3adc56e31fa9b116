#!/usr/bin/env python3
"""The urban torque dial's sprites, drawn from code (white shapes with soft edges, tinted
by the HUD): the zone ring, the dial face, the needle and the boost button's disc.
Run from the repository root: python3 content/ui/make_urban_dial.py"""
import math, struct, zlib, os

OUT = "assets/Resources/UI/Urban"

def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            rows += bytes((r, g, b, a))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)

def smooth(edge, d):  # 1 inside (d < 0), 0 outside, over about one pixel
    return max(0.0, min(1.0, 0.5 - d / edge))

S = 256
c = S / 2

def ring(x, y):  # the zones: a band from 70% to 100% of the radius
    r = math.hypot(x - c, y - c)
    a = smooth(1.2, r - (c - 2)) * smooth(1.2, (c * 0.70) - r)
    return 255, 255, 255, int(255 * a)

def face(x, y):  # the dial's disc, lighter towards the top, with a thin rim
    r = math.hypot(x - c, y - c)
    a = smooth(1.2, r - (c - 2))
    shade = 1.0 - 0.18 * (y / S)
    rim = 1.0 if r > c - 8 else shade
    v = int(255 * rim)
    return v, v, v, int(255 * a)

def needle(x, y):  # a tapered hand pointing up from the centre, with a hub
    dx, dy = x - c, c - y
    hub = smooth(1.2, math.hypot(dx, dy) - 16)
    hand = 0.0
    if -6 <= dy <= c - 14:
        half = 7.0 * (1 - max(0.0, dy) / (c - 10)) + 1.5
        hand = smooth(1.2, abs(dx) - half)
    a = max(hub, hand)
    return 255, 255, 255, int(255 * a)

def disc(x, y):  # the boost button
    r = math.hypot(x - c, y - c)
    a = smooth(1.2, r - (c - 2))
    inner = 1.0 if r < c - 14 else 0.82
    v = int(255 * inner)
    return v, v, v, int(255 * a)

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, f in (("DialRing", ring), ("DialFace", face), ("DialNeedle", needle), ("BoostDisc", disc)):
        png(os.path.join(OUT, name + ".png"), S, S, f)
        print("wrote", os.path.join(OUT, name + ".png"))
