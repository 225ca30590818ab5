#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz target (layout in run_fuzz.cpp) into the folder given.

Each seed is a selector byte, the answers' length and text, then a grid: the test fixtures
in all three encodings, a few loose and odd text headers, and the head of the bundled
elevation model.
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)

header = [3, 2, 100.5, -20.25, 0.5, -9999, 11, 12, 13, 14, 15, 16]
cells = [25, 10, -9999, -5, 9.5, -10.5]


def binary(fmt, values):
    return b"".join(struct.pack("<" + fmt, v) for v in values)


with open(os.path.join(here, "..", "examples", "elev_lux.asc"), "rb") as f:
    elev_lines = f.read().split(b"\n")
elev_lines[1] = b"nrows        4"

grids = {
    "text": b"ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\nNODATA_value -9999\n"
            b"25 10 -9999\n-5 9.5 -10.5\n",
    "single": binary("f", header + cells),
    "double": binary("d", header + cells),
    "loose": b"ncols 3 NROWS 2\r\nxll 100.5\nyll -20.25\ncs 0.5\nnd -9999\n 25\n10 -9999 -5\t9.5\n-10.5 tail\n",
    "odd_numbers": b"ncols 2.5\nnrows 2\nx 0x1p3\ny 1e300\nc nan\nn -inf\n1e-320 +Infinity\n-0 0x.8p-1\n",
    "no_columns": b"ncols -0.5\nnrows 3\nx 0\ny 0\nc 1\nn -9999\n",
    "huge_ncols": b"ncols 2000000000\nnrows 1\nx 0\ny 0\nc 1\nn -9999\n1 2\n",
    "nodata_nan": b"ncols 2\nnrows 1\nx 0\ny 0\nc 1\nn nan\nnan 15\n",
    "double_huge_row": binary("d", [2147483647, 5, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3]),
    "single_no_rows": binary("f", [4, 0, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0]),
    "elev_head": b"\n".join(elev_lines[:10]) + b"\n",
    "keywords_any_order": b"NROWS 2\nYLLCENTER -20\nXllCenter 100.75\nNCOLS 3\nDX 0.5\nDY 0.25\n"
                          b"null 10 -9999\n-5 9.5 -10.5\n",
    "no_nodata_line": b"ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n25 10 -9999\n-5 9.5 -10.5\n",
    "single_cannot_hold": b"ncols 16777217\nnrows 1\nx 0\ny 0\nc 1\nn -9999\n1 2\n",
    "narrow": b"ncols 1\nnrows 300\nx 0\ny 0\nc 1\nn -9999\n" + b"15\n" * 299,
    "glued_numbers": b"ncols 3\nnrows 1\nx 0\ny 0\nc 1\nn -9999\n1-000000000000 5 7\n",
}
answers = {"plain": b"0\n10\n", "zero_width": b"0\n0\n", "negative": b"5 -10", "hex_inf": b"0x10\ninf\n"}
selectors = [0, 1, 2, 3, 4 | 3, 8 | 2, 12 | 1, 16 | 4, 16 | 12 | 2]

for grid_name, grid in grids.items():
    for index, selector in enumerate(selectors):
        answer_name = list(answers)[index % len(answers)]
        answer = answers[answer_name]
        seed = bytes([selector, len(answer)]) + answer + grid
        with open(os.path.join(out_dir, f"{grid_name}_{selector}_{answer_name}"), "wb") as f:
            f.write(seed)

# Answers that are a number followed by more, refused whole and blamed on their question.
refused = {"decimal_comma": b"100,5\n50\n", "width_unit": b"0 50m", "percent": b"0\n10%\n", "trailing_word": b"0\n2abc"}
for answer_name, answer in refused.items():
    seed = bytes([0, len(answer)]) + answer + grids["text"]
    with open(os.path.join(out_dir, f"text_0_{answer_name}"), "wb") as f:
        f.write(seed)
