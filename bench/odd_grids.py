#!/usr/bin/python3
"""Writes small grids full of unusual numbers into a folder, for comparing the outputs of two
gridbin builds byte for byte (bench/outputs.sh): every number form the text reader takes
(signs, hexadecimal, infinities, NaN, values beyond the double range, denormals) in mixed
whitespace, random 64-bit and 32-bit patterns in the binary encodings, and rows that stop
at a text that is not a number."""
import random
import struct
import sys

folder = sys.argv[1]
rng = random.Random(4)

FORMS = ["inf", "-inf", "+inf", "Infinity", "-INFINITY", "nan", "-nan", "NaN(123)", "nan()",
         "+5", "-0", "0", "+0.0", "1e400", "-1e400", "1e-400", "-2e-330", "4.9e-324",
         "2.2250738585072011e-308", "0x1p-1074", "0X1.8P+3", "-0x.8p1", "0x10", "999999.5",
         "1000000", "999999", "-999999.9", "1e6", "1e15", "9007199254740993", "1e22", "1e23",
         "0.1", "0.3", ".5", "5.", "-.5e-3", "123456789012345678901234567890", "00012.50",
         "1E5", "3.0e+2", "-9999", "-9999.0", "-9998.9999999999"]
BLANKS = [" ", "\t", "\r\n", "\n", "  ", "\v", "\f", " \n "]


def random_double():
    return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]


def cell_text():
    kind = rng.randrange(6)
    if kind == 0:
        return rng.choice(FORMS)
    if kind == 1:
        return repr(random_double())
    if kind == 2:
        return "%.17g" % rng.uniform(-1e7, 1e7)
    if kind == 3:
        return random_double().hex()
    if kind == 4:
        return str(rng.randrange(-3000000, 3000000))
    return "%.2f" % rng.uniform(-2000, 2000)


def write_text(name, header, rows):
    with open(f"{folder}/{name}", "w", newline="") as f:
        f.write(header)
        for row in rows:
            f.write("".join(cell + rng.choice(BLANKS) for cell in row))


def text_header(ncols, nrows, nodata="-9999"):
    return (f"ncols {ncols}\nnrows {nrows}\nxllcorner 0.1\nyllcorner -1e-5\n"
            f"cellsize 0.008333333333\nNODATA_value {nodata}\n")


def write_binary(name, width, ncols, nrows):
    pack = "<d" if width == 8 else "<f"
    header = [ncols, nrows, 3456789.5, -0.3, 1 / 3, -9999, 1, 2, 3, 4, 5, 6]
    with open(f"{folder}/{name}", "wb") as f:
        for slot in header:
            f.write(struct.pack(pack, slot))
        for _ in range(ncols * nrows):
            if rng.randrange(10) == 0:
                f.write(struct.pack(pack, -9999))
            else:
                f.write(struct.pack("<Q" if width == 8 else "<I", rng.getrandbits(8 * width)))


ncols, nrows = 37, 120
rows = [[cell_text() for _ in range(ncols)] for _ in range(nrows)]
write_text("odd.asc", text_header(ncols, nrows), rows)
write_text("odd_nan_nodata.asc", text_header(ncols, nrows, "nan"), rows)
write_text("odd_fraction_cols.asc", text_header("5.7", 30), [[cell_text() for _ in range(5)] for _ in range(30)])
write_binary("odd.double", 8, ncols, nrows)
write_binary("odd.single", 4, ncols, nrows)
# Rows that stop early: each text after "12 " is not read as a whole number by the reader,
# or is read in part, so the row and the count in the message show where reading stopped.
for i, bad in enumerate(["abc", "+-5", "--5", "0x", "1e", "1e+", ".e5", "infx", "nanq", "1.5.5",
                         "-", "+", ".", "0xg", "nan(", "12,5", "1e400x", ""]):
    write_text(f"stop{i:02d}.asc", text_header(4, 3), [["1", "2", "3", "4"], ["12", bad, "7", "8"]])
