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


def exit_unless_gdal_built_in(gridbin):
    """Ends the table as skipped (77) when the gridbin under test is built without GDAL."""
    import subprocess
    import sys
    version = subprocess.run([gridbin, "--version"], capture_output=True, check=True).stdout
    if b"GDAL support: GDAL" not in version:
        print("SKIPPED: this gridbin is built without GDAL support")
        sys.exit(77)
