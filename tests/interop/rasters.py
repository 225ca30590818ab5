"""Rasters the interop tables write with GDAL: the coordinate systems they use and one writer.

Imported after the tables have checked that GDAL's Python bindings are there.
"""

from osgeo import gdal, osr


def srs_of(epsg):
    """The EPSG system `epsg` in GDAL's order of the axes, as a dataset reports it (x east, y north)."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


UTM = srs_of(25832)
WGS84 = srs_of(4326)


def write_raster(path, values, geotransform, nodata, data_type, driver="GTiff", options=(), srs=WGS84,
                 overviews=None):
    """One band of `values` into `path`; no geotransform, coordinate system or nodata where None."""
    dataset = gdal.GetDriverByName(driver).Create(path, values.shape[1], values.shape[0], 1, data_type,
                                                  list(options))
    if geotransform is not None:
        dataset.SetGeoTransform(geotransform)
    if srs is not None:
        dataset.SetSpatialRef(srs)
    band = dataset.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(values)
    if overviews:
        dataset.BuildOverviews("NEAREST", overviews)
    dataset = None
