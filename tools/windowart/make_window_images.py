#!/usr/bin/env python3
"""Draws the log pane's tool-button icons (delete, save, printer at 16 and
32 pixels) as PNG files in application/resources/images/.

It reuses the shape and PNG helpers of tools/ctrllibart, so the icons are
drawn the same way as the widget library's images and come out
byte-for-byte deterministic:

    python3 tools/windowart/make_window_images.py [output-folder]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ctrllibart"))

from make_images import (Canvas, DARK_GREY, RED, WHITE, minus, polygon, polyline,  # noqa: E402
                         rect, rrect, union, write_images)

# The window's palette: the red of the main window, a dark body.
INK = DARK_GREY
ACCENT = RED


def delete_icon(size):
    """A waste bin with a lid and three slots."""
    c = Canvas(size, size)
    s = size / 16.0
    c.fill(rect(2 * s, 3 * s, 14 * s, 4.6 * s), INK)
    c.fill(rect(6 * s, 1.2 * s, 10 * s, 3.2 * s), INK)
    body = polygon([(3.4 * s, 5.4 * s), (12.6 * s, 5.4 * s), (11.8 * s, 15 * s), (4.2 * s, 15 * s)])
    slots = union(rect(5.6 * s, 7 * s, 6.6 * s, 13.2 * s), rect(7.5 * s, 7 * s, 8.5 * s, 13.2 * s),
                  rect(9.4 * s, 7 * s, 10.4 * s, 13.2 * s))
    c.fill(minus(body, slots), ACCENT)
    return c


def save_icon(size):
    """A floppy disk with its shutter and a white label."""
    c = Canvas(size, size)
    s = size / 16.0
    body = polygon([(1.5 * s, 1.5 * s), (12 * s, 1.5 * s), (14.5 * s, 4 * s), (14.5 * s, 14.5 * s),
                    (1.5 * s, 14.5 * s)])
    c.fill(body, ACCENT)
    c.fill(rect(4.5 * s, 1.5 * s, 10.5 * s, 5.5 * s), WHITE)
    c.fill(rect(8.5 * s, 2.2 * s, 10 * s, 4.8 * s), INK)
    c.fill(rect(4 * s, 8.5 * s, 12 * s, 14.5 * s), WHITE)
    c.fill(polyline([(5.5 * s, 10.5 * s), (10.5 * s, 10.5 * s)], 0.8 * s), INK)
    c.fill(polyline([(5.5 * s, 12.5 * s), (10.5 * s, 12.5 * s)], 0.8 * s), INK)
    return c


def printer_icon(size):
    """A printer: paper in the feed, the body, and a printed sheet."""
    c = Canvas(size, size)
    s = size / 16.0
    c.fill(rect(4 * s, 1.5 * s, 12 * s, 6 * s), WHITE)
    c.fill(minus(rect(3.5 * s, 1 * s, 12.5 * s, 6 * s), rect(4.5 * s, 2 * s, 11.5 * s, 6 * s)), INK)
    c.fill(rrect(1 * s, 5.5 * s, 15 * s, 12 * s, 1.5 * s), INK)
    c.fill(rect(11.5 * s, 7 * s, 13 * s, 8.2 * s), ACCENT)
    c.fill(rect(4 * s, 9.5 * s, 12 * s, 15 * s), WHITE)
    c.fill(minus(rect(3.5 * s, 9 * s, 12.5 * s, 15.5 * s), rect(4.5 * s, 10 * s, 11.5 * s, 14.5 * s)),
           INK)
    c.fill(polyline([(5.5 * s, 11.6 * s), (10.5 * s, 11.6 * s)], 0.8 * s), ACCENT)
    c.fill(polyline([(5.5 * s, 13.2 * s), (10.5 * s, 13.2 * s)], 0.8 * s), ACCENT)
    return c


def images():
    result = {}
    for size in (16, 32):
        result["Delete_%d.png" % size] = delete_icon(size)
        result["Save_%d.png" % size] = save_icon(size)
        result["Printer_%d.png" % size] = printer_icon(size)
    return result


def main():
    write_images(images(), os.path.join("application", "resources", "images"))


if __name__ == "__main__":
    main()
