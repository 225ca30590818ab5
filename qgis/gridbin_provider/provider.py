"""The Processing provider "gridbin": its settings (where the programs are) and its algorithms."""

import os
import shutil

from qgis.core import QgsProcessingException, QgsProcessingProvider
from qgis.PyQt.QtCore import QCoreApplication

from processing.core.ProcessingConfig import ProcessingConfig, Setting

GRIDBIN_EXECUTABLE = "GRIDBIN_EXECUTABLE"
GRIDBIN_BATCH_EXECUTABLE = "GRIDBIN_BATCH_EXECUTABLE"
GRIDBIN_VRT_EXECUTABLE = "GRIDBIN_VRT_EXECUTABLE"

# The program each setting names, and its name on PATH or beside gridbin when the setting is empty.
PROGRAMS = {
    GRIDBIN_EXECUTABLE: "gridbin",
    GRIDBIN_BATCH_EXECUTABLE: "gridbin-batch",
    GRIDBIN_VRT_EXECUTABLE: "gridbin-vrt",
}


def tr(text):
    return QCoreApplication.translate("GridbinProvider", text)


def program(setting):
    """The path of the program `setting` names: the setting, else beside gridbin's setting, else PATH."""
    name = PROGRAMS[setting]
    chosen = (ProcessingConfig.getSetting(setting) or "").strip()
    if chosen:
        if not os.path.isfile(chosen):
            raise QgsProcessingException(
                tr("{} is set to {} in the gridbin provider's settings, and there is no such file")
                .format(name, chosen))
        return chosen
    if setting != GRIDBIN_EXECUTABLE:
        gridbin = (ProcessingConfig.getSetting(GRIDBIN_EXECUTABLE) or "").strip()
        if gridbin:
            beside = shutil.which(name, path=os.path.dirname(os.path.abspath(gridbin)))
            if beside:
                return beside
    found = shutil.which(name)
    if not found:
        raise QgsProcessingException(
            tr("{} is not on PATH: install it, or set its path in Settings > Options > Processing > "
               "Providers > gridbin").format(name))
    return found


class GridbinProvider(QgsProcessingProvider):
    def load(self):
        labels = {
            GRIDBIN_EXECUTABLE: tr("gridbin program (empty: gridbin on PATH)"),
            GRIDBIN_BATCH_EXECUTABLE: tr("gridbin-batch program (empty: beside gridbin, or on PATH)"),
            GRIDBIN_VRT_EXECUTABLE: tr("gridbin-vrt program (empty: beside gridbin, or on PATH)"),
        }
        for setting, label in labels.items():
            ProcessingConfig.addSetting(Setting(self.name(), setting, label, "", valuetype=Setting.FILE))
        ProcessingConfig.readSettings()
        self.refreshAlgorithms()
        return True

    def unload(self):
        for setting in PROGRAMS:
            ProcessingConfig.removeSetting(setting)

    def loadAlgorithms(self):  # noqa: N802
        from .algorithms import EqualWidthClasses, EqualWidthClassesOfMany
        self.addAlgorithm(EqualWidthClasses())
        self.addAlgorithm(EqualWidthClassesOfMany())

    def id(self):
        return "gridbin"

    def name(self):
        return "gridbin"

    def longName(self):  # noqa: N802
        return tr("gridbin: equal-width classes of rasters")

    def supportedOutputRasterLayerExtensions(self):  # noqa: N802
        # GeoTIFF, Esri ASCII text, and gridbin's binary grids of 32-bit and 64-bit floats.
        return ["tif", "asc", "flt", "dbl"]

    def defaultRasterFileExtension(self):  # noqa: N802
        return "tif"
