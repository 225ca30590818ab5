"""The legend of the classes: one colour per class present and the range it stands for as its label
("100 – 150" for class 0 with lower limit 100 and width 50), nodata transparent; beyond
MAX_CLASSES classes a colour ramp over them instead."""

import math

from qgis.core import (Qgis, QgsColorRampShader, QgsGradientColorRamp, QgsGradientStop,
                       QgsPalettedRasterRenderer, QgsProcessingLayerPostProcessorInterface,
                       QgsRasterShader, QgsSingleBandPseudoColorRenderer)
from qgis.PyQt.QtGui import QColor
from qgis.PyQt.QtXml import QDomDocument

MAX_CLASSES = 256

# Blue (low classes) through pale yellow to dark red (high ones), as the README's picture.
RAMP_COLOURS = [(49, 54, 149), (69, 117, 180), (116, 173, 209), (171, 217, 233), (254, 224, 144),
                (253, 174, 97), (244, 109, 67), (215, 48, 39), (165, 0, 38)]


def ramp():
    first, last = QColor(*RAMP_COLOURS[0]), QColor(*RAMP_COLOURS[-1])
    steps = len(RAMP_COLOURS) - 1
    stops = [QgsGradientStop(i / steps, QColor(*RAMP_COLOURS[i])) for i in range(1, steps)]
    return QgsGradientColorRamp(first, last, False, stops)


def number_text(value):
    """A limit as a person writes it: 100, 0.3 (not 0.30000000000000004), -12.5, 1e+20."""
    if value == 0:
        return "0"
    return "%.15g" % value


def class_label(lower, width, value):
    """The range of class `value`: [lower + value * width, lower + (value + 1) * width)."""
    ends = sorted((lower + value * width, lower + (value + 1) * width))
    return f"{number_text(ends[0])} \u2013 {number_text(ends[1])}"


def class_values(minimum, maximum):
    """The whole class values from the statistics' min to max; None when they are no finite range."""
    if minimum is None or maximum is None or not (math.isfinite(minimum) and math.isfinite(maximum)):
        return None
    return list(range(int(math.floor(minimum)), int(math.floor(maximum)) + 1))


def class_colours(count):
    colours = ramp()
    return [colours.color(i / (count - 1) if count > 1 else 0.0) for i in range(count)]


def renderer(lower, width, minimum, maximum):
    """The renderer of the classes (band 1), and a line saying what it shows. It needs no layer, so
    the output is never opened for it (opening it would have GDAL compute and store statistics)."""
    values = class_values(minimum, maximum)
    if values is None:
        return None, "no classes to show: the output has no cells with data"
    if len(values) <= MAX_CLASSES:
        classes = [QgsPalettedRasterRenderer.Class(value, colour, class_label(lower, width, value))
                   for value, colour in zip(values, class_colours(len(values)))]
        return (QgsPalettedRasterRenderer(None, 1, classes),
                f"legend: {len(values)} classes, one colour each")
    shader_function = QgsColorRampShader(values[0], values[-1], ramp(), QgsColorRampShader.Interpolated)
    shader_function.classifyColorRamp(len(RAMP_COLOURS), 1)
    shader = QgsRasterShader()
    shader.setRasterShaderFunction(shader_function)
    pseudo = QgsSingleBandPseudoColorRenderer(None, 1, shader)
    pseudo.setClassificationMin(values[0])
    pseudo.setClassificationMax(values[-1])
    return (pseudo, f"legend: {len(values)} classes, more than {MAX_CLASSES}: shown as a colour ramp "
                    f"from class {values[0]} ({class_label(lower, width, values[0])}) to class "
                    f"{values[-1]} ({class_label(lower, width, values[-1])})")


def write_style(lower, width, minimum, maximum, qml):
    """Saves the style of the classes as the QGIS style file `qml` (its renderer in the layer's
    pipe, as QGIS writes one); returns what it shows, and whether a file was written."""
    chosen, told = renderer(lower, width, minimum, maximum)
    if chosen is None:
        return told, False
    document = QDomDocument()
    root = document.createElement("qgis")
    root.setAttribute("version", Qgis.version())
    root.setAttribute("styleCategories", "Symbology")
    document.appendChild(root)
    pipe = document.createElement("pipe")
    root.appendChild(pipe)
    chosen.writeXml(document, pipe)
    with open(qml, "w", encoding="utf-8") as file:
        file.write("<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n")
        file.write(document.toString(2))
    return told, True


class StyleOnLoad(QgsProcessingLayerPostProcessorInterface):
    """Applies the saved style to the output layer once QGIS has loaded it."""

    # Processing does not own its post-processors: they live here until QGIS has called them.
    alive = []

    def __init__(self, qml):
        super().__init__()
        self.qml = qml

    @classmethod
    def create(cls, qml):
        processor = cls(qml)
        cls.alive.append(processor)
        return processor

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        message, loaded = layer.loadNamedStyle(self.qml)
        if not loaded and feedback is not None:
            feedback.reportError(f"could not apply the style {self.qml}: {message}")
        layer.triggerRepaint()
        if self in StyleOnLoad.alive:
            StyleOnLoad.alive.remove(self)
