#!/usr/bin/python3
"""The QGIS plugin (qgis/gridbin_provider) in a real QGIS, headless: its Processing provider and
both algorithms through processing.run and through qgis_process, their outputs against gridbin
and gridbin-batch run by hand, Cancel, failures, the legend and a rendered map.

Usage: qgis_provider_test.py --bin-dir DIR --plugins DIR --examples DIR [--expected DIR]
       [--screenshot PNG] [--write-expected] TABLE
TABLE: ProviderLoads, OutputsLikeCommandLine, ManyRasters, QgisProcessRuns, CancelLeavesNothing,
FailuresReported, LegendOfClasses, MapRendered, PluginZip, InputsKept.
Exits 77 (reported as skipped) when QGIS's Python bindings are not installed.
"""

import argparse
import configparser
import csv
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree

# Headless, in a profile and runtime folder of the test's own: never the user's.
SCRATCH = tempfile.mkdtemp(prefix="gridbin_qgis_provider_")
os.environ["QT_QPA_PLATFORM"] = "offscreen"
os.environ["XDG_RUNTIME_DIR"] = os.path.join(SCRATCH, "runtime")
os.environ["QGIS_CUSTOM_CONFIG_PATH"] = os.path.join(SCRATCH, "profile")
os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
try:
    sys.path.insert(0, "/usr/share/qgis/python/plugins")
    from qgis.core import (QgsApplication, QgsMapRendererCustomPainterJob, QgsMapSettings,
                           QgsPalettedRasterRenderer, QgsProcessingContext, QgsProcessingException,
                           QgsProcessingOutputLayerDefinition,
                           QgsProcessingFeedback, QgsProject, QgsRasterLayer, QgsLayerTree,
                           QgsLayerTreeModel, QgsLegendRenderer, QgsLegendSettings,
                           QgsRenderContext, QgsSingleBandPseudoColorRenderer)
    from qgis.PyQt.QtCore import QSize, QSizeF, Qt
    from qgis.PyQt.QtGui import QColor, QImage, QPainter
except ImportError as missing:
    print(f"SKIPPED: QGIS's Python bindings are not installed ({missing})")
    sys.exit(77)
import numpy as np
from osgeo import gdal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
from rasters import UTM, WGS84, write_raster  # noqa: E402

gdal.UseExceptions()
LOWER, WIDTH = 100.0, 50.0
EN_DASH = "\u2013"
# The legend of the example's classes (lower limit 100, width 50): the value, label and colour.
EXAMPLE_LEGEND = [(0, "100 – 150", "#313695"), (1, "150 – 200", "#4575b4"), (2, "200 – 250", "#74add1"),
                  (3, "250 – 300", "#abd9e9"), (4, "300 – 350", "#fee090"), (5, "350 – 400", "#fdae61"),
                  (6, "400 – 450", "#f46d43"), (7, "450 – 500", "#d73027"), (8, "500 – 550", "#a50026")]


class Failures(list):
    def check(self, condition, text):
        if not condition:
            self.append(text)
        return condition


class CancelOnProgress(QgsProcessingFeedback):
    """Cancels at the first progress above 0 %: the program is then mid-run."""

    def __init__(self):
        super().__init__()
        self.progresses = []
        self.progressChanged.connect(self._progress)

    def _progress(self, value):
        self.progresses.append(value)
        if value > 0:
            self.cancel()


class Recording(QgsProcessingFeedback):
    """Keeps what the algorithm reports, as QGIS's Processing log shows it."""

    def __init__(self):
        super().__init__()
        self.errors, self.infos, self.progresses = [], [], []
        self.progressChanged.connect(self.progresses.append)

    def reportError(self, error, fatalError=False):  # noqa: N802, N803
        self.errors.append(error)

    def pushInfo(self, info):  # noqa: N802
        self.infos.append(info)

    def pushConsoleInfo(self, info):  # noqa: N802
        self.infos.append(info)


def gridbin_by_hand(options, source, output, *extra):
    answers = [] if "-l" in extra else ["-l", "100", "-w", "50"]
    done = subprocess.run([os.path.join(options.bin_dir, "gridbin"), source, output, *answers, *extra],
                          capture_output=True, stdin=subprocess.DEVNULL, check=False)
    return done.returncode, done.stdout.decode()


def run_alg(name, parameters, feedback=None, context=None):
    import processing
    return processing.run(f"gridbin:{name}", parameters, feedback=feedback or Recording(), context=context)


def leftovers(folder):
    """Staging folders or partial files the provider left."""
    return [name for name in os.listdir(folder) if name.startswith(".gridbin-") or name.endswith(".partial")]


def same_rasters(failures, what, got_path, want_path):
    """Cells, nodata, coordinate system, geotransform and statistics equal, read with GDAL."""
    got, want = gdal.Open(got_path), gdal.Open(want_path)
    got_band, want_band = got.GetRasterBand(1), want.GetRasterBand(1)
    failures.check(np.array_equal(got_band.ReadAsArray(), want_band.ReadAsArray(), equal_nan=True),
                   f"{what}: cells differ from gridbin's")
    failures.check(got_band.GetNoDataValue() == want_band.GetNoDataValue(),
                   f"{what}: nodata {got_band.GetNoDataValue()}, gridbin's {want_band.GetNoDataValue()}")
    failures.check(got_band.DataType == want_band.DataType, f"{what}: cell type differs")
    failures.check(got.GetGeoTransform() == want.GetGeoTransform(), f"{what}: geotransform differs")
    got_srs, want_srs = got.GetSpatialRef(), want.GetSpatialRef()
    failures.check((got_srs is None and want_srs is None) or
                   (got_srs is not None and want_srs is not None and got_srs.IsSame(want_srs)),
                   f"{what}: coordinate system differs")
    failures.check(got_band.GetMetadata() == want_band.GetMetadata(),
                   f"{what}: band metadata (statistics) {got_band.GetMetadata()}, gridbin's {want_band.GetMetadata()}")


def example(folder):
    """A copy of the example: QGIS opening a layer may write GDAL's .aux.xml beside it."""
    path = os.path.join(folder, "elev_lux.asc")
    if not os.path.exists(path):
        shutil.copy(os.path.join(OPTIONS.examples, "elev_lux.asc"), path)
    return path


def dem(folder, name="dem.tif", srs=WGS84):
    """The example as a GeoTIFF with a coordinate system."""
    path = os.path.join(folder, name)
    source = gdal.Open(os.path.join(OPTIONS.examples, "elev_lux.asc"))
    write_raster(path, source.GetRasterBand(1).ReadAsArray().astype(np.float32), source.GetGeoTransform(),
                 -32768, gdal.GDT_Float32, srs=srs)
    return path


# ---- the tables ----

def provider_loads(failures, folder):
    from qgis.core import QgsProcessingParameterRasterDestination  # noqa: F401
    provider = QgsApplication.processingRegistry().providerById("gridbin")
    if not failures.check(provider is not None, "no provider gridbin in the registry"):
        return
    names = {alg.id(): alg.displayName() for alg in provider.algorithms()}
    failures.check(names == {"gridbin:equalwidthclasses": "Equal-width classes",
                             "gridbin:equalwidthclassesofmany": "Equal-width classes of many rasters"},
                   f"algorithms {names}")
    failures.check(provider.supportedOutputRasterLayerExtensions() == ["tif", "asc", "flt", "dbl"]
                   and provider.defaultRasterFileExtension() == "tif", "output extensions")
    alg = QgsApplication.processingRegistry().algorithmById("gridbin:equalwidthclasses")
    parameters = [p.name() for p in alg.parameterDefinitions()]
    failures.check(parameters == ["INPUT", "LOWER_LIMIT", "CLASS_WIDTH", "OUTPUT_TYPE", "NODATA", "OPTIONS",
                                  "OUTPUT"], f"parameters {parameters}")
    wrapper = alg.parameterDefinition("OPTIONS").metadata().get("widget_wrapper", {}).get("class", "")
    failures.check(wrapper.endswith("RasterOptionsWidgetWrapper"), f"creation options widget {wrapper!r}")
    many = QgsApplication.processingRegistry().algorithmById("gridbin:equalwidthclassesofmany")
    outputs = sorted(o.name() for o in many.outputDefinitions())
    failures.check(outputs == sorted(["REPORT", "MOSAIC", "STATISTICS", "STYLE", "DONE", "FAILED", "MISSING",
                                      "OUTPUT_FOLDER"]), f"batch outputs {outputs}")
    metadata = configparser.ConfigParser()
    metadata.read(os.path.join(OPTIONS.plugins, "gridbin_provider", "metadata.txt"))
    failures.check(metadata["general"]["hasProcessingProvider"] == "yes" and
                   metadata["general"]["qgisMinimumVersion"] == "3.22", "metadata.txt")
    print(f"provider gridbin: {sorted(names.values())}")


# Output name, extra parameters, gridbin's extra options by hand.
OUTPUT_CASES = [
    ("classes.tif", {}, []),
    ("classes16.tif", {"OUTPUT_TYPE": 3, "OPTIONS": "COMPRESS=DEFLATE|TILED=YES", "NODATA": -1},
     ["-ot", "Int16", "-co", "COMPRESS=DEFLATE", "-co", "TILED=YES", "--nodata", "-1"]),
    ("classes.asc", {}, ["-f:t"]),
    ("classes.flt", {}, ["-f:s"]),
    ("classes.dbl", {"NODATA": -9999}, ["-f:d", "--nodata", "-9999"]),
]


def outputs_like_command_line(failures, folder):
    source = dem(folder, srs=UTM)
    hand = os.path.join(folder, "by_hand")
    os.makedirs(hand)
    out = os.path.join(folder, "out")
    os.makedirs(out)
    for name, extra, by_hand in OUTPUT_CASES:
        feedback = Recording()
        context = QgsProcessingContext()
        context.setProject(QgsProject.instance())
        target = os.path.join(out, name)
        parameters = {"INPUT": source, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                      "OUTPUT": QgsProcessingOutputLayerDefinition(target, context.project())}
        parameters.update(extra)
        results = run_alg("equalwidthclasses", parameters, feedback, context)
        status, printed = gridbin_by_hand(OPTIONS, source, os.path.join(hand, name), *by_hand,
                                          "--statistics", os.path.join(hand, name + ".stats"))
        failures.check(status == 0, f"{name}: gridbin by hand: {status} {printed}")
        with open(os.path.join(hand, name + ".stats"), encoding="ascii") as stats:
            want = dict(zip(["CELL_COUNT", "MIN_VALUE", "MAX_VALUE", "VALUE_SUM", "MEAN_VALUE", "STD_DEV"],
                            map(float, stats.read().split())))
        failures.check({k: results[k] for k in want} == want, f"{name}: statistics {results}, gridbin's {want}")
        binary = name.endswith((".flt", ".dbl"))
        if binary or name.endswith(".asc"):
            for side in (name, os.path.splitext(name)[0] + ".prj"):
                with open(os.path.join(out, side), "rb") as a, open(os.path.join(hand, side), "rb") as b:
                    failures.check(a.read() == b.read(), f"{side}: bytes differ from gridbin's")
        if binary:
            subprocess.run([os.path.join(OPTIONS.bin_dir, "gridbin-vrt"), os.path.join(hand, name)], check=True,
                           capture_output=True)
        layer_file = target + ".vrt" if binary else target
        failures.check(results["OUTPUT"] == layer_file, f"{name}: OUTPUT {results['OUTPUT']}")
        same_rasters(failures, name, layer_file, os.path.join(hand, os.path.basename(layer_file)))
        qml = os.path.splitext(layer_file)[0] + ".qml"
        failures.check(results["STYLE"] == qml and os.path.exists(qml), f"{name}: style {results['STYLE']}")
        # The layer QGIS loads at the end is the one that opens (a binary grid's VRT), styled.
        loading = context.layersToLoadOnCompletion()
        failures.check(list(loading) == [layer_file], f"{name}: layers to load {list(loading)}")
        failures.check(any(line.startswith("legend: 9 classes") for line in feedback.infos),
                       f"{name}: log {feedback.infos}")
        failures.check(feedback.progresses and feedback.progresses[-1] == 100.0 and
                       len(set(feedback.progresses)) >= 1, f"{name}: progress {feedback.progresses}")
    failures.check(not leftovers(out), f"left in the output folder: {leftovers(out)}")
    written = sorted(os.listdir(out))
    failures.check(written == sorted(["classes.tif", "classes16.tif", "classes.asc", "classes.prj", "classes.qml",
                                      "classes16.qml", "classes.flt", "classes.flt.vrt", "classes.flt.qml",
                                      "classes.dbl", "classes.dbl.vrt", "classes.dbl.qml"]),
                   f"files written {written}")
    print(f"{len(OUTPUT_CASES)} outputs equal to gridbin's by hand")


def folder_bytes(folder):
    """Every file under `folder` (links as their targets' names) and its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as file:
                    found[relative] = file.read()
    return found


def write_input(folder, kind):
    """The example as an input of `kind`, with a .prj beside it; its files' names."""
    text = example(folder)
    prj = os.path.join(folder, "elev_lux.prj")
    with open(prj, "w", encoding="ascii") as file:
        file.write(WGS84.ExportToWkt())
    if kind == "text":
        return text
    if kind == "geotiff":
        os.remove(text)
        os.remove(prj)
        return dem(folder)
    if kind in ("single", "double"):
        # gridbin's own binary grid (its header in the file), made by gridbin from the text grid.
        path = os.path.join(folder, "grid." + ("flt" if kind == "single" else "dbl"))
        status, printed = gridbin_by_hand(OPTIONS, text, path, "-l", "0", "-w", "1", "-q",
                                          "-f:s" if kind == "single" else "-f:d")
        assert status == 0, printed
    else:
        # An Esri .flt with its .hdr (and .prj) beside, which GDAL reads.
        path = os.path.join(folder, "grid.flt")
        gdal.Translate(path, text, format="EHdr", outputType=gdal.GDT_Float32, outputSRS="EPSG:4326")
        for name in glob.glob(os.path.join(folder, "*.aux.xml")):
            os.remove(name)
    os.remove(text)
    os.remove(prj)
    return path


# Input kind, output name, the names the output folder holds afterwards.
KEPT_CASES = [
    ("text", "classes.asc", ["classes.asc", "classes.prj", "classes.qml"]),
    ("geotiff", "classes.tif", ["classes.tif", "classes.qml"]),
    ("single", "classes.flt", ["classes.flt", "classes.flt.vrt", "classes.flt.qml", "classes.prj"]),
    ("double", "classes.dbl", ["classes.dbl", "classes.dbl.vrt", "classes.dbl.qml", "classes.prj"]),
    ("esri", "classes.tif", ["classes.tif", "classes.qml"]),
]


def inputs_kept(failures, folder):
    """No run writes, removes or changes a file of its input, nor any file it was not asked to
    write: QGIS loading an input as a layer computes statistics that GDAL keeps beside the file
    (an .aux.xml). The context that held the run's layers is dropped before the input is read
    back: GDAL writes that file when it closes the dataset."""
    import gc
    for kind, output, want in KEPT_CASES:
        for name in ("equalwidthclasses", "equalwidthclassesofmany"):
            what = f"{name} of {kind}"
            case = os.path.join(folder, f"{name}_{kind}")
            inputs, out = os.path.join(case, "in"), os.path.join(case, "out")
            os.makedirs(inputs)
            os.makedirs(out)
            source = write_input(inputs, kind)
            files = folder_bytes(inputs)
            if name == "equalwidthclasses":
                parameters = {"INPUT": source, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                              "OUTPUT": os.path.join(out, output)}
                want_out = want
            else:
                parameters = {"INPUTS": [source], "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH, "OUTPUT_FOLDER": out}
                want_out = [os.path.splitext(os.path.basename(source))[0] + ".tif", "mosaic.vrt", "mosaic.qml",
                            "status"]
            context = QgsProcessingContext()
            try:
                run_alg(name, parameters, Recording(), context)
            except QgsProcessingException as error:
                failures.append(f"{what}: {error}")
                continue
            finally:
                del context
                gc.collect()
            after = folder_bytes(inputs)
            failures.check(after == files, f"{what}: the input's folder held {sorted(files)}, now {sorted(after)}"
                           + ("" if sorted(after) != sorted(files) else " (bytes changed)"))
            failures.check(sorted(os.listdir(out)) == sorted(want_out), f"{what}: the output folder holds "
                           f"{sorted(os.listdir(out))}, expected {sorted(want_out)}")
    print(f"{len(KEPT_CASES)} kinds of input, both algorithms: the input's files kept, only the outputs written")


def halves(folder):
    """The example cut in two tiles (as the README's batch), with a coordinate system each."""
    tiles = []
    for name, window in (("north", (0, 0, 95, 45)), ("south", (0, 45, 95, 45))):
        path = os.path.join(folder, f"{name}.tif")
        gdal.Translate(path, os.path.join(OPTIONS.examples, "elev_lux.asc"), srcWin=window, outputSRS="EPSG:4326")
        tiles.append(path)
    return tiles


def many_rasters(failures, folder):
    tiles = halves(folder)
    out = os.path.join(folder, "classes")
    context = QgsProcessingContext()
    context.setProject(QgsProject.instance())
    feedback = Recording()
    results = run_alg("equalwidthclassesofmany", {"INPUTS": tiles, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                                                  "OUTPUT_FOLDER": out}, feedback, context)
    whole = os.path.join(folder, "whole.tif")
    gridbin_by_hand(OPTIONS, dem(folder), whole, "--statistics", whole + ".stats")
    with open(whole + ".stats", encoding="ascii") as stats:
        want = stats.read().split()
    failures.check(results["STATISTICS"] == "statistics of 2 grids: " + ", ".join(
        f"{k} {v}" for k, v in zip(["cell_count", "min_value", "max_value", "value_sum", "mean_value", "std_dev"],
                                   want)), f"statistics {results['STATISTICS']}, the whole grid's {want}")
    failures.check((results["DONE"], results["FAILED"], results["MISSING"]) == (2, 0, 0), f"counts {results}")
    failures.check(results["REPORT"] == os.path.join(out, "status", "report.csv"), f"report {results['REPORT']}")
    with open(results["REPORT"], newline="") as report:
        rows = list(csv.DictReader(report))
    failures.check([(r["input"], r["state"]) for r in rows] == [(t, "done") for t in tiles], f"report {rows}")
    for tile in tiles:
        hand = os.path.join(folder, "hand_" + os.path.basename(tile))
        gridbin_by_hand(OPTIONS, tile, hand)
        same_rasters(failures, os.path.basename(tile), os.path.join(out, os.path.basename(tile)), hand)
    mosaic, whole_grid = gdal.Open(results["MOSAIC"]), gdal.Open(whole)
    failures.check(np.array_equal(mosaic.GetRasterBand(1).ReadAsArray(), whole_grid.GetRasterBand(1).ReadAsArray()),
                   "the mosaic is not the whole grid")
    del mosaic, whole_grid
    failures.check(results["STYLE"] == os.path.join(out, "mosaic.qml") and os.path.exists(results["STYLE"]),
                   f"style {results['STYLE']}")
    failures.check(list(context.layersToLoadOnCompletion()) == [results["MOSAIC"]], "the mosaic is not loaded")
    failures.check(feedback.progresses[-1] == 100.0, f"progress {feedback.progresses}")
    print(f"2 tiles: {results['STATISTICS']}")


def qgis_process(failures, folder):
    """qgis_process.bin (the packaged wrapper adds --noversioncheck, which 3.22 refuses) with the plugin
    found through QGIS_PLUGINPATH, enabled in a fresh profile, gridbin found on PATH."""
    environment = dict(os.environ, QGIS_PLUGINPATH=OPTIONS.plugins, HOME=os.path.join(folder, "home"),
                       PATH=OPTIONS.bin_dir + os.pathsep + os.environ["PATH"], PYTHONDONTWRITEBYTECODE="1")
    environment.pop("QGIS_OPTS", None)
    os.makedirs(environment["HOME"])

    def call(*args):
        done = subprocess.run(["qgis_process.bin", *args], env=environment, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, check=False, timeout=300)
        return done.returncode, done.stdout + done.stderr

    status, printed = call("plugins", "enable", "gridbin_provider")
    failures.check(status == 0, f"plugins enable: {status} {printed}")
    status, printed = call("list")
    failures.check("gridbin:equalwidthclasses" in printed and "gridbin:equalwidthclassesofmany" in printed,
                   f"qgis_process list: {printed[-2000:]}")
    source = dem(folder)
    status, printed = call("run", "gridbin:equalwidthclasses", "--", f"INPUT={source}", "LOWER_LIMIT=100",
                           "CLASS_WIDTH=50", f"OUTPUT={folder}/process.tif")
    failures.check(status == 0, f"run equalwidthclasses: {status} {printed}")
    gridbin_by_hand(OPTIONS, source, os.path.join(folder, "hand.tif"))
    if os.path.exists(f"{folder}/process.tif"):
        same_rasters(failures, "qgis_process", f"{folder}/process.tif", os.path.join(folder, "hand.tif"))
    tiles = halves(folder)
    status, printed = call("run", "gridbin:equalwidthclassesofmany", "--", f"INPUTS={tiles[0]}",
                           f"INPUTS={tiles[1]}", "LOWER_LIMIT=100", "CLASS_WIDTH=50", "FORMAT=1",
                           f"OUTPUT_FOLDER={folder}/many")
    failures.check(status == 0 and "statistics of 2 grids: cell_count 4608" in printed,
                   f"run equalwidthclassesofmany: {status} {printed}")
    failures.check(os.path.exists(f"{folder}/many/north.asc") and os.path.exists(f"{folder}/many/mosaic.vrt"),
                   f"batch outputs: {os.listdir(folder + '/many') if os.path.isdir(folder + '/many') else None}")
    # A failure is one of qgis_process too, with gridbin's words.
    status, printed = call("run", "gridbin:equalwidthclasses", "--", f"INPUT={source}", "LOWER_LIMIT=100",
                           "CLASS_WIDTH=50", "OUTPUT_TYPE=6", f"OUTPUT={folder}/byte.tif")
    _, message = gridbin_by_hand(OPTIONS, source, f"{folder}/byte.tif", "-ot", "Byte")
    message = message.strip(".\n").splitlines()[-1]
    failures.check(status != 0 and f"gridbin ended with status 7: {message}" in printed,
                   f"a failed run in qgis_process: {status} {printed}")
    failures.check(not os.path.exists(f"{folder}/byte.tif"), "a failed run left byte.tif")
    print("qgis_process: plugin enabled, both algorithms run, a failure reported")


def big_grid(folder, rows, cols):
    path = os.path.join(folder, "big.tif")
    values = (np.arange(rows * cols, dtype=np.float32) % 997).reshape(rows, cols)
    write_raster(path, values, (0, 1, 0, rows, 0, -1), -9999, gdal.GDT_Float32, srs=UTM)
    return path


def processes_naming(text):
    """The processes whose command line holds `text` (a folder of the test's)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if text.encode() in cmdline.read() and int(pid) != os.getpid():
                    found.append(pid)
        except OSError:
            pass
    return found


# The served inputs' pace: a 4000 x 3000 grid of 32-bit floats (48 MB) takes 24 s or more to be
# read whole, its header and first rows a fraction of a second.
SERVED_BYTES_PER_SECOND = 2 << 20


def cancel_leaves_nothing(failures, folder):
    """Canceled mid-run: gridbin reads its input from a server slower than any machine, so it is
    still reading when Cancel comes, whatever the machine's speed; the server's count of the bytes
    it sent shows that the input was not read whole."""
    from servers import RangeHttpServer, clean_environment
    os.environ.clear()
    os.environ.update(clean_environment())
    served = os.path.join(folder, "served")
    os.makedirs(served)
    big_grid(served, 4000, 3000)
    with RangeHttpServer(served, bytes_per_second=SERVED_BYTES_PER_SECOND) as http:
        cancel_runs(failures, folder, http)


def cancel_runs(failures, folder, http):
    size = os.path.getsize(os.path.join(http.folder, "big.tif"))
    source = http.vsicurl("big.tif")
    out = os.path.join(folder, "out")
    os.makedirs(out)
    for name in ("classes.asc", "classes.tif", "classes.dbl"):
        target = os.path.join(out, name)
        # An older output of that name stays as it was.
        with open(target, "wb") as older:
            older.write(b"older output\n")
        feedback = CancelOnProgress()
        try:
            run_alg("equalwidthclasses", {"INPUT": source, "LOWER_LIMIT": 0, "CLASS_WIDTH": 10, "OUTPUT": target},
                    feedback)
            failures.append(f"{name}: a canceled run succeeded")
        except QgsProcessingException as error:
            failures.check(str(error).startswith("Canceled: gridbin was stopped"), f"{name}: {error}")
        failures.check(feedback.progresses and max(feedback.progresses) < 100,
                       f"{name}: gridbin ended before the cancel: {feedback.progresses}")
        failures.check(http.sent("big.tif") < size, f"{name}: the input was read whole before the cancel")
        http.clear_requests()
        with open(target, "rb") as older:
            failures.check(older.read() == b"older output\n", f"{name}: the older output was changed")
        failures.check(sorted(os.listdir(out)) == [name], f"{name}: files left {sorted(os.listdir(out))}")
        os.remove(target)
        failures.check(not processes_naming(out), f"{name}: gridbin still runs: {processes_naming(out)}")
    # The batch: stopped once its first output appears (its grids are then running).
    inputs = []
    for i in range(3):
        shutil.copy(os.path.join(http.folder, "big.tif"), os.path.join(http.folder, f"tile{i}.tif"))
        inputs.append(http.vsicurl(f"tile{i}.tif"))
    many = os.path.join(folder, "many")
    os.makedirs(many)
    feedback = QgsProcessingFeedback()

    def watch():
        while not feedback.isCanceled():
            if any(name.startswith("tile") for name in os.listdir(many)):
                feedback.cancel()
            threading.Event().wait(0.01)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        run_alg("equalwidthclassesofmany", {"INPUTS": inputs, "LOWER_LIMIT": 0, "CLASS_WIDTH": 10, "FORMAT": 1,
                                            "OUTPUT_FOLDER": many}, feedback)
        failures.append("batch: a canceled run succeeded")
    except QgsProcessingException as error:
        failures.check(str(error).startswith("Canceled: gridbin-batch was stopped"), f"batch: {error}")
    watcher.join()
    left = sorted(os.listdir(many))
    # A grid done before the stop keeps its output (and its record); the others leave nothing.
    done = []
    for record in glob.glob(os.path.join(many, "status", "records", "*", "*")):
        with open(record, newline="") as file:
            row = next(csv.reader(file))
        if row[2] == "done":
            done += [os.path.basename(row[1]), os.path.splitext(os.path.basename(row[1]))[0] + ".prj"]
    failures.check(len(done) < 2 * len(inputs), "batch: every grid was done before the stop")
    unread = [i for i in range(len(inputs)) if http.sent(f"tile{i}.tif") < size]
    failures.check(unread, "batch: every input was read whole before the stop")
    failures.check(left == sorted(["status"] + done), f"batch: files left {left}, of grids done {done}")
    failures.check(not os.path.exists(os.path.join(many, "status", "report.csv")), "batch: a report was written")
    failures.check(not processes_naming(many), f"batch: still running: {processes_naming(many)}")
    print("cancel: gridbin and gridbin-batch stopped, no output left, older outputs kept")


def failures_reported(failures, folder):
    source = dem(folder)
    three = os.path.join(folder, "three.tif")
    gdal.Translate(three, source, bandList=[1, 1, 1])
    out = os.path.join(folder, "out")
    os.makedirs(out)
    # gridbin's messages name the output as given, here the one in the output folder.
    target = os.path.join(out, "classes.tif")
    cases = [("three bands", three, {}, []), ("nodata beyond Byte", source, {"OUTPUT_TYPE": 6}, ["-ot", "Byte"]),
             ("class beyond Byte", source, {"OUTPUT_TYPE": 6, "NODATA": 0, "LOWER_LIMIT": -1000, "CLASS_WIDTH": 1},
              ["-ot", "Byte", "--nodata", "0", "-l", "-1000", "-w", "1"])]
    for what, raster, extra, by_hand in cases:
        status, printed = gridbin_by_hand(OPTIONS, raster, target, *by_hand)
        message = printed.strip(".\n").splitlines()[-1]
        feedback = Recording()
        parameters = {"INPUT": raster, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH, "OUTPUT": target}
        parameters.update(extra)
        try:
            run_alg("equalwidthclasses", parameters, feedback)
            failures.append(f"{what}: the run succeeded")
        except QgsProcessingException as error:
            expected = f"gridbin ended with status {status}: {message}"
            failures.check(str(error) == expected, f"{what}: {error!s}, expected {expected}")
            failures.check(feedback.errors == [expected], f"{what}: log {feedback.errors}")
        failures.check(status != 0 and os.listdir(out) == [], f"{what}: status {status}, left {os.listdir(out)}")
    feedback = Recording()
    try:
        run_alg("equalwidthclassesofmany", {"INPUTS": [source, three], "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                                            "OUTPUT_FOLDER": os.path.join(folder, "many")}, feedback)
        failures.append("batch: the run succeeded")
    except QgsProcessingException as error:
        _, message = gridbin_by_hand(OPTIONS, three, os.path.join(folder, "hand3.tif"))
        expected = f"gridbin-batch ended with status 1: {three}: status 8: {message.strip()}"
        failures.check(str(error) == expected, f"batch: {error!s}, expected {expected}")
    print("failures: gridbin's message and status in the log, no output")


def legend_of_classes(failures, folder):
    source = example(folder)
    target = os.path.join(folder, "classes.tif")
    context = QgsProcessingContext()
    project = QgsProject()
    context.setProject(project)
    feedback = Recording()
    alg = QgsApplication.processingRegistry().createAlgorithmById("gridbin:equalwidthclasses")
    results = run_alg("equalwidthclasses", {"INPUT": source, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                                            "OUTPUT": QgsProcessingOutputLayerDefinition(target, project)},
                      feedback, context)
    # The .qml as QGIS writes it: a paletted renderer, one entry per class.
    entries = ElementTree.parse(results["STYLE"]).getroot().findall(".//rasterrenderer/colorPalette/paletteEntry")
    got = [(int(e.get("value")), e.get("label"), e.get("color")) for e in entries]
    failures.check(got == EXAMPLE_LEGEND, f"the .qml's classes {got}")
    # Loaded as the desktop loads a result: the post-processor styles the layer.
    from processing.gui.Postprocessing import handleAlgorithmResults
    handleAlgorithmResults(alg, context, feedback, showResults=False)
    layers = list(project.mapLayers().values())
    if failures.check(len(layers) == 1, f"layers loaded {layers}"):
        renderer = layers[0].renderer()
        failures.check(isinstance(renderer, QgsPalettedRasterRenderer), f"renderer {type(renderer)}")
        if isinstance(renderer, QgsPalettedRasterRenderer):
            classes = [(int(c.value), c.label, c.color.name()) for c in renderer.classes()]
            failures.check(classes == EXAMPLE_LEGEND, f"the layer's classes {classes}")
    # A fractional width, a negative one, and more classes than a palette holds.
    tenths = os.path.join(folder, "tenths.tif")
    write_raster(tenths, np.array([[0.05, 0.15, 0.25, 0.35, 0.45], [0.55, 0.65, 0.75, 0.85, 0.95]]),
                 (0, 1, 0, 2, 0, -1), -9999, gdal.GDT_Float64)
    cases = [(tenths, 0, 0.1, ["0 – 0.1", "0.1 – 0.2", "0.2 – 0.3", "0.3 – 0.4", "0.4 – 0.5", "0.5 – 0.6",
                                "0.6 – 0.7", "0.7 – 0.8", "0.8 – 0.9", "0.9 – 1"]),
             (source, 600, -50, ["500 – 550", "450 – 500", "400 – 450", "350 – 400", "300 – 350", "250 – 300",
                                 "200 – 250", "150 – 200", "100 – 150"]),
             (source, 0, 1, None)]
    for raster, lower, width, want in cases:
        out = os.path.join(folder, f"classes_{lower}_{width}.tif")
        feedback = Recording()
        results = run_alg("equalwidthclasses", {"INPUT": raster, "LOWER_LIMIT": lower, "CLASS_WIDTH": width,
                                                "OUTPUT": out}, feedback)
        layer = QgsRasterLayer(out, "classes", "gdal")
        layer.loadNamedStyle(results["STYLE"])
        renderer = layer.renderer()
        if want is None:
            failures.check(isinstance(renderer, QgsSingleBandPseudoColorRenderer),
                           f"407 classes: renderer {type(renderer)}")
            failures.check(any("407 classes, more than 256: shown as a colour ramp" in i for i in feedback.infos),
                           f"407 classes: log {feedback.infos}")
            continue
        labels = [c.label for c in renderer.classes()] if isinstance(renderer, QgsPalettedRasterRenderer) else None
        failures.check(labels == want, f"width {width}: labels {labels}")
    print(f"legend: {[label for _, label, _ in got]}")


def render(layer, size):
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setExtent(layer.extent())
    settings.setOutputSize(size)
    settings.setBackgroundColor(QColor(255, 255, 255))
    settings.setDestinationCrs(layer.crs())
    image = QImage(size, QImage.Format_ARGB32)
    image.fill(QColor(255, 255, 255))
    painter = QPainter(image)
    job = QgsMapRendererCustomPainterJob(settings, painter)
    job.start()
    job.waitForFinished()
    painter.end()
    return image


def compare_images(got, want, tolerance, share):
    """The share of pixels whose channels differ by more than `tolerance`; None for another size."""
    if got.size() != want.size():
        return None
    got = got.convertToFormat(QImage.Format_ARGB32)
    want = want.convertToFormat(QImage.Format_ARGB32)
    width, height = got.width(), got.height()
    a = np.frombuffer(got.constBits().asstring(got.sizeInBytes()), np.uint8).reshape(height, got.bytesPerLine())
    b = np.frombuffer(want.constBits().asstring(want.sizeInBytes()), np.uint8).reshape(height, want.bytesPerLine())
    differ = (np.abs(a[:, :width * 4].astype(int) - b[:, :width * 4].astype(int)) > tolerance).reshape(
        height, width, 4).any(axis=2)
    return differ.mean()


def with_legend(map_image, layer):
    """The map with its legend beside it, as the user guide shows it."""
    root = QgsLayerTree()
    root.addLayer(layer)
    model = QgsLayerTreeModel(root)
    settings = QgsLegendSettings()
    settings.setTitle("")
    legend = QgsLegendRenderer(model, settings)
    size_mm = legend.minimumSize()
    dots_per_mm = 96 / 25.4
    legend_width, legend_height = int(size_mm.width() * dots_per_mm) + 1, int(size_mm.height() * dots_per_mm) + 1
    image = QImage(map_image.width() + legend_width + 8, max(map_image.height(), legend_height),
                   QImage.Format_ARGB32)
    image.fill(QColor(255, 255, 255))
    painter = QPainter(image)
    painter.drawImage(0, 0, map_image)
    painter.translate(map_image.width() + 8, 0)
    painter.scale(dots_per_mm, dots_per_mm)
    context = QgsRenderContext.fromQPainter(painter)
    context.setScaleFactor(1)
    legend.drawLegend(context)
    painter.end()
    return image


def map_rendered(failures, folder):
    source = example(folder)
    results = run_alg("equalwidthclasses", {"INPUT": source, "LOWER_LIMIT": LOWER, "CLASS_WIDTH": WIDTH,
                                            "OUTPUT": os.path.join(folder, "classes.tif")})
    layer = QgsRasterLayer(results["OUTPUT"], "Classes of elev_lux (lower limit 100, width 50)", "gdal")
    layer.loadNamedStyle(results["STYLE"])
    image = render(layer, QSize(380, 360))
    expected_path = os.path.join(OPTIONS.expected, "classes_map.png")
    got_path = os.path.join(OPTIONS.work, "classes_map.png")
    image.save(got_path)
    screenshot = with_legend(image, layer)
    screenshot.save(os.path.join(OPTIONS.work, "qgis_classes.png"))
    if OPTIONS.write_expected:
        image.save(expected_path)
        screenshot.save(OPTIONS.screenshot)
    want = QImage(expected_path)
    differing = compare_images(image, want, 8, 0)
    failures.check(differing is not None and differing <= 0.002,
                   f"the map differs from {expected_path} in {differing} of its pixels (see {got_path})")
    # Nodata is transparent: the corners, outside the country, stay the background's white.
    corner = image.pixelColor(2, 2)
    failures.check(corner.name() == "#ffffff", f"a nodata corner is {corner.name()}")
    # The user guide's screenshot: the same map and legend; text may be drawn a pixel apart by
    # another font, so its test is loose where the map's is strict.
    shown = QImage(OPTIONS.screenshot)
    differing = compare_images(screenshot, shown, 48, 0)
    failures.check(differing is not None and differing <= 0.05,
                   f"the screenshot differs from {OPTIONS.screenshot} in {differing} of its pixels")
    print(f"map: {image.width()} x {image.height()} as expected; screenshot {OPTIONS.work}/qgis_classes.png")


def plugin_zip(failures, folder):
    """The zip QGIS's plugin manager installs: gridbin_provider/ at its root, metadata.txt in it,
    every file of the plugin and nothing else; it loads in QGIS from where it is unpacked."""
    import zipfile
    built = subprocess.run([OPTIONS.cmake, "--build", OPTIONS.build_dir, "--target", "gridbin_qgis_plugin_zip"],
                           capture_output=True, text=True, check=False)
    if not failures.check(built.returncode == 0, f"the zip target: {built.stdout} {built.stderr}"):
        return
    package = os.path.join(OPTIONS.build_dir, "gridbin_provider.zip")
    with zipfile.ZipFile(package) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        archive.extractall(os.path.join(folder, "unpacked"))
    source = sorted("gridbin_provider/" + name for name in os.listdir(os.path.join(OPTIONS.plugins, "gridbin_provider"))
                    if not name.startswith("__pycache__") and not name.endswith(".pyc"))
    failures.check(names == source, f"the zip holds {names}, the plugin {source}")
    for name in names:
        with open(os.path.join(folder, "unpacked", name), "rb") as a, open(os.path.join(OPTIONS.plugins, name), "rb") as b:
            failures.check(a.read() == b.read(), f"{name} differs in the zip")
    print(f"{package}: {len(names)} files under gridbin_provider/")


TABLES = {"PluginZip": plugin_zip, "InputsKept": inputs_kept, "ProviderLoads": provider_loads, "OutputsLikeCommandLine": outputs_like_command_line,
          "ManyRasters": many_rasters, "QgisProcessRuns": qgis_process, "CancelLeavesNothing": cancel_leaves_nothing,
          "FailuresReported": failures_reported, "LegendOfClasses": legend_of_classes, "MapRendered": map_rendered}


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--plugins", required=True, help="the folder holding gridbin_provider/")
    parser.add_argument("--examples", required=True)
    parser.add_argument("--expected", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--screenshot", required=False)
    parser.add_argument("--work", default=None, help="where the rendered images are kept")
    parser.add_argument("--write-expected", action="store_true")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("table", choices=sorted(TABLES))
    OPTIONS = parser.parse_args()
    for name in ("bin_dir", "plugins", "examples", "expected"):
        setattr(OPTIONS, name, os.path.abspath(getattr(OPTIONS, name)))
    OPTIONS.work = os.path.abspath(OPTIONS.work or SCRATCH)
    os.makedirs(OPTIONS.work, exist_ok=True)

    application = QgsApplication([], False)
    application.initQgis()
    from processing.core.Processing import Processing
    Processing.initialize()
    # The plugin is imported from the checkout, which the tests never write into.
    sys.dont_write_bytecode = True
    sys.path.insert(0, OPTIONS.plugins)
    import gridbin_provider
    plugin = gridbin_provider.classFactory(None)
    plugin.initProcessing()
    from processing.core.ProcessingConfig import ProcessingConfig
    # Through the provider's setting (qgis_process finds it on PATH instead).
    ProcessingConfig.setSettingValue("GRIDBIN_EXECUTABLE", os.path.join(OPTIONS.bin_dir, "gridbin"))

    failures = Failures()
    folder = os.path.join(SCRATCH, "work")
    os.makedirs(folder)
    try:
        TABLES[OPTIONS.table](failures, folder)
    except Exception as error:  # the table's verdict: an exception is a failure with its text
        import traceback
        traceback.print_exc()
        failures.append(f"{type(error).__name__}: {error}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{OPTIONS.table}: {'failed' if failures else 'passed'}")
    shutil.rmtree(SCRATCH, ignore_errors=True)
    return 1 if failures else 0


OPTIONS = None

if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    # QGIS's own teardown can crash at exit in a headless process; the verdict is already out.
    os._exit(status)
