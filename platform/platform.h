#pragma once
// The few calls that differ between operating systems. File names are UTF-8 on Windows (the
// wide-character API carries them to the system whole) and bytes as given elsewhere.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The longest file name open_file passes on. Longer than any name a system accepts (4096
// bytes on Linux; on Windows 32767 UTF-16 units, at most 98301 bytes of UTF-8), so refusing a
// longer one refuses nothing that could have been opened.
constexpr std::size_t max_file_name_bytes = 131072;

// Descriptors 0, 1 and 2 (standard input, output and error) that are closed when the
// program starts are opened on the null device, so that no file the program opens later
// takes their place: a grid opened as descriptor 0 would be read as the answers, one opened
// as descriptor 1 would receive the messages. Called first thing in main.
void open_closed_standard_streams();

// The command-line arguments, argv[0] first. On Windows they are taken from the wide command
// line and converted to UTF-8, so names beyond the active code page arrive whole; elsewhere
// they are argv as given.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// What read_terminal_line found.
enum class TerminalLine { not_a_terminal, line, end };

// On Windows, when `file` is an interactive console, reads one line typed there (without its
// line end) as UTF-8: the console's code page cannot carry every letter of a file name, its
// wide-character input can. `end` when the input ends (Ctrl+Z) first. Elsewhere, and for
// pipes and files, `not_a_terminal`, and nothing is read: a terminal delivers its bytes as
// they are. Of a longer line only the first `most_bytes` bytes are kept.
TerminalLine read_terminal_line(std::FILE* file, std::string& line, std::size_t most_bytes);

// std::fopen of `name`. On Windows a UTF-8 name is opened through the wide-character API;
// a name that is not UTF-8 is passed on in the active code page. nullptr on failure, and for
// a name with a zero byte in it or one longer than max_file_name_bytes.
std::FILE* open_file(const std::string& name, const char* mode);

// Opens an input grid for reading, binary or `text` (where the system translates line
// ends). Only something that can be read from its start again is opened: a folder, a named
// pipe or a socket gives nullptr at once, without waiting for a writer at a pipe.
std::FILE* open_input_file(const std::string& name, bool text);

// A file as the system knows it, whatever the path that reached it: the device (on Windows the
// volume serial number) and the inode (the file index). `known` is false when there is no file.
struct FileId {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// True when both are known and the same file.
bool same_file_id(const FileId& a, const FileId& b);

// True when `id` is the same file as one of `kept`, whose place is then stored in `kept_index`
// (when given).
bool is_kept(const FileId& id, const std::vector<FileId>& kept, std::size_t* kept_index);

// The file `open` refers to; unknown for nullptr or a stream without a file (a memory stream).
FileId file_id(std::FILE* open);

// The file `name` refers to (following symbolic links); unknown when it does not exist.
FileId file_id(const std::string& name);

// As file_id, but unknown for a character device (a terminal, the null device), which keeps
// nothing that another write could mix with: for the stream the messages go to.
FileId stored_file_id(std::FILE* stream);

// What open_regular_file found.
enum class ReadOpen { opened, missing, failed };

// Opens `name` for binary reading when it is a regular file. `missing` only when nothing is
// there (ENOENT: no such file, or a symbolic link to none); everything else that cannot be
// read is `failed`: no permission, a loop of links, a folder, a device, a named pipe (refused
// at once, never waited at).
std::FILE* open_regular_file(const std::string& name, ReadOpen& result);

// What open_output_file did.
enum class OutputOpen { opened, is_kept, failed };

// How open_output_file opens and what it must never cut.
struct OutputRules {
    bool text = false;          // line ends translated by the system (Windows)
    bool regular_only = false;  // anything but a regular file is refused, a named pipe at once
    std::vector<FileId> kept;   // files that must never be cut: the input, its .prj, ...
};

// Opens (or creates) `name` for writing and empties it, unless the file opened is one of
// `rules.kept` (the same path spelt otherwise, a symbolic or a hard link): then it is closed
// untouched, `is_kept` returned and its place in `kept` stored in `kept_index` (when given).
// The test is made on the opened file before anything is cut, so a name that changes what it
// points to in the meantime cannot make a kept file lose its content. A regular file is
// locked for this process until it is closed (flock on POSIX, LockFileEx on Windows, both
// released with the descriptor): one that another run holds locked gives `failed`, so two
// runs never write one file at once. Only a regular file is emptied; a device or a pipe is
// written as it is.
std::FILE* open_output_file(const std::string& name, const OutputRules& rules, OutputOpen& result,
                            std::size_t* kept_index = nullptr);

// What remove_regular_file did.
enum class RemoveResult { removed, none, failed };

// Removes `name` when it is a regular file itself (not a link, a folder or a device) and none
// of `kept`; `none` when there is no such file to remove, `failed` when it stays.
RemoveResult remove_regular_file(const std::string& name, const std::vector<FileId>& kept);

// The file name `name` as a path, and a path as a name with '/' between its components: UTF-8
// on Windows (where the C++ library would take narrow text in the active code page), bytes as
// given elsewhere.
std::filesystem::path path_of(const std::string& name);
std::string generic_name_of(const std::filesystem::path& path);

// The size in bytes of the regular file `open` refers to (or of a call stream); -1 for pipes,
// devices and anything else whose size is not known in advance.
long long file_size(std::FILE* open);

// True when `open` is a regular file of the system's own (not a pipe, a device or a call
// stream) that read_at can read at any offset, from several threads at once.
bool reads_at_offsets(std::FILE* open);

// Reads up to `size` bytes of `open` from byte `offset` into `buffer`, without moving the
// stream's own position on POSIX (pread) and from any thread; fewer only at the end of the
// file. -1 on an error. Only for a file reads_at_offsets takes.
long long read_at(std::FILE* open, long long offset, void* buffer, std::size_t size);

// Before a write of `size` bytes at the position of `open`: when they would pass
// `reserved_end`, asks the file system to allot the file's next blocks in one stretch (8 MiB, or
// more for a larger write), without changing its size, and moves `reserved_end` past them. A
// file system allots blocks reserved so far faster than one block per page written (ext4 spends
// as long on that as on copying the bytes). Where the system, the file system or the file
// refuses (a pipe, a device, no room, Windows), `reserved_end` becomes -1 and no call tries
// again: the writes then go as they would have. Give 0 at first.
void reserve_ahead(std::FILE* open, std::size_t size, long long& reserved_end);

// Gives back the blocks reserve_ahead allotted beyond the end of the file's bytes (flushing the
// stream first), so that a file takes no more room than its bytes; the bytes stay as they are.
// Nothing when `reserved_end` is 0 or -1.
void release_reserved(std::FILE* open, long long reserved_end);

// True where a text input's bytes reach the reader as the file holds them, so that an offset
// the reader counts is one read_at takes: not on Windows, whose text mode translates line ends.
bool text_reads_are_file_bytes();

// What a stream of another library's file does: read up to `size` bytes (0 at the end or on an
// error), go to a position (`whence` as for fseek; false on an error, else `position` the new
// one), close (false on an error).
struct StreamCalls {
    std::size_t (*read)(void* handle, char* buffer, std::size_t size);
    bool (*seek)(void* handle, long long offset, int whence, long long& position);
    bool (*close)(void* handle);
};

// A stream for binary reading whose bytes come through `calls` on `handle`, a regular file of
// `size` bytes (file_size tells it); fclose closes the handle. nullptr where the system makes no
// such streams (only glibc does here), and then `handle` is left open.
std::FILE* open_call_stream(void* handle, const StreamCalls& calls, long long size);

}  // namespace platform

namespace platform {

// The absolute path of the running program itself; empty where the system does not tell (it
// does on Linux and Windows).
std::string own_executable();

// Loads the shared library `file` (a path, or a bare name searched for as the system searches
// for libraries) and returns the function `name` from it; nullptr when either is missing. The
// library stays loaded until the program ends.
void* library_function(const std::string& file, const char* name);

// The processors this process may run on: its affinity mask on Linux (a job's cgroup or
// taskset narrows it), else the processors the system reports; at least 1.
int usable_cpus();

// From this call on, blocks of 128 KiB and more go back to the system when they are freed. With
// GNU libc each thread that allocates gets a heap of its own, and a freed large block raises the
// size below which blocks are kept in those heaps: GDAL's codec threads, each taking and freeing
// a block's buffers, would otherwise keep some 25 MiB more at 15 threads. Elsewhere nothing.
void return_large_blocks();

}  // namespace platform
