"""The two algorithms: "Equal-width classes" (gridbin on one raster) and "Equal-width classes of
many rasters" (gridbin-batch run)."""

import contextlib
import csv
import glob
import math
import os
import re
import shutil
import struct
import tempfile

from qgis.core import (QgsProcessing, QgsProcessingAlgorithm, QgsProcessingContext,
                       QgsProcessingException, QgsProcessingOutputFile, QgsProcessingOutputFolder,
                       QgsProcessingOutputNumber, QgsProcessingOutputRasterLayer,
                       QgsProcessingOutputString, QgsProcessingParameterDefinition,
                       QgsProcessingParameterEnum, QgsProcessingParameterFolderDestination,
                       QgsProcessingParameterMultipleLayers, QgsProcessingParameterNumber,
                       QgsProcessingParameterRasterDestination, QgsProcessingParameterRasterLayer,
                       QgsProcessingParameterString, QgsProcessingUtils, QgsProviderRegistry,
                       QgsMapLayer, QgsProperty, QgsProcessingOutputLayerDefinition)
from qgis.PyQt.QtCore import QCoreApplication

from . import legend, process, staging
from .provider import GRIDBIN_BATCH_EXECUTABLE, GRIDBIN_EXECUTABLE, GRIDBIN_VRT_EXECUTABLE, program

# gridbin's cell types for -ot; the first is its default and is not passed.
OUTPUT_TYPES = ["Float64", "Float32", "Int32", "Int16", "UInt32", "UInt16", "Byte"]
STATISTICS = ["cell_count", "min_value", "max_value", "value_sum", "mean_value", "std_dev"]
# Output formats of the batch, as gridbin-batch takes them.
BATCH_FORMATS = [("GeoTIFF (.tif)", ["-of", "GTiff"]), ("Esri ASCII text (.asc)", ["-f:t"]),
                 ("Binary, 32-bit floats (.flt)", ["-f:s"]), ("Binary, 64-bit floats (.dbl)", ["-f:d"])]
ENCODING_OPTION = {staging.TEXT: ["-f:t"], staging.SINGLE: ["-f:s"], staging.DOUBLE: ["-f:d"], staging.GEOTIFF: []}
PROGRESS_LINE = re.compile(r"gridbin-batch: (\d+) done, (\d+) failed, (\d+) running of (\d+)")


def tr(text):
    return QCoreApplication.translate("gridbin", text)


def answer_text(value):
    """A number as gridbin reads it back to the same 64-bit value."""
    return repr(float(value))


def creation_options(text):
    """GDAL's creation options as the options widget writes them (NAME=VALUE|NAME=VALUE)."""
    options = []
    for part in (text or "").split("|"):
        if part.strip():
            options += ["-co", part.strip()]
    return options


def layer_source(layer):
    """The file (or GDAL virtual path) of a raster layer that GDAL opens."""
    if layer.providerType() != "gdal":
        raise QgsProcessingException(
            tr("{} is a {} layer: gridbin reads rasters that GDAL opens from a file").format(
                layer.name(), layer.providerType()))
    parts = QgsProviderRegistry.instance().decodeUri("gdal", layer.source())
    path = parts.get("path") or layer.source()
    return (parts.get("vsiPrefix") or "") + path + (parts.get("vsiSuffix") or "")


def raster_source(value, context):
    """The file or GDAL virtual path of a raster input: a layer's source, a project layer's named
    by id or name, or a path. A file is never loaded as a layer here: QGIS would compute its
    statistics, which GDAL keeps beside it (an .aux.xml) or in it (a VRT)."""
    if isinstance(value, QgsMapLayer):
        return layer_source(value)
    text = str(value or "").strip()
    if not text:
        raise QgsProcessingException(tr("no input raster"))
    layer = QgsProcessingUtils.mapLayerFromString(text, context, False, QgsProcessingUtils.LayerHint.Raster)
    if layer is not None:
        return layer_source(layer)
    if text.startswith("/vsi"):
        return text
    if not os.path.isfile(text):
        raise QgsProcessingException(tr("{}: no such raster layer or file").format(text))
    return os.path.abspath(text)


def raster_sources(alg, parameters, name, context):
    """The inputs of a raster (or list of rasters) parameter, as raster_source takes them."""
    value = parameters.get(name)
    if isinstance(value, QgsProperty):
        value = alg.parameterAsString(parameters, name, context)
    if isinstance(value, QgsProcessingOutputLayerDefinition):
        value = value.sink.staticValue()
    values = value if isinstance(value, (list, tuple)) else [value]
    return [raster_source(item, context) for item in values]


def check_parameters(alg, parameters, context, rasters):
    """checkParameterValues of QGIS, but the raster inputs `rasters` are checked without loading
    them as layers."""
    for definition in alg.parameterDefinitions():
        name = definition.name()
        if name in rasters:
            if parameters.get(name) in (None, "", []):
                return False, tr("Incorrect parameter value for {}").format(name)
            try:
                raster_sources(alg, parameters, name, context)
            except QgsProcessingException as error:
                return False, str(error)
        elif not definition.checkValueIsAcceptable(parameters.get(name), context):
            return False, tr("Incorrect parameter value for {}").format(name)
    return True, ""


@contextlib.contextmanager
def read_only_dataset(path):
    """`path` opened read-only by GDAL, or None; GDAL's side files (.aux.xml) are off for this open
    alone, so that it writes nothing beside the input."""
    try:
        from osgeo import gdal
    except ImportError:
        yield None
        return
    saved = gdal.GetThreadLocalConfigOption("GDAL_PAM_ENABLED", None)
    gdal.SetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO")
    dataset = None
    try:
        try:
            dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
        except RuntimeError:
            dataset = None
        yield dataset
    finally:
        dataset = None
        gdal.SetThreadLocalConfigOption("GDAL_PAM_ENABLED", saved)


def binary_rows(path):
    """The rows of gridbin's binary grid `path` (its twelve-value header), or None."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as file:
            head = file.read(96)
    except OSError:
        return None
    candidates = []
    if len(head) == 96 and struct.unpack_from("<d", head, 40)[0] == -9999:
        candidates = [("<12d", 96, 8)]
    elif len(head) >= 48 and struct.unpack_from("<f", head, 20)[0] == -9999:
        candidates = [("<12f", 48, 4)]
    else:
        candidates = [("<12d", 96, 8), ("<12f", 48, 4)]
    for layout, header, width in candidates:
        if len(head) < header:
            continue
        cols, rows = struct.unpack_from(layout, head)[:2]
        whole = all(math.isfinite(count) and count > 0 and count == int(count) for count in (cols, rows))
        if whole and size == header + int(cols) * int(rows) * width:
            return int(rows)
    return None


def row_count(path):
    """The input's rows, for the progress: GDAL's, else a binary grid's header; None if unknown."""
    with read_only_dataset(path) as dataset:
        if dataset is not None:
            return dataset.RasterYSize
    return None if path.startswith("/vsi") else binary_rows(path)


def input_files(path):
    """The files GDAL reads for the input: no output may replace one of them."""
    files = [path, staging.stem(path) + ".prj"]
    if not path.startswith("/vsi"):
        with read_only_dataset(path) as dataset:
            if dataset is not None:
                files += dataset.GetFileList() or []
    return [file for file in files if not file.startswith("/vsi") and os.path.exists(file)]


def common_options(alg, parameters, context):
    """The options both algorithms hand gridbin: the answers, the nodata, the cell type and -co."""
    lower = alg.parameterAsDouble(parameters, alg.LOWER_LIMIT, context)
    width = alg.parameterAsDouble(parameters, alg.CLASS_WIDTH, context)
    options = ["--lower-limit", answer_text(lower), "--class-width", answer_text(width)]
    if parameters.get(alg.NODATA) is not None:
        options += ["--nodata", answer_text(alg.parameterAsDouble(parameters, alg.NODATA, context))]
    cell_type = alg.parameterAsEnum(parameters, alg.OUTPUT_TYPE, context)
    if cell_type:
        options += ["-ot", OUTPUT_TYPES[cell_type]]
    options += creation_options(alg.parameterAsString(parameters, alg.OPTIONS, context))
    return lower, width, options


def add_common_parameters(alg):
    alg.addParameter(QgsProcessingParameterNumber(alg.LOWER_LIMIT, tr("Lower limit"),
                                                  QgsProcessingParameterNumber.Double, 0.0))
    alg.addParameter(QgsProcessingParameterNumber(alg.CLASS_WIDTH, tr("Class width"),
                                                  QgsProcessingParameterNumber.Double, 1.0))
    cell_type = QgsProcessingParameterEnum(alg.OUTPUT_TYPE, tr("Output cell type (GeoTIFF)"), OUTPUT_TYPES,
                                           defaultValue=0)
    alg.addParameter(cell_type)
    nodata = QgsProcessingParameterNumber(alg.NODATA, tr("Output nodata value (empty: the input's)"),
                                          QgsProcessingParameterNumber.Double, None, optional=True)
    alg.addParameter(nodata)
    options = QgsProcessingParameterString(alg.OPTIONS, tr("GeoTIFF creation options"), defaultValue="",
                                           optional=True)
    options.setFlags(options.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
    # GDAL's own algorithms' widget of creation options, where the GDAL provider is at hand.
    options.setMetadata({"widget_wrapper": {
        "class": "processing.algs.gdal.ui.RasterOptionsWidget.RasterOptionsWidgetWrapper"}})
    alg.addParameter(options)


def fail(feedback, what, status, message):
    text = tr("{} ended with status {}: {}").format(what, status, message or tr("(no message)"))
    feedback.reportError(text, True)
    raise QgsProcessingException(text)


def canceled(what):
    raise QgsProcessingException(tr("Canceled: {} was stopped, and no output was written").format(what))


def style_layer(lower, width, minimum, maximum, qml, feedback):
    """Writes the style file `qml` of the classes from min to max."""
    told, _ = legend.write_style(lower, width, minimum, maximum, qml)
    feedback.pushInfo(told)


def load_styled(context, path, name, qml):
    """Has QGIS load `path` once the algorithm ends, styled from `qml`."""
    details = QgsProcessingContext.LayerDetails(name, context.project(), name,
                                                QgsProcessingUtils.LayerHint.Raster)
    if os.path.exists(qml):
        details.setPostProcessor(legend.StyleOnLoad.create(qml))
    context.addLayerToLoadOnCompletion(path, details)


class EqualWidthClasses(QgsProcessingAlgorithm):
    INPUT = "INPUT"
    LOWER_LIMIT = "LOWER_LIMIT"
    CLASS_WIDTH = "CLASS_WIDTH"
    OUTPUT_TYPE = "OUTPUT_TYPE"
    NODATA = "NODATA"
    OPTIONS = "OPTIONS"
    OUTPUT = "OUTPUT"

    def createInstance(self):  # noqa: N802
        return EqualWidthClasses()

    def name(self):
        return "equalwidthclasses"

    def displayName(self):  # noqa: N802
        return tr("Equal-width classes")

    def shortHelpString(self):  # noqa: N802
        return tr("Every cell becomes the number of its class, floor((value - lower limit) / class width); "
                  "nodata cells stay nodata. Runs gridbin. The output is a GeoTIFF (.tif), Esri ASCII "
                  "text (.asc) or a binary grid of 32-bit (.flt) or 64-bit (.dbl) floats, opened "
                  "through its VRT; it is written whole or not at all, and styled with one colour "
                  "per class and the range of each class as its label.")

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer(self.INPUT, tr("Input raster")))
        add_common_parameters(self)
        self.addParameter(QgsProcessingParameterRasterDestination(self.OUTPUT, tr("Classes")))
        self.addOutput(QgsProcessingOutputFile("STYLE", tr("Style of the classes (.qml)")))
        for name in STATISTICS:
            self.addOutput(QgsProcessingOutputNumber(name.upper(), name))

    def checkParameterValues(self, parameters, context):  # noqa: N802
        return check_parameters(self, parameters, context, [self.INPUT])

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = raster_sources(self, parameters, self.INPUT, context)[0]
        rows = row_count(source)
        lower, width, options = common_options(self, parameters, context)
        output = os.path.abspath(self.parameterAsOutputLayer(parameters, self.OUTPUT, context))
        kind = staging.kind_of(output)
        if kind is None:
            raise QgsProcessingException(
                tr("{}: the output's name must end in .tif, .asc, .flt or .dbl").format(output))
        gridbin = program(GRIDBIN_EXECUTABLE)
        vrt_program = program(GRIDBIN_VRT_EXECUTABLE) if kind in (staging.SINGLE, staging.DOUBLE) else None

        folder = staging.create(output)
        statistics_folder = tempfile.mkdtemp(prefix="gridbin-qgis-")
        try:
            staged = staging.staged(folder, output)
            statistics_file = os.path.join(statistics_folder, "statistics")
            args = [gridbin, source, staged] + ENCODING_OPTION[kind] + options + [
                "--statistics", statistics_file]
            feedback.pushCommandInfo(" ".join(args))
            dots = process.DotCounter()

            def on_stdout(chunk):
                done = dots.feed(chunk)
                if rows:
                    feedback.setProgress(min(100.0, 100.0 * done / rows))

            outcome = process.run(args, feedback, on_stdout=on_stdout)
            # gridbin's messages name the output as the user named it, not its staged name.
            outcome.stdout = outcome.stdout.replace(staged, output)
            printed = "\n".join(line.lstrip(".") for line in outcome.stdout.splitlines() if line.strip(". "))
            if printed:
                feedback.pushConsoleInfo(printed)
            if outcome.canceled:
                canceled("gridbin")
            if outcome.status != 0:
                fail(feedback, "gridbin", outcome.status, process.last_message(outcome.stdout))
            statistics = read_statistics(statistics_file)
            if vrt_program:
                vrt = process.run([vrt_program, staged], feedback)
                vrt.stdout, vrt.stderr = vrt.stdout.replace(staged, output), vrt.stderr.replace(staged, output)
                if vrt.canceled:
                    canceled("gridbin-vrt")
                if vrt.status != 0:
                    fail(feedback, "gridbin-vrt", vrt.status, process.last_message(vrt.stdout + vrt.stderr))
            style_layer(lower, width, statistics.get("min_value"),
                        statistics.get("max_value"), staging.style_path(staged), feedback)
            if feedback.isCanceled():
                canceled("gridbin")
            try:
                staging.publish(folder, output, kept=input_files(source))
            except OSError as error:
                raise QgsProcessingException(tr("could not put the output in place: {}").format(error))
        finally:
            staging.discard(folder)
            shutil.rmtree(statistics_folder, ignore_errors=True)

        results = {self.OUTPUT: staging.layer_path(output), "STYLE": staging.style_path(output)}
        results.update({name.upper(): value for name, value in statistics.items()})
        if context.willLoadLayerOnCompletion(output) and kind in (staging.SINGLE, staging.DOUBLE):
            # QGIS opens a binary grid through its VRT.
            details = context.layerToLoadOnCompletionDetails(output)
            loading = context.layersToLoadOnCompletion()
            del loading[output]
            context.setLayersToLoadOnCompletion(loading)
            load_styled(context, staging.layer_path(output), details.name, staging.style_path(output))
        elif context.willLoadLayerOnCompletion(output) and os.path.exists(staging.style_path(output)):
            context.layerToLoadOnCompletionDetails(output).setPostProcessor(
                legend.StyleOnLoad.create(staging.style_path(output)))
        return results


def read_statistics(path):
    try:
        with open(path, encoding="ascii") as file:
            values = [float(word) for word in file.read().split()]
    except (OSError, ValueError):
        return {}
    return dict(zip(STATISTICS, values))


class EqualWidthClassesOfMany(QgsProcessingAlgorithm):
    INPUTS = "INPUTS"
    LOWER_LIMIT = "LOWER_LIMIT"
    CLASS_WIDTH = "CLASS_WIDTH"
    FORMAT = "FORMAT"
    OUTPUT_TYPE = "OUTPUT_TYPE"
    NODATA = "NODATA"
    OPTIONS = "OPTIONS"
    OUTPUT_FOLDER = "OUTPUT_FOLDER"

    def createInstance(self):  # noqa: N802
        return EqualWidthClassesOfMany()

    def name(self):
        return "equalwidthclassesofmany"

    def displayName(self):  # noqa: N802
        return tr("Equal-width classes of many rasters")

    def shortHelpString(self):  # noqa: N802
        return tr("Runs gridbin on every raster of the list with gridbin-batch (every core of this "
                  "machine), into the output folder: one output per raster, a status record of "
                  "each, a report, the statistics of the whole set and a mosaic of the outputs "
                  "(a VRT), styled with one colour per class. The same command again runs only what "
                  "failed or is missing.")

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterMultipleLayers(self.INPUTS, tr("Input rasters"),
                                                               QgsProcessing.TypeRaster))
        add_common_parameters(self)
        self.addParameter(QgsProcessingParameterEnum(self.FORMAT, tr("Output format"),
                                                     [name for name, _ in BATCH_FORMATS], defaultValue=0))
        self.addParameter(QgsProcessingParameterFolderDestination(self.OUTPUT_FOLDER, tr("Output folder")))
        self.addOutput(QgsProcessingOutputFile("REPORT", tr("Report (CSV)")))
        self.addOutput(QgsProcessingOutputRasterLayer("MOSAIC", tr("Mosaic of the classes")))
        self.addOutput(QgsProcessingOutputString("STATISTICS", tr("Statistics of the set")))
        self.addOutput(QgsProcessingOutputFile("STYLE", tr("Style of the mosaic (.qml)")))
        for name in ("DONE", "FAILED", "MISSING"):
            self.addOutput(QgsProcessingOutputNumber(name, name.lower()))

    def checkParameterValues(self, parameters, context):  # noqa: N802
        return check_parameters(self, parameters, context, [self.INPUTS])

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        sources = raster_sources(self, parameters, self.INPUTS, context)
        if not sources:
            raise QgsProcessingException(tr("no input rasters"))
        lower, width, options = common_options(self, parameters, context)
        output_format = BATCH_FORMATS[self.parameterAsEnum(parameters, self.FORMAT, context)][1]
        folder = os.path.abspath(self.parameterAsString(parameters, self.OUTPUT_FOLDER, context))
        batch = program(GRIDBIN_BATCH_EXECUTABLE)
        gridbin = program(GRIDBIN_EXECUTABLE)
        os.makedirs(folder, exist_ok=True)
        before = snapshot(folder)
        lists = tempfile.mkdtemp(prefix="gridbin-qgis-")
        try:
            names = os.path.join(lists, "grids.list")
            with open(names, "wb") as file:
                file.write(b"".join(os.fsencode(source) + b"\0" for source in sources))
            args = [batch, "run", "-o", folder] + options + output_format + [
                "--gridbin", gridbin, "--list", names]
            feedback.pushCommandInfo(" ".join(args))

            def on_stderr(chunk):
                for found in PROGRESS_LINE.finditer(chunk.decode("utf-8", "replace")):
                    done, failed, _, total = (int(group) for group in found.groups())
                    feedback.setProgress(100.0 * (done + failed) / max(total, 1))

            outcome = process.run(args, feedback, on_stderr=on_stderr)
        finally:
            shutil.rmtree(lists, ignore_errors=True)
        if outcome.stdout.strip():
            feedback.pushConsoleInfo(outcome.stdout.strip())
        if outcome.canceled:
            remove_unfinished(folder, before)
            canceled("gridbin-batch")
        summary = parse_summary(outcome.stdout)
        if outcome.status != 0:
            failed_lines = [line for line in outcome.stdout.splitlines() if ": status " in line]
            message = "; ".join(failed_lines + [line for line in outcome.stdout.splitlines()
                                                if line.startswith(("not in the mosaic", "gridbin-batch:"))])
            fail(feedback, "gridbin-batch", outcome.status,
                 message or process.last_message(outcome.stdout + "\n" + outcome.stderr))
        feedback.setProgress(100)
        mosaic = summary.get("mosaic")
        results = {self.OUTPUT_FOLDER: folder, "REPORT": summary.get("report"), "MOSAIC": mosaic,
                   "STATISTICS": summary.get("statistics", ""), "DONE": summary.get("done"),
                   "FAILED": summary.get("failed"), "MISSING": summary.get("missing")}
        if mosaic and os.path.exists(mosaic):
            qml = staging.stem(mosaic) + ".qml"
            staged_qml = os.path.join(os.path.dirname(mosaic), ".gridbin-" + os.path.basename(qml) + ".partial")
            style_layer(lower, width, summary.get("min_value"), summary.get("max_value"),
                        staged_qml, feedback)
            os.replace(staged_qml, qml)
            results["STYLE"] = qml
            load_styled(context, mosaic, tr("Mosaic of the classes"), qml)
        return results


def snapshot(folder):
    """The identity of every file at the top of `folder`, to tell afterwards what a run wrote."""
    seen = {}
    for entry in os.scandir(folder):
        if entry.is_file(follow_symlinks=False):
            info = entry.stat(follow_symlinks=False)
            seen[entry.name] = (info.st_ino, info.st_mtime_ns, info.st_size)
    return seen


def done_outputs(folder):
    """The outputs whose status records say done, with their side files (VRT, .prj)."""
    kept = set()
    for record in glob.glob(os.path.join(glob.escape(folder), "status", "records", "*", "*")):
        try:
            with open(record, newline="", encoding="utf-8", errors="surrogateescape") as file:
                row = next(csv.reader(file), [])
        except OSError:
            continue
        if len(row) > 2 and row[2] == "done":
            output = os.path.abspath(row[1])
            kept.update({output, output + ".vrt", staging.stem(output) + ".prj"})
    return kept


def remove_unfinished(folder, before):
    """After a stopped batch: the outputs it wrote or changed whose grids are not done (those that
    were running) are removed, so no partial output stays that looks whole; done grids stay."""
    kept = done_outputs(folder)
    for name, identity in snapshot(folder).items():
        path = os.path.join(folder, name)
        if before.get(name) != identity and path not in kept:
            os.remove(path)


def parse_summary(text):
    summary = {}
    for line in text.splitlines():
        counts = re.match(r"(\d+) grids: (\d+) done, (\d+) failed, (\d+) missing", line)
        if counts:
            summary.update(done=int(counts[2]), failed=int(counts[3]), missing=int(counts[4]))
        elif line.startswith("statistics of "):
            summary["statistics"] = line
            for name, value in re.findall(r"(\w+) ([-+0-9.eEinfa]+)", line.split(":", 1)[1]):
                try:
                    summary[name] = float(value)
                except ValueError:
                    pass
        elif line.startswith("report: "):
            summary["report"] = line[len("report: "):]
        elif line.startswith("mosaic: "):
            summary["mosaic"] = line[len("mosaic: "):]
    return summary
