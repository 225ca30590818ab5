// The calls of platform.h on Linux and other POSIX systems.
#include "platform/platform.h"
#include "platform/staged_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace platform {

void open_closed_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor, which is this one, since those below it are open.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

TerminalLine read_terminal_line(std::FILE*, std::string&, std::size_t)
{
    return TerminalLine::not_a_terminal;
}

std::FILE* open_file(const std::string& name, const char* mode)
{
    // A name with a zero byte in it (typed at a prompt) cannot be passed on whole.
    if (name.find('\0') != std::string::npos || name.size() > max_file_name_bytes)
        return nullptr;
    return std::fopen(name.c_str(), mode);
}

std::FILE* open_input_file(const std::string& name, bool)
{
    if (name.find('\0') != std::string::npos)
        return nullptr;
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat info;
    const bool readable_again = fstat(descriptor, &info) == 0 && !S_ISDIR(info.st_mode) &&
                                !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode);
    const int flags = readable_again ? fcntl(descriptor, F_GETFL) : -1;
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "rb");
    if (!file)
        close(descriptor);
    return file;
}

namespace {

FileId id_of(const struct stat& info)
{
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool clear_nonblocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

FileId file_id(std::FILE* open)
{
    struct stat info;
    const int descriptor = open ? fileno(open) : -1;
    if (descriptor < 0 || fstat(descriptor, &info) != 0)
        return {};
    return id_of(info);
}

FileId file_id(const std::string& name)
{
    struct stat info;
    if (name.find('\0') != std::string::npos || stat(name.c_str(), &info) != 0)
        return {};
    return id_of(info);
}

FileId stored_file_id(std::FILE* stream)
{
    struct stat info;
    const int descriptor = stream ? fileno(stream) : -1;
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || S_ISCHR(info.st_mode))
        return {};
    return id_of(info);
}

std::FILE* open_regular_file(const std::string& name, ReadOpen& result)
{
    result = ReadOpen::failed;
    if (name.find('\0') != std::string::npos || name.size() > max_file_name_bytes)
        return nullptr;
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            result = ReadOpen::missing;
        return nullptr;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || !clear_nonblocking(descriptor)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "rb");
    if (!file)
        close(descriptor);
    else
        result = ReadOpen::opened;
    return file;
}

std::FILE* open_output_file(const std::string& name, const OutputRules& rules, OutputOpen& result,
                            std::size_t* kept_index)
{
    result = OutputOpen::failed;
    if (name.find('\0') != std::string::npos || name.size() > max_file_name_bytes)
        return nullptr;
    // Opened without O_TRUNC: the content is cut only once the file is known not to be kept.
    // O_NONBLOCK: a named pipe without a reader fails at once (ENXIO) instead of waiting.
    const int descriptor =
        open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (rules.regular_only ? O_NONBLOCK : 0), 0666);
    if (descriptor < 0)
        return nullptr;
    struct stat opened;
    if (fstat(descriptor, &opened) != 0 || (rules.regular_only && !S_ISREG(opened.st_mode))) {
        close(descriptor);
        return nullptr;
    }
    if (is_kept(id_of(opened), rules.kept, kept_index)) {
        close(descriptor);
        result = OutputOpen::is_kept;
        return nullptr;
    }
    if (S_ISREG(opened.st_mode)) {
        // Advisory, so it keeps out other runs of gridbin, which all take it. A file system
        // that has no such locks (some network ones) is written without.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(descriptor);
            return nullptr;
        }
        // An empty file is left alone: on ext4 a truncation to zero makes the close start
        // writing the whole new content back to the disk, a cost a new file does not have. Its
        // size is taken again under the lock, which another run may have held until now.
        struct stat locked {};
        if (fstat(descriptor, &locked) != 0 || (locked.st_size != 0 && ftruncate(descriptor, 0) != 0)) {
            close(descriptor);
            return nullptr;
        }
    }
    if (rules.regular_only && !clear_nonblocking(descriptor)) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    result = OutputOpen::opened;
    return file;
}

namespace {

// Removes the entry `name` when it is a regular file that is none of `kept`, or, with
// `links_too`, a symbolic link (the link itself).
SideRemove remove_entry(const std::string& name, const std::vector<FileId>& kept, bool links_too)
{
    if (name.find('\0') != std::string::npos)
        return SideRemove::none;
    // The file is looked at and removed in one folder, held open: a link on the way to it that
    // changes in between cannot make the removal hit a kept file in another folder.
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string entry = slash == std::string::npos ? name : name.substr(slash + 1);
#ifdef O_PATH
    const int search = O_PATH;
#else
    const int search = O_RDONLY;
#endif
    const int folder_descriptor = open(folder.c_str(), search | O_DIRECTORY | O_CLOEXEC);
    if (folder_descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR ? SideRemove::none : SideRemove::failed;
    struct stat info;
    SideRemove result = SideRemove::none;
    if (fstatat(folder_descriptor, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            result = SideRemove::failed;
    } else if (S_ISREG(info.st_mode) && is_kept(id_of(info), kept, nullptr)) {
        result = SideRemove::kept;
    } else if (S_ISREG(info.st_mode) || (links_too && S_ISLNK(info.st_mode))) {
        if (unlinkat(folder_descriptor, entry.c_str(), 0) == 0)
            result = SideRemove::removed;
        else if (errno != ENOENT)
            result = SideRemove::failed;
    }
    close(folder_descriptor);
    return result;
}

}  // namespace

RemoveResult remove_regular_file(const std::string& name, const std::vector<FileId>& kept)
{
    switch (remove_entry(name, kept, false)) {
    case SideRemove::removed: return RemoveResult::removed;
    case SideRemove::failed: return RemoveResult::failed;
    case SideRemove::none:
    case SideRemove::kept: break;
    }
    return RemoveResult::none;
}

SideRemove remove_side_file(const std::string& name, const std::vector<FileId>& kept)
{
    return remove_entry(name, kept, true);
}

bool is_symbolic_link(const std::string& name)
{
    struct stat info;
    return name.find('\0') == std::string::npos && lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::filesystem::path path_of(const std::string& name)
{
    return std::filesystem::path(name);
}

std::string generic_name_of(const std::filesystem::path& path)
{
    return path.generic_string();
}

namespace {

// A call stream's handle and calls, and its size, which the stream has no descriptor to tell.
struct CallStream {
    void* handle = nullptr;
    StreamCalls calls{};
    long long size = -1;
    std::FILE* file = nullptr;
};

// The open call streams (a run has one or two at a time), for file_size.
std::mutex call_streams_lock;
std::vector<CallStream*>& call_streams()
{
    static std::vector<CallStream*>& streams = *new std::vector<CallStream*>;
    return streams;
}

long long call_stream_size(std::FILE* open)
{
    const std::lock_guard<std::mutex> hold(call_streams_lock);
    for (const CallStream* stream : call_streams()) {
        if (stream->file == open)
            return stream->size;
    }
    return -1;
}

#if defined(__GLIBC__)
ssize_t call_read(void* cookie, char* buffer, std::size_t size)
{
    auto* stream = static_cast<CallStream*>(cookie);
    return static_cast<ssize_t>(stream->calls.read(stream->handle, buffer, size));
}

int call_seek(void* cookie, off64_t* offset, int whence)
{
    auto* stream = static_cast<CallStream*>(cookie);
    long long position = 0;
    if (!stream->calls.seek(stream->handle, static_cast<long long>(*offset), whence, position))
        return -1;
    *offset = static_cast<off64_t>(position);
    return 0;
}

int call_close(void* cookie)
{
    auto* stream = static_cast<CallStream*>(cookie);
    {
        const std::lock_guard<std::mutex> hold(call_streams_lock);
        std::vector<CallStream*>& streams = call_streams();
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] == stream) {
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    const bool closed = stream->calls.close(stream->handle);
    delete stream;
    return closed ? 0 : EOF;
}
#endif

}  // namespace

std::FILE* open_call_stream(void* handle, const StreamCalls& calls, long long size)
{
#if defined(__GLIBC__)
    auto* stream = new CallStream{handle, calls, size, nullptr};
    const cookie_io_functions_t functions = {call_read, nullptr, call_seek, call_close};
    // Registered before the stream exists, so that no close can miss it.
    const std::lock_guard<std::mutex> hold(call_streams_lock);
    stream->file = fopencookie(stream, "rb", functions);
    if (!stream->file) {
        delete stream;
        return nullptr;
    }
    call_streams().push_back(stream);
    return stream->file;
#else
    static_cast<void>(handle);
    static_cast<void>(calls);
    static_cast<void>(size);
    return nullptr;
#endif
}

long long file_size(std::FILE* open)
{
    struct stat info;
    const int descriptor = fileno(open);
    if (descriptor < 0)
        return call_stream_size(open);
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

bool reads_at_offsets(std::FILE* open)
{
    struct stat info;
    const int descriptor = open ? fileno(open) : -1;
    return descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

long long read_at(std::FILE* open, long long offset, void* buffer, std::size_t size)
{
    const int descriptor = fileno(open);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(descriptor, static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

bool text_reads_are_file_bytes()
{
    return true;
}

void reserve_ahead(std::FILE* open, std::size_t size, long long& reserved_end)
{
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    constexpr long long stretch = 8LL << 20;
    if (reserved_end < 0)
        return;
    const int descriptor = fileno(open);
    const off_t at = descriptor < 0 ? -1 : lseek(descriptor, 0, SEEK_CUR);
    if (at < 0) {
        reserved_end = -1;
        return;
    }
    const long long end = static_cast<long long>(at) + static_cast<long long>(size);
    if (end <= reserved_end)
        return;
    const long long from = std::max(reserved_end, static_cast<long long>(at));
    const long long length = std::max(stretch, end - from);
    // KEEP_SIZE: the file's size and bytes stay those written; only its blocks are allotted.
    if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(length)) != 0) {
        reserved_end = -1;
        return;
    }
    reserved_end = from + length;
#else
    static_cast<void>(open);
    static_cast<void>(size);
    reserved_end = -1;
#endif
}

void release_reserved(std::FILE* open, long long reserved_end)
{
    if (reserved_end <= 0 || std::fflush(open) != 0)
        return;
    struct stat info;
    const int descriptor = fileno(open);
    // Cutting a file at its own size keeps every byte and frees the blocks beyond them.
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < reserved_end)
        static_cast<void>(ftruncate(descriptor, info.st_size));
}

std::string own_executable()
{
#if defined(__linux__)
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return std::string();
    return std::string(path, static_cast<std::size_t>(length));
#else
    // Other systems tell it in ways of their own; the callers fall back on the name they were
    // started by, or on PATH.
    return std::string();
#endif
}

void* library_function(const std::string& file, const char* name)
{
    // Functions bound at their first call: the GDAL module brings in a hundred libraries, and
    // binding all their functions at once took some 15 ms of every run.
    void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return nullptr;
    return dlsym(library, name);
}

int usable_cpus()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

void return_large_blocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace platform
