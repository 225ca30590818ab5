// The calls of platform.h on Windows: the wide-character API for names, handles for identities.
#include "platform/platform.h"
#include "platform/staged_output.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace platform {

namespace {

// False when `text` is not well-formed UTF-8 (or holds a zero byte).
bool utf8_to_wide(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    if (text.size() > 0x7fffffff || text.find('\0') != std::string::npos)
        return false;
    const int length = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (count <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(count));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count) == count;
}

std::string wide_to_utf8(const wchar_t* wide, std::size_t length)
{
    if (length == 0 || length > 0x7fffffff)
        return std::string();
    const int count = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, count, text.data(), size, nullptr, nullptr);
    return text;
}

// An open handle for asking about the file `name`, without reading or writing it and
// without keeping others from doing so. INVALID_HANDLE_VALUE when it does not exist.
HANDLE query_handle(const std::string& name)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Backup semantics let a folder be opened too (it is never the input, but must not fail).
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    std::wstring wide;
    if (utf8_to_wide(name, wide))
        return CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
    return CreateFileA(name.c_str(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

void open_closed_standard_streams()
{
    // A standard handle that is missing at start leaves its C descriptor without a file;
    // the null device takes its place.
    const struct { int descriptor; std::FILE* stream; const char* mode; } streams[] = {
        {0, stdin, "r"}, {1, stdout, "w"}, {2, stderr, "w"}};
    for (const auto& stream : streams) {
        const intptr_t handle = _get_osfhandle(stream.descriptor);
        if (handle == -1 || handle == -2)
            std::freopen("NUL", stream.mode, stream.stream);
    }
}

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // The C library split the narrow command line; should the two splits ever disagree,
        // its narrow arguments are the ones the program was started with.
        if (count == argc) {
            for (int i = 0; i < count; ++i)
                arguments.push_back(wide_to_utf8(wide[i], std::char_traits<wchar_t>::length(wide[i])));
        }
        LocalFree(wide);
    }
    if (static_cast<int>(arguments.size()) != argc)
        arguments.assign(argv, argv + argc);
    return arguments;
}

TerminalLine read_terminal_line(std::FILE* file, std::string& line, std::size_t most_bytes)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return TerminalLine::not_a_terminal;
    // The console hands out a typed line only once it is complete, one character at a time
    // just as well as in one piece.
    std::wstring typed;
    wchar_t c = 0;
    DWORD got = 0;
    while (ReadConsoleW(handle, &c, 1, &got, nullptr) && got == 1 && c != L'\n') {
        // Every letter takes at least one byte of UTF-8: what is beyond is never kept.
        if (typed.size() <= most_bytes)
            typed.push_back(c);
    }
    if (typed.empty() && c != L'\n')
        return TerminalLine::end;
    // Ctrl+Z at the start of a line ends the input, as the C library's reads take it.
    if (!typed.empty() && typed.front() == L'\x1a')
        return TerminalLine::end;
    if (!typed.empty() && typed.back() == L'\r')
        typed.pop_back();
    line = wide_to_utf8(typed.data(), typed.size());
    if (line.size() > most_bytes)
        line.resize(most_bytes);
    return TerminalLine::line;
}

std::FILE* open_file(const std::string& name, const char* mode)
{
    // A name with a zero byte in it (typed at a prompt) cannot be passed on whole.
    if (name.find('\0') != std::string::npos || name.size() > max_file_name_bytes)
        return nullptr;
    std::wstring wide_name;
    if (!utf8_to_wide(name, wide_name))
        return std::fopen(name.c_str(), mode);
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(wide_name.c_str(), wide_mode.c_str());
}

namespace {

int open_descriptor(const std::string& name, int flags)
{
    std::wstring wide;
    if (utf8_to_wide(name, wide))
        return _wopen(wide.c_str(), flags, _S_IREAD | _S_IWRITE);
    return _open(name.c_str(), flags, _S_IREAD | _S_IWRITE);
}

HANDLE handle_of(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

}  // namespace

std::FILE* open_input_file(const std::string& name, bool text)
{
    if (name.find('\0') != std::string::npos)
        return nullptr;
    // A folder cannot be opened as a file here; a pipe is refused before anything is read.
    const int descriptor = open_descriptor(name, _O_RDONLY | (text ? _O_TEXT : _O_BINARY));
    if (descriptor < 0)
        return nullptr;
    if (GetFileType(handle_of(descriptor)) == FILE_TYPE_PIPE) {
        _close(descriptor);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, text ? "rt" : "rb");
    if (!file)
        _close(descriptor);
    return file;
}

namespace {

FileId id_of_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return {};
    return {true, info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

}  // namespace

// A file is known by the serial number of its volume and its index on that volume; the C
// library's stat has no inode number to offer (st_ino is always 0).
FileId file_id(std::FILE* open)
{
    const int descriptor = open ? _fileno(open) : -1;
    return descriptor < 0 ? FileId{} : id_of_handle(handle_of(descriptor));
}

FileId file_id(const std::string& name)
{
    if (name.find('\0') != std::string::npos)
        return {};
    const HANDLE handle = query_handle(name);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    const FileId id = id_of_handle(handle);
    CloseHandle(handle);
    return id;
}

FileId stored_file_id(std::FILE* stream)
{
    const int descriptor = stream ? _fileno(stream) : -1;
    if (descriptor < 0 || GetFileType(handle_of(descriptor)) != FILE_TYPE_DISK)
        return {};
    return id_of_handle(handle_of(descriptor));
}

std::FILE* open_regular_file(const std::string& name, ReadOpen& result)
{
    result = ReadOpen::failed;
    if (name.find('\0') != std::string::npos || name.size() > max_file_name_bytes)
        return nullptr;
    // A folder cannot be opened as a file here (EACCES); a device or a pipe is refused.
    const int descriptor = open_descriptor(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        if (errno == ENOENT)
            result = ReadOpen::missing;
        return nullptr;
    }
    if (GetFileType(handle_of(descriptor)) != FILE_TYPE_DISK) {
        _close(descriptor);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (!file)
        _close(descriptor);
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
    const int descriptor =
        open_descriptor(name, _O_WRONLY | _O_CREAT | _O_NOINHERIT | (rules.text ? _O_TEXT : _O_BINARY));
    if (descriptor < 0)
        return nullptr;
    const HANDLE handle = handle_of(descriptor);
    const bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
    if (rules.regular_only && !on_disk) {
        _close(descriptor);
        return nullptr;
    }
    if (is_kept(id_of_handle(handle), rules.kept, kept_index)) {
        _close(descriptor);
        result = OutputOpen::is_kept;
        return nullptr;
    }
    if (on_disk) {
        // The whole of any length: a lock on bytes beyond the end holds as the file grows.
        OVERLAPPED everything = {};
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                        &everything) &&
            GetLastError() == ERROR_LOCK_VIOLATION) {
            _close(descriptor);
            return nullptr;
        }
        // Cut at the position 0 it was opened at.
        if (!SetEndOfFile(handle)) {
            _close(descriptor);
            return nullptr;
        }
    }
    std::FILE* file = _fdopen(descriptor, rules.text ? "wt" : "wb");
    if (!file) {
        _close(descriptor);
        return nullptr;
    }
    result = OutputOpen::opened;
    return file;
}

RemoveResult remove_regular_file(const std::string& name, const std::vector<FileId>& kept)
{
    std::wstring wide;
    if (name.find('\0') != std::string::npos || !utf8_to_wide(name, wide))
        return RemoveResult::none;
    // The file is looked at and deleted through one handle: a link on the way to it that
    // changes in between cannot make the removal hit a kept file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The input and the output are open here without leave to delete them: a kept file
        // that cannot even be opened for deleting is one to keep, not a failure.
        if (error == ERROR_SHARING_VIOLATION && is_kept(file_id(name), kept, nullptr))
            return RemoveResult::none;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RemoveResult::none
                                                                                : RemoveResult::failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    RemoveResult result = RemoveResult::none;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        result = RemoveResult::failed;
    } else if ((info.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
               !is_kept(id_of_handle(handle), kept, nullptr)) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        result = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)
                     ? RemoveResult::removed
                     : RemoveResult::failed;
    }
    CloseHandle(handle);
    return result;
}

// Links stay on Windows, where a GeoTIFF (whose side files GDAL writes by name) is never written.
SideRemove remove_side_file(const std::string& name, const std::vector<FileId>& kept)
{
    if (is_kept(file_id(name), kept, nullptr))
        return SideRemove::kept;
    switch (remove_regular_file(name, kept)) {
    case RemoveResult::removed: return SideRemove::removed;
    case RemoveResult::failed: return SideRemove::failed;
    case RemoveResult::none: break;
    }
    return SideRemove::none;
}

bool is_symbolic_link(const std::string& name)
{
    std::wstring wide;
    if (name.find('\0') != std::string::npos || !utf8_to_wide(name, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::filesystem::path path_of(const std::string& name)
{
    std::wstring wide;
    if (!utf8_to_wide(name, wide))
        return std::filesystem::path(name);
    return std::filesystem::path(wide);
}

std::string generic_name_of(const std::filesystem::path& path)
{
    const std::wstring wide = path.generic_wstring();
    return wide_to_utf8(wide.data(), wide.size());
}

std::FILE* open_call_stream(void*, const StreamCalls&, long long)
{
    return nullptr;
}

void reserve_ahead(std::FILE*, std::size_t, long long& reserved_end)
{
    reserved_end = -1;
}

void release_reserved(std::FILE*, long long) {}

long long file_size(std::FILE* open)
{
    struct _stat64 info;
    if (_fstat64(_fileno(open), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    return static_cast<long long>(info.st_size);
}

bool reads_at_offsets(std::FILE* open)
{
    struct _stat64 info;
    const int descriptor = open ? _fileno(open) : -1;
    return descriptor >= 0 && _fstat64(descriptor, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

long long read_at(std::FILE* open, long long offset, void* buffer, std::size_t size)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open)));
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    std::size_t done = 0;
    while (done < size) {
        // An offset of its own for each read, so that threads never share the handle's position.
        OVERLAPPED at{};
        const auto position = static_cast<unsigned long long>(offset) + done;
        at.Offset = static_cast<DWORD>(position & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t wanted = std::min<std::size_t>(size - done, std::size_t{1} << 30);
        DWORD got = 0;
        if (!ReadFile(handle, static_cast<char*>(buffer) + done, static_cast<DWORD>(wanted), &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<long long>(done);
}

bool text_reads_are_file_bytes()
{
    return false;
}

std::string own_executable()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return std::string();
    return wide_to_utf8(path.data(), length);
}

void* library_function(const std::string& file, const char* name)
{
    std::wstring wide;
    if (!utf8_to_wide(file, wide))
        return nullptr;
    HMODULE library = LoadLibraryW(wide.c_str());
    if (!library)
        return nullptr;
    const FARPROC function = GetProcAddress(library, name);
    void* address = nullptr;
    static_assert(sizeof address == sizeof function);
    std::memcpy(&address, &function, sizeof address);
    return address;
}

int usable_cpus()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

void return_large_blocks() {}

}  // namespace platform
