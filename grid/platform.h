#pragma once
// The few calls that differ between operating systems. File names are UTF-8 on Windows (the
// wide-character API carries them to the system whole) and bytes as given elsewhere.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace grid {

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

// What open_output_file did.
enum class OutputOpen { opened, is_input, failed };

// Opens (or creates) the output grid `name` for writing, binary or `text`, and empties it,
// unless the file opened is the very file `input` refers to (the same path spelt otherwise,
// a symbolic or a hard link): then it is closed untouched and `is_input` returned. The test
// is made on the opened file before anything is cut, so a name that changes what it points
// to in the meantime cannot make the input lose its content.
std::FILE* open_output_file(const std::string& name, bool text, std::FILE* input, OutputOpen& result);

// The size in bytes of the regular file `open` refers to; -1 for pipes, devices and
// anything else whose size is not known in advance.
long long file_size(std::FILE* open);

// True when `name` names an existing file that is the very file `open` refers to (the same
// path spelt differently, a symbolic or a hard link). False when `name` does not exist.
bool same_file(std::FILE* open, const std::string& name);

}  // namespace grid
