"""Outputs written whole or not at all: gridbin writes into a staging folder of the run's own
beside the output, under the output's own name (so that a VRT's relative source and the .prj
keep their names), and the files are renamed into place only once the run has succeeded."""

import os
import shutil
import tempfile

# What gridbin (and gridbin-vrt, and the style) put beside each kind of output, and what an
# older output of the same name may have left that GDAL would read with the new one:
#   GeoTIFF: the style (.qml); GDAL's .aux.xml, .ovr, .msk and world files are old ones only.
#   text:    the .prj (the input's coordinate system) and the style.
#   binary:  the .prj, the VRT that opens it (NAME.dbl.vrt) and the style (NAME.dbl.qml).
GEOTIFF = "geotiff"
TEXT = "text"
SINGLE = "single"
DOUBLE = "double"

KINDS = {".tif": GEOTIFF, ".tiff": GEOTIFF, ".gtif": GEOTIFF, ".gtiff": GEOTIFF,
         ".asc": TEXT, ".flt": SINGLE, ".dbl": DOUBLE}


def kind_of(path):
    return KINDS.get(os.path.splitext(path)[1].lower())


def stem(path):
    return os.path.splitext(path)[0]


def layer_path(path):
    """The file QGIS opens for the output `path`: a binary grid through its VRT."""
    return path + ".vrt" if kind_of(path) in (SINGLE, DOUBLE) else path


def style_path(path):
    return stem(layer_path(path)) + ".qml"


def side_files(path):
    """Every file beside the output `path` that belongs to it, written now or left by an older one."""
    kind = kind_of(path)
    files = [path + ".aux.xml", path + ".ovr", path + ".OVR", path + ".msk", path + ".MSK"]
    if kind == GEOTIFF:
        files += [stem(path) + extension for extension in (".tfw", ".TFW", ".tifw", ".TIFW", ".wld", ".WLD",
                                                          ".tab", ".TAB")]
    else:
        files.append(stem(path) + ".prj")
    if kind in (SINGLE, DOUBLE):
        files += [path + ".vrt", path + ".vrt.aux.xml"]
    files.append(style_path(path))
    return files


def create(final_path):
    """A new staging folder beside `final_path`, on its file system so that a rename moves a file."""
    folder = os.path.dirname(os.path.abspath(final_path))
    return tempfile.mkdtemp(prefix=".gridbin-", suffix=".partial", dir=folder)


def staged(staging, final_path):
    return os.path.join(staging, os.path.basename(final_path))


def publish(staging, final_path, kept=()):
    """Renames every file of `staging` into the output's folder, the side files first and the output
    last, and removes the older side files of that name the run did not write again. `kept` are
    files that must never be replaced or removed (the input's); publish refuses them beforehand."""
    folder = os.path.dirname(os.path.abspath(final_path))
    names = sorted(os.listdir(staging), key=lambda name: name == os.path.basename(final_path))
    targets = [os.path.join(folder, name) for name in names]
    stale = [name for name in side_files(os.path.abspath(final_path)) if os.path.basename(name) not in names]
    for target in targets + stale:
        if os.path.lexists(target) and any(_same(target, file) for file in kept):
            raise FileExistsError(f"{target} belongs to the input; it is not replaced")
    for name in stale:
        if os.path.lexists(name) and not os.path.isdir(name):
            os.remove(name)
    for name, target in zip(names, targets):
        os.replace(os.path.join(staging, name), target)
    os.rmdir(staging)
    return targets


def discard(staging):
    shutil.rmtree(staging, ignore_errors=True)


def _same(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False
