"""Colours as the page drew them: a PNG from WebDriver read into pixels, and
the contrast ratio of two colours as the accessibility guidelines measure it."""

import re
import struct
import zlib


class Image:
    def __init__(self, png):
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG")
        pos, chunks, data = 8, {}, b""
        while pos < len(png):
            length, kind = struct.unpack(">I4s", png[pos:pos + 8])
            body = png[pos + 8:pos + 8 + length]
            if kind == b"IDAT":
                data += body
            else:
                chunks.setdefault(kind, body)
            pos += 12 + length
        self.width, self.height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
        if depth != 8 or colour not in (2, 6) or interlace:
            raise ValueError(f"unread PNG kind: depth {depth}, colour {colour}, interlace {interlace}")
        self.channels = 4 if colour == 6 else 3
        self.rows = self._unfilter(zlib.decompress(data))

    def _unfilter(self, raw):
        n, stride = self.channels, self.width * self.channels
        rows, previous, pos = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
            pos += 1 + stride
            for i in range(stride):
                left = line[i - n] if i >= n else 0
                up = previous[i]
                corner = previous[i - n] if i >= n else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + up) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
            rows.append(line)
            previous = line
        return rows

    def pixel(self, x, y):
        x, y = min(max(int(x), 0), self.width - 1), min(max(int(y), 0), self.height - 1)
        n = self.channels
        return tuple(self.rows[y][x * n:x * n + 3])


def css_colour(text):
    """'rgb(1, 2, 3)' or 'rgba(1, 2, 3, 1)' as a tuple; only opaque colours are measured."""
    numbers = [float(v) for v in re.findall(r"[\d.]+", text)]
    if len(numbers) == 4 and numbers[3] < 1:
        raise ValueError(f"a see-through colour can't be measured alone: {text}")
    return tuple(int(v) for v in numbers[:3])


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)
