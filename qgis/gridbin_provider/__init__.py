"""QGIS plugin entry: the Processing provider "gridbin"."""


def classFactory(iface):  # noqa: N802 (the name QGIS calls)
    from .plugin import GridbinPlugin
    return GridbinPlugin(iface)
