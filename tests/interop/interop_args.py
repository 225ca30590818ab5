"""The command line the interop tests share: the programs under test and the bundled grids."""

import argparse
import os


def parse_interop_args():
    """The paths of gridbin, gridbin-vrt and the examples folder, made absolute (the tests change
    folders), and the arguments left for unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--gridbin", required=True)
    parser.add_argument("--gridbin-vrt", required=True)
    parser.add_argument("--examples", required=True)
    args, rest = parser.parse_known_args()
    args.gridbin = os.path.abspath(args.gridbin)
    args.gridbin_vrt = os.path.abspath(args.gridbin_vrt)
    args.examples = os.path.abspath(args.examples)
    return args, rest
