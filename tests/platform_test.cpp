/*
 * Runs the platform layer against real files, links, pipes, memory streams and a child process,
 * because its promises concern what the system does and not only what is returned. The file tests
 * build their own folder under the temporary directory and pass names as UTF-8 bytes, then look at
 * the outcome through std::filesystem or a plain stream, independently of the layer. Results come
 * back through reference arguments, which many tests preset to a wrong value so that a call that
 * writes nothing is noticed. Parts that need POSIX calls are left out on Windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#endif

#include "platform/platform.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// "höhe 2 ω.asc" in UTF-8: blanks, and letters that no single ANSI code page holds together.
const std::string utf8_name = "h\xc3\xb6he 2 \xcf\x89.asc";

// Going through u8string makes fs::path read the bytes as UTF-8. Built from a plain std::string,
// the path would be read in the system's narrow encoding, which on Windows need not be UTF-8.
fs::path as_path(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A fresh folder for one test, and its path as UTF-8 text.
struct Folder {
    fs::path path;
    // The way back from as_path: joins the name to the folder and returns the whole path as UTF-8
    // bytes in a std::string, the form the platform functions take.
    std::string utf8(const std::string& name) const
    {
        const std::u8string text = (path / as_path(name)).u8string();
        return std::string(text.begin(), text.end());
    }
};

// The tests each pass a name of their own, so one never clears the files of another. A new test
// needs a new name.
Folder fresh_folder(const std::string& name)
{
    const fs::path path = fs::temp_directory_path() / "gridbin_platform_test" / name;
    // Leftovers of an earlier run must go first: create_hard_link, create_symlink and mkfifo all
    // fail if the name already exists.
    fs::remove_all(path);
    fs::create_directories(path);
    return {path};
}

TEST(OpenFile, TakesUtf8Names)
{
    const Folder folder = fresh_folder("open_utf8");
    std::FILE* file = platform::open_file(folder.utf8(utf8_name), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("ncols", file);
    std::fclose(file);
    // Opened through std::filesystem, so the test sees whether the file really got this name;
    // reading it back with open_file would hide a name garbled the same way twice.
    std::ifstream written(folder.path / as_path(utf8_name), std::ios::binary);
    std::string text;
    written >> text;
    EXPECT_EQ(text, "ncols");
    EXPECT_EQ(platform::open_file(folder.utf8("missing.asc"), "rb"), nullptr);
    // The length 3 is needed to keep the zero byte in the string. Passed on as a C string the name
    // would end at "a", and a file the caller did not name would be created.
    EXPECT_EQ(platform::open_file(folder.utf8(std::string("a\0b", 3)), "wb"), nullptr);
    // Beyond the longest name: refused, though "././.../long.asc" names a file that can be made.
    std::string long_name = folder.utf8("");
    // Each turn adds two bytes and still names the same folder, so the length is the only ground
    // for the refusal.
    while (long_name.size() <= platform::max_file_name_bytes)
        long_name += "./";
    EXPECT_EQ(platform::open_file(long_name + "long.asc", "wb"), nullptr);
    // The refusal must come before anything is created, also under a shortened form of the name.
    EXPECT_FALSE(fs::exists(folder.path / "long.asc"));
}

// Ids are taken once from an open stream and otherwise by name, and must agree whenever both reach
// the same file.
TEST(SameFileId, KnowsAFileByItselfNotByItsName)
{
    const Folder folder = fresh_folder("same_file");
    const std::string input = folder.utf8(utf8_name);
    std::FILE* file = platform::open_file(input, "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    file = platform::open_file(folder.utf8("other.asc"), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The folder must exist for "sub/../" to resolve, since POSIX systems really walk through it.
    fs::create_directories(folder.path / "sub");
    // A hard link is a second, equal name of the file. No comparison of paths, even resolved ones,
    // could find it; only the file's own identity can.
    fs::create_hard_link(folder.path / as_path(utf8_name), folder.path / "hard.asc");

    std::FILE* open = platform::open_file(input, "rb");
    ASSERT_NE(open, nullptr);
    const platform::FileId id = platform::file_id(open);
    const auto same = [&](const std::string& name) { return platform::same_file_id(id, platform::file_id(name)); };
    EXPECT_TRUE(same(input));
    EXPECT_TRUE(same(folder.utf8("sub/../" + utf8_name)));
    EXPECT_TRUE(same(folder.utf8("hard.asc")));
    EXPECT_FALSE(same(folder.utf8("other.asc")));
    // A missing file has no identity to share, so it must compare as different and not as an
    // error.
    EXPECT_FALSE(same(folder.utf8("missing.asc")));
    EXPECT_FALSE(same(folder.utf8("sub")));
    std::fclose(open);
}

// The output is first opened without being emptied, then compared with the kept ids, and only a
// file that is not kept may be cut to zero. Emptying it on opening would destroy the input before
// it was recognised.
TEST(OpenOutputFile, KnowsTheInputByTheOpenedFileAndCutsNothingOfIt)
{
    const Folder folder = fresh_folder("open_output");
    const std::string input = folder.utf8(utf8_name);
    std::FILE* file = platform::open_file(input, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("ncols 1\n", file);
    std::fclose(file);
    file = platform::open_file(folder.utf8("other.asc"), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("old content\n", file);
    std::fclose(file);
    fs::create_directories(folder.path / "sub");
    fs::create_hard_link(folder.path / as_path(utf8_name), folder.path / "hard.asc");

    std::FILE* open = platform::open_input_file(input, false);
    ASSERT_NE(open, nullptr);
    platform::OutputRules rules;
    // The input stands second on purpose: the index expected below is 1, which an implementation
    // that always reported the first entry would miss.
    rules.kept = {platform::file_id(folder.utf8("other.asc")), platform::file_id(open)};
    for (const std::string& name : {input, folder.utf8("sub/../" + utf8_name), folder.utf8("hard.asc")}) {
        // The rule has to hold in text and in binary mode alike.
        for (const bool text : {false, true}) {
            rules.text = text;
            // Both outputs start with values that would be wrong, opened and 9, so the call must
            // set them itself.
            platform::OutputOpen result = platform::OutputOpen::opened;
            std::size_t kept_index = 9;
            EXPECT_EQ(platform::open_output_file(name, rules, result, &kept_index), nullptr) << name;
            EXPECT_EQ(result, platform::OutputOpen::is_kept) << name;
            EXPECT_EQ(kept_index, 1u) << name;
        }
    }
    // other.asc has to leave the list, because the loop below opens it as an output. The input's
    // id stays.
    rules.kept.erase(rules.kept.begin());
    rules.text = false;
    std::fclose(open);
    // Six refused opens later, three names in two modes, the input must still hold its 8 bytes.
    open = platform::open_input_file(input, true);
    ASSERT_NE(open, nullptr);
    // Eight bytes are read into nine; the last stays zero from the initialiser and ends the text
    // for EXPECT_STREQ.
    char first[9] = {};
    EXPECT_EQ(std::fread(first, 1, 8, open), 8u);
    EXPECT_STREQ(first, "ncols 1\n");

    // Another file, existing or new, is opened and emptied; a folder cannot be opened.
    for (const std::string& name : {folder.utf8("other.asc"), folder.utf8("new.asc")}) {
        platform::OutputOpen result = platform::OutputOpen::failed;
        // The index argument may be left out when the caller does not need to know which kept file
        // was met.
        std::FILE* output = platform::open_output_file(name, rules, result);
        ASSERT_NE(output, nullptr) << name;
        EXPECT_EQ(result, platform::OutputOpen::opened);
        std::fclose(output);
        // Cuts the path down to its last part and joins that to the folder again. If the path
        // holds no '/', as with Windows separators, rfind gives npos, npos + 1 wraps to 0 and the
        // whole path remains; joining an absolute path simply replaces the folder.
        EXPECT_EQ(fs::file_size(folder.path / as_path(name.substr(name.rfind('/') + 1))), 0u) << name;
    }
    platform::OutputOpen result = platform::OutputOpen::opened;
    EXPECT_EQ(platform::open_output_file(folder.utf8("sub"), rules, result), nullptr);
    EXPECT_EQ(result, platform::OutputOpen::failed);
    std::fclose(open);
}

// Callers can treat a file that is not there as normal, but one that is there and cannot be read
// as an error, so the two must not be mixed up.
TEST(OpenRegularFile, TellsMissingFromFailed)
{
    const Folder folder = fresh_folder("open_regular");
    std::FILE* file = platform::open_file(folder.utf8(utf8_name), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    fs::create_directories(folder.path / "sub");
    // One variable serves all the calls. The first three expect opened, missing and failed in
    // turn, each different from the value before, so a stale result shows.
    platform::ReadOpen result = platform::ReadOpen::failed;
    file = platform::open_regular_file(folder.utf8(utf8_name), result);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(result, platform::ReadOpen::opened);
    std::fclose(file);
    EXPECT_EQ(platform::open_regular_file(folder.utf8("missing.prj"), result), nullptr);
    EXPECT_EQ(result, platform::ReadOpen::missing);
    EXPECT_EQ(platform::open_regular_file(folder.utf8("sub"), result), nullptr);
    EXPECT_EQ(result, platform::ReadOpen::failed);
#ifndef _WIN32
    // A loop of links, and a named pipe (refused at once, not waited at): there, but unreadable.
    fs::create_symlink("loop.prj", folder.path / "loop.prj");
    // The link points at itself, so following it fails with an error other than "no such file",
    // and that must come out as failed and not as missing.
    EXPECT_EQ(platform::open_regular_file(folder.utf8("loop.prj"), result), nullptr);
    EXPECT_EQ(result, platform::ReadOpen::failed);
    const std::string fifo = folder.utf8("pipe.prj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits until a writer comes. None ever does here, so a
    // blocking open would hang the test instead of failing it.
    EXPECT_EQ(platform::open_regular_file(fifo, result), nullptr);
    EXPECT_EQ(result, platform::ReadOpen::failed);
    // A link to nothing is nothing.
    fs::create_symlink("none.prj", folder.path / "dangling.prj");
    EXPECT_EQ(platform::open_regular_file(folder.utf8("dangling.prj"), result), nullptr);
    EXPECT_EQ(result, platform::ReadOpen::missing);
#endif
}

// An output held open is locked: a second open of it fails until the first is closed.
TEST(OpenOutputFile, LocksARegularFileUntilItIsClosed)
{
    const Folder folder = fresh_folder("output_lock");
    const std::string name = folder.utf8(utf8_name);
    platform::OutputOpen result = platform::OutputOpen::failed;
    // Empty rules: no file is kept, so the refusal further down can only come from the lock.
    std::FILE* first = platform::open_output_file(name, {}, result);
    ASSERT_NE(first, nullptr);
    std::fputs("first", first);
    // The bytes must be in the file before the second open; still in the buffer, they would be
    // written at the close and hide that the file had been emptied.
    std::fflush(first);
    EXPECT_EQ(platform::open_output_file(name, {}, result), nullptr);
    EXPECT_EQ(result, platform::OutputOpen::failed);
    std::fclose(first);
    // Read only after the close, when the lock is gone. The text shows that the refused open cut
    // nothing.
    std::ifstream kept(as_path(name), std::ios::binary);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "first");
    std::FILE* second = platform::open_output_file(name, {}, result);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(result, platform::OutputOpen::opened);
    std::fclose(second);
    // The open that succeeds does empty the file, so the 5 bytes of "first" are gone.
    EXPECT_EQ(fs::file_size(as_path(name)), 0u);
}

TEST(RemoveRegularFile, RemovesOnlyARegularFileThatIsNotKept)
{
    const Folder folder = fresh_folder("remove_regular");
    for (const char* name : {"old.prj", "kept.prj"}) {
        std::FILE* file = platform::open_file(folder.utf8(name), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    fs::create_directories(folder.path / "sub.prj");
    // The id is taken while the file exists; the removal compares ids and not names.
    const std::vector<platform::FileId> kept = {platform::file_id(folder.utf8("kept.prj"))};
    EXPECT_EQ(platform::remove_regular_file(folder.utf8("old.prj"), kept), platform::RemoveResult::removed);
    EXPECT_FALSE(fs::exists(folder.path / "old.prj"));
    // The file is already gone. That gives none, the same answer as for a file left in place on
    // purpose.
    EXPECT_EQ(platform::remove_regular_file(folder.utf8("old.prj"), kept), platform::RemoveResult::none);
    EXPECT_EQ(platform::remove_regular_file(folder.utf8("kept.prj"), kept), platform::RemoveResult::none);
    EXPECT_EQ(platform::remove_regular_file(folder.utf8("sub.prj"), kept), platform::RemoveResult::none);
    EXPECT_TRUE(fs::exists(folder.path / "kept.prj"));
    EXPECT_TRUE(fs::exists(folder.path / "sub.prj"));
#ifndef _WIN32
    // The kept list is empty in this call, so the link survives because it is a link and not
    // because of the file it leads to.
    fs::create_symlink("kept.prj", folder.path / "link.prj");
    EXPECT_EQ(platform::remove_regular_file(folder.utf8("link.prj"), {}), platform::RemoveResult::none);
    EXPECT_TRUE(fs::exists(folder.path / "link.prj"));
#endif
}

TEST(OpenInputFile, RefusesWhatCannotBeReadAgain)
{
    const Folder folder = fresh_folder("open_input");
    EXPECT_EQ(platform::open_input_file(folder.utf8(""), false), nullptr);
    EXPECT_EQ(platform::open_input_file(folder.utf8("missing.asc"), false), nullptr);
    EXPECT_EQ(platform::open_input_file(folder.utf8(std::string("a\0b", 3)), false), nullptr);
#ifndef _WIN32
    // A named pipe without a writer: refused at once, not waited at.
    const std::string fifo = folder.utf8("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Tried with both values of the flag, since each must refuse the pipe without waiting.
    EXPECT_EQ(platform::open_input_file(fifo, false), nullptr);
    EXPECT_EQ(platform::open_input_file(fifo, true), nullptr);
#endif
}

TEST(FileSize, IsKnownForRegularFilesOnly)
{
    std::FILE* file = testing_files::file_with("ncols 3\n");
    // "ncols 3" and its line end make 8 bytes.
    EXPECT_EQ(platform::file_size(file), 8);
    std::fclose(file);
}

// A handle of bytes in memory, which counts its closes.
struct MemoryHandle {
    std::string bytes;
    // The offset of the next byte to read. It must stay between 0 and bytes.size(), because
    // memory_read subtracts it from the size without a sign.
    long long at = 0;
    int closes = 0;
};

// Hands out at most what is left and moves on by that much. With 16 bytes and at = 8, a request
// for 4096 gives 8, and the next one gives 0, which the stream takes as the end.
std::size_t memory_read(void* handle, char* buffer, std::size_t size)
{
    auto* memory = static_cast<MemoryHandle*>(handle);
    const std::size_t left = memory->bytes.size() - static_cast<std::size_t>(memory->at);
    const std::size_t got = std::min(size, left);
    memory->bytes.copy(buffer, got, static_cast<std::size_t>(memory->at));
    memory->at += static_cast<long long>(got);
    return got;
}

// Works out the new offset from the start, the current place or, for any other whence, the end.
bool memory_seek(void* handle, long long offset, int whence, long long& position)
{
    auto* memory = static_cast<MemoryHandle*>(handle);
    const long long from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->at
                                                                       : static_cast<long long>(memory->bytes.size());
    // A target before the start is refused before anything is changed, so at and position keep
    // their values.
    if (from + offset < 0)
        return false;
    // The new offset goes to the handle and to the caller, because the stream needs it for its own
    // position.
    memory->at = position = from + offset;
    return true;
}

// Frees nothing, as the handle lives on the test's stack; the count alone tells whether the stream
// closed it once.
bool memory_close(void* handle)
{
    ++static_cast<MemoryHandle*>(handle)->closes;
    return true;
}

// A call stream reads, seeks and tells its size as a file does, and closes its handle once.
TEST(CallStream, ReadsSeeksAndClosesThroughItsCalls)
{
    MemoryHandle memory;
    memory.bytes = "ncols 3\nnrows 1\n";
    const platform::StreamCalls calls = {memory_read, memory_seek, memory_close};
    // The last argument is the size the stream is to report, and must match the 16 bytes of the
    // text. The stream only borrows the handle, so memory has to outlive it.
    std::FILE* file = platform::open_call_stream(&memory, calls, 16);
#if defined(__GLIBC__)
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::file_size(file), 16);
    // There is no file of the system behind the stream, so it has no identity to compare.
    EXPECT_FALSE(platform::file_id(file).known);
    char head[6] = {};
    ASSERT_EQ(std::fread(head, 1, 5, file), 5U);
    EXPECT_STREQ(head, "ncols");
    // Offset 8 is the start of "nrows". The C library may already have read all 16 bytes into its
    // buffer, so this also tests the position after reading ahead.
    ASSERT_EQ(std::fseek(file, 8, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(file), 8);
    EXPECT_EQ(testing_files::contents(file), memory.bytes);
    EXPECT_NE(std::fseek(file, -1, SEEK_SET), 0);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(memory.closes, 1);
    // Closed, it is no longer known by its size.
    std::FILE* other = testing_files::file_with("x");
    // The C library may give the new stream the address of the closed one. A size still remembered
    // for that address would answer 16 instead of 1.
    EXPECT_EQ(platform::file_size(other), 1);
    std::fclose(other);
#else
    // Where such streams do not exist, the call must leave the handle unclosed, so it stays the
    // caller's to close.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(memory.closes, 0);
#endif
}

TEST(ReadTerminalLine, LeavesFilesAndPipesAlone)
{
    std::FILE* file = testing_files::file_with("name.asc\n");
    std::string line = "unchanged";
    EXPECT_EQ(platform::read_terminal_line(file, line, 100), platform::TerminalLine::not_a_terminal);
    EXPECT_EQ(line, "unchanged");
    // The first byte is still there to read: the check for a terminal must not use up any input.
    EXPECT_EQ(std::fgetc(file), 'n');
    std::fclose(file);
}

#ifndef _WIN32
// In a child process, so that this one keeps its own standard streams: each closed one is
// opened on the null device (input at its end, output swallowed), and the next file opened
// gets a descriptor above them.
TEST(OpenClosedStandardStreams, PutsTheNullDeviceInTheirPlace)
{
    // Bit n closes descriptor n: 1 is input, 2 output, 4 error, 3 the first two and 7 all three.
    for (const int closed_mask : {1, 2, 4, 3, 7}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child counts its failures instead of using EXPECT, because what it records in
            // its own memory would never reach the parent.
            for (int descriptor = 0; descriptor <= 2; ++descriptor) {
                if (closed_mask & (1 << descriptor))
                    close(descriptor);
            }
            platform::open_closed_standard_streams();
            int failures = 0;
            // fcntl gives -1 for a descriptor that is not open, so each gap left among 0 to 2 adds
            // one.
            for (int descriptor = 0; descriptor <= 2; ++descriptor)
                failures += fcntl(descriptor, F_GETFD) == -1;
            char byte = 0;
            // The null device is at its end at once, so read must give 0; -1 would mean that it
            // was not opened for reading.
            if (closed_mask & 1)
                failures += read(0, &byte, 1) != 0;
            if (closed_mask & 2)
                failures += write(1, "x", 1) != 1;
            // POSIX gives out the lowest free descriptor. A number of 2 or less means a standard
            // place was still free, and a failed open, -1, counts as well.
            const int next = open("/dev/null", O_RDONLY);
            failures += next <= 2;
            // _exit skips the exit handlers and the flush of buffers copied from the parent, which
            // would print pending test output twice. The count is at most 6, so it fits an exit
            // status.
            _exit(failures);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed " << closed_mask;
    }
}
#endif

// With every stream open, nothing changes.
TEST(OpenClosedStandardStreams, LeavesOpenStreamsAlone)
{
    std::fflush(stdout);
    platform::open_closed_standard_streams();
    EXPECT_GE(std::fputs("", stdout), 0);
    EXPECT_EQ(std::ferror(stdout), 0);
}

TEST(CommandLineArguments, AreTheProgramsArguments)
{
#ifdef _WIN32
    // A Windows process's command line is its own: this one (ASCII) must come out as the C
    // library split it.
    const int argc = __argc;
    char** const argv = __argv;
#else
    // Arrays and not literals, because argv holds pointers to non-const char.
    char first[] = "gridbin";
    char second[] = "h\xc3\xb6he 2.asc";
    char* argv[] = {first, second, nullptr};
    const int argc = 2;
#endif
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    // Stops here on a wrong count, since the loop below indexes by argc.
    ASSERT_EQ(arguments.size(), static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        EXPECT_EQ(arguments[static_cast<std::size_t>(i)], argv[i]);
}

#ifndef _WIN32
// The blocks of `name` in bytes, and its size.
struct Room {
    // Both stay -1 if stat fails, which no real file can show.
    long long blocks = -1;
    long long size = -1;
};

Room room_of(const fs::path& name)
{
    struct stat info {};
    if (stat(name.c_str(), &info) != 0)
        return {};
    // On the usual POSIX systems st_blocks counts units of 512 bytes, whatever the block size of
    // the file system.
    return {static_cast<long long>(info.st_blocks) * 512, static_cast<long long>(info.st_size)};
}

TEST(ReserveAhead, AllotsBlocksWithoutTheSizeAndReleaseGivesThemBack)
{
    const Folder folder = fresh_folder("reserve_ahead");
    const fs::path name = folder.path / "out.asc";
    std::FILE* file = platform::open_file(name.string(), "wb");
    ASSERT_NE(file, nullptr);
    // Without a buffer each fwrite reaches the file at once, so its position and the size that
    // stat reports are both 100 when the reservation is made.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string bytes(100, 'x');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // reserved_end carries the state between the calls: 0 before the first one, then the end of
    // the reserved stretch, or -1 once the reservation was given up.
    long long reserved_end = 0;
    platform::reserve_ahead(file, 1000, reserved_end);
    if (reserved_end == -1) {
        std::fclose(file);
        GTEST_SKIP() << "this file system allots no blocks ahead";
    }
    // One stretch of 8 MiB from the position, the size untouched.
    EXPECT_EQ(reserved_end, 100 + (8LL << 20));
    EXPECT_EQ(room_of(name).size, 100);
    // The blocks are really allotted while the size remains 100, so a reader does not see the
    // reserved room.
    EXPECT_GE(room_of(name).blocks, 8LL << 20);
    // A write within the stretch asks for nothing; one beyond it asks for the next stretch of 8 MiB.
    platform::reserve_ahead(file, 4096, reserved_end);
    EXPECT_EQ(reserved_end, 100 + (8LL << 20));
    // 100 + 9 MiB = 9437284 passes 8388708, so one more stretch is added to the old end, giving
    // 100 + 16 MiB = 16777316.
    platform::reserve_ahead(file, std::size_t{9} << 20, reserved_end);
    EXPECT_EQ(reserved_end, 100 + (16LL << 20));
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Comes after the last write and before the close, while the stream can still be used to hand
    // back the room behind byte 200.
    platform::release_reserved(file, reserved_end);
    const Room after = room_of(name);
    EXPECT_EQ(after.size, 200);
    // The limit of 64 KiB leaves room for file systems that round 200 bytes up to a large block,
    // yet is far below the 16 MiB reserved.
    EXPECT_LE(after.blocks, 64 * 1024);
    std::fclose(file);
    std::ifstream written(name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // Reserving and releasing must neither move the write position nor touch the bytes: the two
    // writes stand directly behind each other.
    EXPECT_EQ(text, bytes + bytes);
}

TEST(ReserveAhead, GivesUpOnAPipeAndDoesNothingOnceGivenUp)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The stream takes over this end, so fclose closes it; the reading end is closed by hand at
    // the end.
    std::FILE* writer = fdopen(ends[1], "wb");
    ASSERT_NE(writer, nullptr);
    long long reserved_end = 0;
    platform::reserve_ahead(writer, 100, reserved_end);
    // A pipe has no blocks to allot, and -1 records that for all later calls.
    EXPECT_EQ(reserved_end, -1);
    platform::reserve_ahead(writer, 100, reserved_end);
    EXPECT_EQ(reserved_end, -1);
    // Must accept -1 too, so that a caller can release at the end without asking whether anything
    // was reserved.
    platform::release_reserved(writer, reserved_end);
    std::fclose(writer);
    close(ends[0]);
}
#endif

}  // namespace

