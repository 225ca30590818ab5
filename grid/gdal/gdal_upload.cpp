// Outputs published to GDAL's object stores (/vsis3/, /vsigs/, /vsiaz/): a complete local file
// uploaded through GDAL's VSI file functions.
#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/module_shared.h"

#include <cstdio>
#include <vector>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cpl_vsi_error.h>

namespace grid {
namespace {

// An upload buffers one part (VSIS3_CHUNK_SIZE, 50 MiB by default) whatever this size is.
constexpr std::size_t copy_bytes = 1U << 20;

// Makes the pending upload fail at its close: GDAL's writers for object stores take no seek,
// and one marks the handle failed, so that VSIFCloseL sends no single-part PUT and aborts a
// multipart upload instead of completing it. Nothing of the file then reaches the name.
void spoil_upload(VSILFILE* target)
{
    VSIFSeekL(target, 0, SEEK_SET);
    VSIFSeekL(target, 1, SEEK_SET);
}

// GDAL's words for the last failure: the server's (the VSI error), else GDAL's own.
std::string upload_reason(const char* fallback)
{
    const char* vsi = VSIGetLastErrorMsg();
    std::string reason = vsi && *vsi ? std::string(vsi) : module_last_error(fallback);
    return reason.substr(0, reason.find_first_of("\r\n"));
}

}  // namespace

bool gdal_upload(const std::string& local, const std::string& target, std::string& error)
{
    module_open_network();
    CPLErrorReset();
    VSIErrorReset();
    std::FILE* source = std::fopen(local.c_str(), "rb");
    if (!source) {
        error = "cannot read the staged file " + local;
        return false;
    }
    VSILFILE* out = VSIFOpenL(target.c_str(), "wb");
    if (!out) {
        std::fclose(source);
        error = upload_reason("GDAL cannot open it for writing");
        return false;
    }
    std::vector<char> buffer(copy_bytes);
    bool copied = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        if (got > 0 && VSIFWriteL(buffer.data(), 1, got, out) != got) {
            error = upload_reason("the upload stopped");
            copied = false;
            break;
        }
        if (got < buffer.size()) {
            if (std::ferror(source)) {
                error = "cannot read the staged file " + local;
                copied = false;
            }
            break;
        }
    }
    std::fclose(source);
    if (!copied) {
        spoil_upload(out);
        VSIFCloseL(out);
        return false;
    }
    // Where an object store reports a refused upload (no such bucket, a key refused, the server
    // gone): its close, which sends the object or completes it.
    CPLErrorReset();
    VSIErrorReset();
    if (VSIFCloseL(out) != 0) {
        error = upload_reason("the upload failed");
        return false;
    }
    return true;
}

bool gdal_remove_objects(const std::vector<std::string>& names, std::string& failed, std::string& error)
{
    module_open_network();
    for (const std::string& name : names) {
        VSIStatBufL stat;
        if (VSIStatExL(name.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0)
            continue;
        CPLErrorReset();
        VSIErrorReset();
        if (VSIUnlink(name.c_str()) != 0) {
            failed = name;
            error = upload_reason("GDAL cannot remove it");
            return false;
        }
    }
    return true;
}

}  // namespace grid
