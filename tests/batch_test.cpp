// gridbin-batch in process: its records and report rows, the command line, the lock, and the
// grids and collect steps run against the built gridbin. The pooled statistics the collect
// step reports are tests/pooled_stats_test.cpp; the whole batch on this machine and on Slurm,
// with GDAL reading the mosaic, is tests/batch/batch_test.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch/lock.h"
#include "app/batch/options.h"
#include "app/batch/places.h"
#include "app/batch/record.h"
#include "app/batch/run.h"
#include "platform/process.h"
#include "stats_checks.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using app::GridRecord;
using testing_stats::expect_same;
using testing_stats::one_run;

// An identity as a record keeps it, of no file in particular.
const char* const some_identity = "72000096 1700000000.000000123 131234 2049@node07";

// Each name goes through record_row and parse_record_row in several fields at once: alone as the
// input, inside the output, message and warning, and by its first byte in the output identity.
// Quoting that was right for the first columns but missing in a later one would still fail here.
TEST(BatchRecord, RowsReadBackWhateverTheNames)
{
    // names with blanks, commas, quotes, line ends and bytes that are no UTF-8
    const std::vector<std::string> names = {
        "tiles/a.asc", "tiles/south 2.asc", "a,b.asc", "say \"hi\".asc", "two\nlines.asc", "cr\r.asc",
        std::string("\xff\xfe odd\x01.asc"), ",", "\"",
    };
    for (const std::string& name : names) {
        GridRecord record;
        record.input = name;
        record.output = "out/" + name;
        record.state = "done";
        record.status = 0;
        record.seconds = 1.25;
        record.message = "no VRT: " + name + " cannot be named in XML";
        // The mean 40/12 = 3.333... has no finite decimal form, so the row must carry enough
        // digits for the number read back to pass expect_same.
        record.stats = StatsSummary{12, 0, 8, 40, 40.0 / 12, 2.5};
        record.warning = "warning: 3 cells of class 0 in out/" + name + " equal the output's nodata value";
        record.input_identity = some_identity;
        // The first byte of the name stands where the host goes. For the names "," and "\"" the
        // identity itself then needs quoting, and for the name that begins with \xff it holds a
        // byte that is no UTF-8.
        record.output_identity = "1 0.000000000 2 3@" + name.substr(0, 1);
        const std::string row = app::record_row(record);
        GridRecord back;
        ASSERT_TRUE(app::parse_record_row(row, back)) << row;
        EXPECT_EQ(back.input, name);
        EXPECT_EQ(back.output, record.output);
        EXPECT_EQ(back.message, record.message);
        EXPECT_EQ(back.status, 0);
        // Seconds are written with three decimals (the next test has 0.0125 come out as 0.013), so
        // exact equality can be asked only of a value such as 1.25 that three decimals hold.
        EXPECT_EQ(back.seconds, 1.25);
        EXPECT_EQ(back.warning, record.warning);
        EXPECT_EQ(back.input_identity, record.input_identity);
        EXPECT_EQ(back.output_identity, record.output_identity);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(back.stats);
        expect_same(*back.stats, *record.stats);
        // A carriage return stands only inside quotes, where every CSV reader keeps it.
        EXPECT_EQ(row.find('\r') == std::string::npos || row.find("\"cr\r.asc\"") != std::string::npos, true) << row;
    }
}

// Pins the exact bytes of a row: fifteen fields in the order of report_header, with a field left
// empty, not dropped, when it has no value. Records on disk have the same form, so a change here
// also changes which stored records can still be read.
TEST(BatchRecord, RowsAsTheReportShowsThem)
{
    // The values 1, 2, 3 give count 3, min 1, max 3, sum 6, mean 2 and deviation sqrt(2 / 2) = 1;
    // whole numbers are written without a decimal point. The blank in the names needs no quotes.
    GridRecord done{"tiles/a b.asc", "out/a b.dbl", "done", 0, 0.0125, "", StatsSummary{3, 1, 3, 6, 2, 1},
                    "", some_identity, "9 1.500000000 7 8@h"};
    EXPECT_EQ(app::record_row(done), "tiles/a b.asc,out/a b.dbl,done,0,0.013,,3,1,3,6,2,1,," + std::string(some_identity) +
                                         ",9 1.500000000 7 8@h\n");
    // A field with a comma or a quote is put in quotes and its own quotes are doubled, while the
    // message, which has neither, stays bare. Nine empty fields follow it: six statistics, the
    // warning and the two identities.
    GridRecord failed{"x,\"y\".asc", "out/x,\"y\".asc", "failed", 98, 0.004, "could not open input file x", {},
                      "", "", ""};
    EXPECT_EQ(app::record_row(failed), "\"x,\"\"y\"\".asc\",\"out/x,\"\"y\"\".asc\",failed,98,0.004,could not open "
                                       "input file x,,,,,,,,,\n");
    // Status and seconds are 0 in the record but empty in the row: a grid that is missing has no
    // run to report them for, and a written 0 would read as a run that succeeded.
    GridRecord missing{"m.asc", "out/m.asc", "missing", 0, 0, "", {}, "", "", ""};
    EXPECT_EQ(app::record_row(missing), "m.asc,out/m.asc,missing,,,,,,,,,,,,\n");
    // A carriage return alone is reason enough to quote a field. The message of a missing grid is
    // still written; it tells why the grid counts as missing.
    GridRecord cr{"a\rb.asc", "out/a\rb.asc", "missing", 0, 0, "its output is gone", {}, "", "", ""};
    EXPECT_EQ(app::record_row(cr), "\"a\rb.asc\",\"out/a\rb.asc\",missing,,,its output is gone,,,,,,,,,\n");
    // A done grid may lack statistics and an input identity. Its status 0 and its seconds are
    // written all the same, unlike those of a missing grid, and the comma in the warning brings
    // the quotes.
    GridRecord warned{"w.asc", "out/w.dbl", "done", 0, 1, "", {}, "warning: 51 cells of class 0, say", "", "1 1.000000000 1 1@h"};
    EXPECT_EQ(app::record_row(warned), "w.asc,out/w.dbl,done,0,1.000,,,,,,,,\"warning: 51 cells of class 0, say\",,"
                                       "1 1.000000000 1 1@h\n");
    // The six statistics columns carry the names of stats_names in the order of StatsSummary. The
    // header and the rows have to change together, since a reader matches them by position.
    EXPECT_EQ(app::report_header, "input,output,state,status,seconds,message,cell_count,min_value,max_value,"
                                     "value_sum,mean_value,std_dev,warning,input_identity,output_identity\n");
}

// Rows that are no record, or whose fields disagree: each is read as no record, so its grid
// runs again.
TEST(BatchRecord, MalformedRowsAreRefused)
{
    const std::string id = some_identity;
    // After the seconds come eight empty fields (message, six statistics, warning) and then both
    // identities, which makes fifteen. Most rows refused below are this one with a single thing
    // changed, so that a refusal points at that change.
    const std::string good = "a,b,done,0,1,,,,,,,,," + id + "," + id + "\n";
    GridRecord record;
    ASSERT_TRUE(app::parse_record_row(good, record));
    // A failed run may leave the output identity empty; a done one may not, as a row below shows.
    ASSERT_TRUE(app::parse_record_row("a,b,failed,5,1,oops,,,,,,,," + id + ",\n", record));
    ASSERT_TRUE(app::parse_record_row("a,b,done,0,1,,,,,,,,,," + id + "\n", record));  // input no file
    // The first four rows are an empty text, a row without its line end (as a write cut short
    // would leave it), a row with a byte after its line end, and a quote that opens and never
    // closes. Further down, 256 is refused as a status because an exit status ends at 255.
    for (const std::string& row : std::vector<std::string>{
             std::string(), good.substr(0, good.size() - 1), good + ",", "\"" + good, "a,b,c\n",
             "a,b,done,0,1,,,,,,,\n",                                  // the twelve fields of an older record
             "a,b,done,1,1,,,,,,,,," + id + "," + id + "\n",           // done with status 1
             "a,b,failed,0,1,,,,,,,,," + id + ",\n",                   // failed with status 0
             "a,b,missing,,,,,,,,,,,,\n",                              // a state of the report only
             "a,b,fine,0,1,,,,,,,,," + id + "," + id + "\n",
             "a,b,done,0,1,,,,,,,,," + id + ",\n",                     // done without its output's identity
             "a,b,done,x,1,,,,,,,,," + id + "," + id + "\n", "a,b,done,0.5,1,,,,,,,,," + id + "," + id + "\n",
             "a,b,failed,256,1,,,,,,,,,,\n", "a,b,done,0,-1,,,,,,,,," + id + "," + id + "\n",
             "a,b,done,0,1,,1,2,3,4,5,,," + id + "," + id + "\n",     // five of the six statistics
             "a,b,done,0,1,,,2,,,,,," + id + "," + id + "\n",
             "a,b,failed,5,1,,1,2,3,4,5,6,,,\n",                       // statistics of a failed run
             "a,b,failed,5,1,,,,,,,,warning: x,,\n",
             "a,b,failed,5,1,,,,,,,,,," + id + "\n",
             "a,b,done,0,1,,,,,,,,,12 1.5 1 1@h," + id + "\n",         // an identity that is none
             "a,b,done,0,1,,,,,,,,," + id + ",1 1.000000000 1 1\n",
             "a\rb,b,done,0,1,,,,,,,,," + id + "," + id + "\n",        // a carriage return outside quotes
         })
        EXPECT_FALSE(app::parse_record_row(row, record)) << row;
}

// An identity is text of the form "size seconds.nanoseconds inode device@host". The test checks
// how it is written and then, one field at a time, which changes make same_identity say that a
// file is no longer the recorded one.
TEST(BatchRecord, IdentityOfAFile)
{
    platform::FileStamp stamp;
    // Without this flag the stamp describes no file, and identity_text gives an empty text, as the
    // default FileStamp below shows.
    stamp.known = true;
    stamp.size = 72000096;
    stamp.mtime_seconds = 1700000000;
    // Written as nine digits, .000000123. Without the leading zeros the text would read as 0.123
    // seconds.
    stamp.mtime_nanoseconds = 123;
    stamp.inode = 131234;
    stamp.device = 2049;
    EXPECT_EQ(app::identity_text(stamp, "node07"), some_identity);
    EXPECT_EQ(app::identity_text(platform::FileStamp(), "node07"), "");
    EXPECT_TRUE(app::same_identity(some_identity, stamp, "node07"));
    // size, time to the nanosecond, inode; the device where the host is the one that recorded it
    const auto changed = [&](auto change) {
        // Works on a copy, so each case differs from the recorded stamp in just the one field that
        // `change` touches.
        platform::FileStamp other = stamp;
        change(other);
        return other;
    };
    EXPECT_FALSE(app::same_identity(some_identity, changed([](auto& s) { s.size += 1; }), "node07"));
    EXPECT_FALSE(app::same_identity(some_identity, changed([](auto& s) { s.mtime_nanoseconds += 1; }), "node07"));
    EXPECT_FALSE(app::same_identity(some_identity, changed([](auto& s) { s.mtime_seconds += 1; }), "node07"));
    EXPECT_FALSE(app::same_identity(some_identity, changed([](auto& s) { s.inode += 1; }), "node07"));
    EXPECT_FALSE(app::same_identity(some_identity, changed([](auto& s) { s.device += 1; }), "node07"));
    // Each host numbers its devices for itself, so one file on a shared file system can have
    // another device number on another node. With a different host the device is therefore not
    // compared; comparing it would make every grid look changed when a batch moves between nodes.
    EXPECT_TRUE(app::same_identity(some_identity, changed([](auto& s) { s.device += 1; }), "node08"));
    // An unknown stamp and an empty identity match nothing. A file that cannot be examined thus
    // counts as changed, which costs a further run but never keeps a stale record.
    EXPECT_FALSE(app::same_identity(some_identity, platform::FileStamp(), "node07"));
    EXPECT_FALSE(app::same_identity("", stamp, "node07"));
}

// A folder of one test's own below the system's temporary folder, there for as long as the object
// lives. Each test passes a different name, because constructing a second Scratch of the same name
// would empty the first one's folder.
struct Scratch {
    fs::path folder;
    explicit Scratch(const std::string& name)
        : folder(fs::temp_directory_path() / ("gridbin_batch_test_" + name))
    {
        // A test process that was killed never reached the destructor, and files it left here
        // would change which records and outputs the test finds.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
    std::string path(const std::string& name) const { return (folder / name).string(); }
};

// Reads in binary so that carriage returns and NUL bytes come back as they stand, which the list
// and record tests compare. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are there for a gridbin started next. The folder must exist already.
void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

TEST(BatchRecord, OneFilePerGridInSharedFolders)
{
    const Scratch scratch("records");
    const std::string status = scratch.path("status");
    const std::string path = app::record_path(status, "tiles/a.asc");
    const fs::path relative = fs::path(path).lexically_relative(status);
    // records/HH/HHHHHHHHHHHHHHHH.csv, HH the first two digits of the name's hash
    ASSERT_EQ(std::distance(relative.begin(), relative.end()), 3) << path;
    EXPECT_EQ(relative.begin()->string(), "records");
    const std::string file = relative.filename().string();
    // Sixteen digits of the hash and the four characters of ".csv".
    EXPECT_EQ(file.size(), 20u);
    // The subfolder repeats the first two digits of the file's name, which spreads the records of
    // a large batch over many folders instead of one.
    EXPECT_EQ(file.substr(0, 2), std::next(relative.begin())->string());
    EXPECT_EQ(file.substr(16), ".csv");
    EXPECT_NE(app::record_path(status, "tiles/b.asc"), path);

    GridRecord record{"tiles/a.asc", "out/a.asc", "done", 0, 0.5, "", {}, "", some_identity, some_identity};
    // Only the scratch folder exists at this point, so write_record has to make the status folder
    // and the two levels below it.
    ASSERT_TRUE(app::write_record(status, record));
    EXPECT_EQ(read_file(path), app::record_row(record));
    ASSERT_TRUE(app::read_record(status, "tiles/a.asc"));
    // A record found under a name's path that is another grid's (one hash for two names) is none.
    fs::create_directories(fs::path(app::record_path(status, "tiles/c.asc")).parent_path());
    // The row of a.asc is put where c.asc's record would be. Only by comparing the input named in
    // the row with the name asked for can read_record tell that it is not c.asc's.
    write_file(app::record_path(status, "tiles/c.asc"), app::record_row(record));
    EXPECT_FALSE(app::read_record(status, "tiles/c.asc"));
    app::remove_record(status, "tiles/a.asc");
    EXPECT_FALSE(app::read_record(status, "tiles/a.asc"));
    // Neither writing nor removing the record may leave a partial file beside it.
    EXPECT_FALSE(fs::exists(path + ".part"));
}

// The message is the last line that is not blank, without the progress dots before it and without
// its line end. "..\n..\nerror writing row 5 in o\n\n" gives "error writing row 5 in o", and
// output of dots alone gives no message at all.
TEST(BatchRun, LastMessageOfGridbinsOutput)
{
    // gridbin's output, the message kept
    const std::pair<std::string, std::string> cases[] = {
        {"....\n", ""},
        {"", ""},
        {"could not open input file x\n", "could not open input file x"},
        {"...error reading from x in row 4 (2 values read)\n", "error reading from x in row 4 (2 values read)"},
        {"error opening output grid o \r\n", "error opening output grid o"},
        {"..\n..\nerror writing row 5 in o\n\n", "error writing row 5 in o"},
        {"not enough memory", "not enough memory"},
    };
    for (const auto& [output, message] : cases)
        EXPECT_EQ(app::last_message(output), message) << output;
}

// Splits a list into one half-open range [first, end) for each task. A gap between ranges would
// leave grids that no task runs, and an overlap would have two tasks write the same output.
TEST(BatchRun, TaskSlicesCoverTheListOnce)
{
    // names, tasks
    const std::pair<long long, long long> cases[] = {{10, 3}, {1, 1}, {9, 9}, {1000000, 1000}, {1000003, 999}, {5, 1}};
    for (const auto& [names, tasks] : cases) {
        long long next = 0;
        for (long long task = 0; task < tasks; ++task) {
            long long first = 0;
            long long end = 0;
            app::task_slice(names, tasks, task, first, end);
            // Each slice starts where the one before ended; with the check after the loop this
            // proves that every name falls in exactly one slice.
            EXPECT_EQ(first, next);
            // Sizes differ by one at most: 10 names in 3 tasks give slices of 3 or 4, and 1000003
            // names in 999 tasks give 1001 or 1002, four of them the longer.
            EXPECT_GE(end - first, names / tasks);
            EXPECT_LE(end - first, names / tasks + 1);
            next = end;
        }
        // The last slice has to reach the end of the list, or the remainder of the division would
        // be lost.
        EXPECT_EQ(next, names);
    }
}

// Parses a command line given without the program's name, which is put in front here. No null
// pointer ends the array, so parse_batch_options must go by the count alone.
app::ParsedBatchOptions parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "gridbin-batch");
    return app::parse_batch_options(static_cast<int>(arguments.size()), arguments.data());
}

TEST(BatchOptions, TheCommandLine)
{
    // Mixes the accepted spellings in one line: "--name value", "--name=value", options after a
    // grid's name, and options given twice. What follows "--" is a name even when it starts with a
    // dash, as -b.asc does.
    const app::ParsedBatchOptions parsed =
        parse({"submit", "-o", "out", "-f:d", "--lower-limit=-5", "--class-width", "2.5", "a.asc", "--tasks", "7",
               "--time=10:00", "--mem", "1G", "--partition=p", "--account", "acc", "--sbatch=--qos=low",
               "--sbatch", "--nice=5", "--cpus-per-task", "2", "--wait", "--list", "l1", "--list=l2", "--", "-b.asc"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const app::BatchOptions& o = parsed.options;
    EXPECT_EQ(o.mode, app::BatchMode::submit);
    EXPECT_EQ(o.output_folder, "out");
    EXPECT_EQ(o.format, grid::GridEncoding::double_);
    // The answers stay text, exactly as typed, so that gridbin gets the caller's digits and not a
    // number converted and printed again.
    EXPECT_EQ(o.lower_limit, "-5");
    EXPECT_EQ(o.class_width, "2.5");
    EXPECT_EQ(o.grids, (std::vector<std::string>{"a.asc", "-b.asc"}));
    EXPECT_EQ(o.lists, (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(o.slurm.tasks, 7);
    EXPECT_EQ(o.slurm.time, "10:00");
    EXPECT_EQ(o.slurm.mem, "1G");
    EXPECT_EQ(o.slurm.partition, "p");
    EXPECT_EQ(o.slurm.account, "acc");
    // Repeated --sbatch options add up in their order. Each value is itself an option, so in the
    // form with a blank the next argument must be taken whatever it begins with.
    EXPECT_EQ(o.slurm.sbatch, (std::vector<std::string>{"--qos=low", "--nice=5"}));
    EXPECT_EQ(o.slurm.cpus_per_task, 2);
    EXPECT_TRUE(o.slurm.wait);
    // None of these four was given: the status folder goes into the output folder, the report and
    // the failed list into the status folder, and the mosaic beside the outputs.
    EXPECT_EQ(o.status_folder, "out/status");
    EXPECT_EQ(o.report, "out/status/report.csv");
    EXPECT_EQ(o.failed, "out/status/failed.list");
    EXPECT_EQ(o.mosaic, "out/mosaic.vrt");
    // An output is the output folder plus the input's base name, with the extension replaced by
    // the format's (.dbl for doubles) or added when the name has none. The input's own folder is
    // dropped, so inputs from different folders can meet at one output name.
    EXPECT_EQ(app::output_name(o, "tiles/n 1.asc"), "out/n 1.dbl");
    EXPECT_EQ(app::output_name(o, "tiles/plain"), "out/plain.dbl");
    EXPECT_EQ(o.nodata, "");
    EXPECT_FALSE(o.quiet);
    // the answers as gridbin takes them too; -q
    const app::ParsedBatchOptions short_answers = parse({"run", "-o", "out", "-l", "7", "-w=3", "-q", "a.asc"});
    ASSERT_TRUE(short_answers.ok) << short_answers.error;
    // Whatever spelling was used, gridbin gets the long names, each joined to its value by "=". A
    // negative value such as -5 then cannot be mistaken for an option.
    EXPECT_EQ(app::gridbin_arguments(short_answers.options),
              (std::vector<std::string>{"--lower-limit=7", "--class-width=3"}));
    EXPECT_TRUE(short_answers.options.quiet);
    // rerun needs no answers: the status folder keeps them
    EXPECT_TRUE(parse({"rerun", "-o", "out"}).ok);
    EXPECT_EQ(app::gridbin_arguments(o), (std::vector<std::string>{"--lower-limit=-5", "--class-width=2.5"}));
    // the outputs' nodata, in either spelling, handed to gridbin and to every step of the batch
    for (const char* name : {"--nodata", "-a_nodata"}) {
        // The value -1 is an argument of its own that begins with a dash; it has to be read as the
        // option's value, not as an unknown option.
        const app::ParsedBatchOptions n = parse({"run", "-o", "out", "--lower-limit=1", "--class-width=2", name, "-1"});
        ASSERT_TRUE(n.ok) << n.error;
        EXPECT_EQ(app::gridbin_arguments(n.options),
                  (std::vector<std::string>{"--lower-limit=1", "--class-width=2", "--nodata=-1"}));
        const std::vector<std::string> shared = app::shared_arguments(n.options);
        // Only the presence of the argument is checked, not its place among the shared ones.
        EXPECT_NE(std::find(shared.begin(), shared.end(), "--nodata=-1"), shared.end());
    }
    // gridbin's threads per grid: 1 unless given (0: gridbin's default), handed to every step
    EXPECT_EQ(o.threads_per_grid, 1);
    for (const auto& [given, threads] : {std::pair<const char*, int>{"--threads-per-grid=4", 4},
                                         {"--threads-per-grid=0", 0}, {"--threads-per-grid=5000", 1024}}) {
        const app::ParsedBatchOptions t = parse({"run", "-o", "out", "--lower-limit=1", "--class-width=2", given});
        ASSERT_TRUE(t.ok) << t.error;
        // A count above the limit is lowered, not refused: 5000 becomes 1024.
        EXPECT_EQ(t.options.threads_per_grid, threads) << given;
        const std::vector<std::string> shared = app::shared_arguments(t.options);
        // The steps are handed the number after that limit, so all of them agree on it.
        EXPECT_NE(std::find(shared.begin(), shared.end(), "--threads-per-grid=" + std::to_string(threads)),
                  shared.end()) << given;
    }
}

// The refusals that parsing alone can make, with their exact messages. Where a line has two faults
// the message tells which is found first: "-f:x" is reported as unknown although that line also
// lacks both answers. Numbers must be numbers to their last character, hence "1,5" and "50m" are
// refused.
TEST(BatchOptions, RefusedBeforeAnythingRuns)
{
    // arguments, the message
    const std::pair<std::vector<const char*>, std::string> cases[] = {
        {{}, "no mode given"},
        {{"walk"}, "unknown mode: walk"},
        {{"run", "--lower-limit", "1", "--class-width", "2", "a"}, "no output folder (-o FOLDER)"},
        {{"run", "-o", "out", "--lower-limit", "1", "a"}, "both answers are needed: --lower-limit X --class-width Y"},
        {{"run", "-o", "out", "--lower-limit", "1,5", "--class-width", "2"}, "not a number for the lower limit: 1,5"},
        {{"run", "-o", "out", "--lower-limit", "1", "--class-width=50m"}, "not a number for the class width: 50m"},
        {{"run", "-o", "out", "--lower-limit", "1", "--class-width", "2", "-j", "x"}, "not a count for -j: x"},
        {{"run", "-o", "out", "--lower-limit", "1", "--class-width", "2", "--tasks=-1"}, "not a count for --tasks: -1"},
        {{"run", "-o", "out", "--lower-limit", "1", "--class-width"}, "no value for --class-width"},
        {{"run", "-o", "out", "-f:x"}, "unknown option: -f:x"},
        {{"run", "-o", "out", "--verbose"}, "unknown option: --verbose"},
        // An option without a value is only ever the whole argument.
        {{"run", "-o", "out", "--wait=1"}, "unknown option: --wait=1"},
        {{"run", "-o", "out", "-f:t=x"}, "unknown option: -f:t=x"},
        {{"run", "-o", "out", "-of", "HFA"}, "unknown output format: HFA (-of GTiff, -of COG, or -f:t, -f:s, -f:d)"},
        {{"run", "-o", "out", "-f:d", "-co", "COMPRESS=DEFLATE"}, "-ot and -co are for GeoTIFF outputs (-of GTiff)"},
        {{"run", "-o", "out", "--lower-limit", "1", "--class-width", "2", "--nodata", "none"},
         "not a number for the nodata value: none"},
        // outputs in object storage: the status folder local and given
        {{"run", "-o", "/vsis3/b/out/", "-l", "1", "-w", "2", "/vsis3/b/tiles/"},
         "an output folder on a virtual file system (/vsis3/b/out/) needs a local status folder: --status FOLDER"},
        {{"rerun", "-o", "/vsigs/b/out/"},
         "an output folder on a virtual file system (/vsigs/b/out/) needs a local status folder: --status FOLDER"},
        {{"run", "-o", "out", "--status", "/vsis3/b/st", "-l", "1", "-w", "2"},
         "the status folder, report, failed list and mosaic are local files: /vsis3/b/st"},
        {{"run", "-o", "/vsis3/b/out/", "--status", "st", "--mosaic", "/vsis3/b/m.vrt", "-l", "1", "-w", "2"},
         "the status folder, report, failed list and mosaic are local files: /vsis3/b/m.vrt"},
        {{"run", "-o", "out", "-l", "1", "-w", "2", "--config", "AWS_HTTPS"}, "no value for --config (--config KEY VALUE)"},
        {{"run", "-o", "out", "-l", "1", "-w", "2", "--config", "A=B", "C"},
         "not a GDAL configuration option for --config: A=B"},
    };
    for (const auto& [arguments, message] : cases) {
        const app::ParsedBatchOptions parsed = parse(arguments);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, message);
    }
    // collect needs no answers: it runs nothing
    EXPECT_TRUE(parse({"collect", "-o", "out", "-f:s"}).ok);
}

// With outputs in object storage the batch's own files must still be local, so --status is
// required and the report and the mosaic follow that folder instead of the output folder.
TEST(BatchOptions, OutputsInABucket)
{
    const app::ParsedBatchOptions parsed =
        parse({"run", "-o", "/vsis3/b/classes/", "--status", "st", "-l", "1", "-w", "2", "/vsis3/b/tiles/"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // binary outputs too: their VRTs are written into the status folder
    EXPECT_TRUE(parse({"run", "-o", "/vsiaz/b/out/", "--status", "st", "-f:s", "-l", "1", "-w", "2"}).ok);
    const app::BatchOptions& o = parsed.options;
    EXPECT_EQ(o.report, "st/report.csv");
    // the mosaic is local, beside the records; its sources are the objects
    EXPECT_EQ(o.mosaic, "st/mosaic.vrt");
    // The output folder already ends in a slash and gets no second one; in a bucket "classes//t
    // 1.asc" would be another object.
    EXPECT_EQ(app::output_name(o, "/vsis3/b/tiles/t 1.asc"), "/vsis3/b/classes/t 1.asc");
    // Only what follows the last slash counts, also for a name inside an archive. The extension
    // becomes .asc, that of the default format.
    EXPECT_EQ(app::output_name(o, "/vsizip/a.zip/d/t2.txt"), "/vsis3/b/classes/t2.asc");
    // GDAL's settings, in GDAL's spelling, repeatable, before or after the names
    const app::ParsedBatchOptions config = parse({"run", "-o", "/vsis3/b/classes/", "--status", "st", "--config",
                                                  "AWS_HTTPS", "NO", "-l", "1", "-w", "2", "a.asc", "--config",
                                                  "AWS_S3_ENDPOINT", "127.0.0.1:9000"});
    ASSERT_TRUE(config.ok) << config.error;
    EXPECT_EQ(config.options.config, (std::vector<std::pair<std::string, std::string>>{
                                         {"AWS_HTTPS", "NO"}, {"AWS_S3_ENDPOINT", "127.0.0.1:9000"}}));
    // --config takes two arguments. Were only one consumed, "NO" and the endpoint would turn up
    // here as grids.
    EXPECT_EQ(config.options.grids, (std::vector<std::string>{"a.asc"}));
}

// raster_name decides by the last extension in any letter case, and expand_folders uses such names
// to turn a folder into the list of its rasters.
TEST(BatchRun, RasterNamesAndFolders)
{
    for (const char* name : {"a.asc", "a.ASC", "b.grd", "c.dbl", "d.flt", "e.bin", "f.tif", "g.TiFf", "h.gtif",
                             "i.GTIFF", "/vsis3/b/t.tif"})
        EXPECT_TRUE(app::raster_name(name)) << name;
    // The near misses: a side file whose last extension is another ("a.asc.aux.xml"), an extension
    // with no name before it (".asc"), and a name that ends in a slash.
    for (const char* name : {"a.txt", "a.prj", "a.asc.aux.xml", "a.tif.ovr", "plain", ".asc", "a.vrt", "a.asc/"})
        EXPECT_FALSE(app::raster_name(name)) << name;
    // a folder: its rasters, one level deep, in byte order; other names as they are
    const Scratch scratch("folders");
    fs::create_directories(scratch.path("tiles/sub"));
    for (const char* name : {"b.asc", "A.TIF", "c.prj", "a b.flt", "sub/d.asc"})
        write_file(scratch.path(std::string("tiles/") + name), "x");
    fs::create_directories(scratch.path("tiles/x.asc"));  // a folder of a raster's name
    fs::create_directories(scratch.path("empty"));
    std::vector<std::string> names = {"first.asc", scratch.path("tiles"), "/vsis3/b/t.asc"};
    std::string error;
    // The list is changed in place: a folder's rasters take the folder's position, and the names
    // before and after it keep theirs.
    ASSERT_TRUE(app::expand_folders(names, error)) << error;
    const std::string tiles = scratch.path("tiles") + "/";
    // Byte order puts capitals before small letters, so A.TIF comes first. Left out are c.prj (no
    // raster), sub/d.asc (a level too deep) and the folder named x.asc.
    EXPECT_EQ(names, (std::vector<std::string>{"first.asc", tiles + "A.TIF", tiles + "a b.flt", tiles + "b.asc",
                                               "/vsis3/b/t.asc"}));
    names = {scratch.path("empty")};
    // A folder without rasters is an error, not an empty addition, so a mistyped folder does not
    // pass as a batch with nothing to do.
    EXPECT_FALSE(app::expand_folders(names, error));
    EXPECT_EQ(error, "no rasters in " + scratch.path("empty") +
                         " (.asc, .grd, .dbl, .flt, .bin, .tif, .tiff, .gtif, .gtiff)");
}

TEST(BatchOptions, GeoTiffOutputs)
{
    // In "-co=COMPRESS=DEFLATE" only the first "=" separates the option from its value; the second
    // belongs to the creation option.
    const app::ParsedBatchOptions parsed =
        parse({"run", "-o", "out", "-of", "GTiff", "-ot", "Int16", "-co=COMPRESS=DEFLATE", "-co", "TILED=YES",
               "--lower-limit", "1", "--class-width", "2"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(app::output_name(parsed.options, "in/dem.asc"), "out/dem.tif");
    EXPECT_EQ(app::format_arguments(parsed.options),
              (std::vector<std::string>{"-of", "GTiff", "-ot", "Int16", "-co", "COMPRESS=DEFLATE", "-co", "TILED=YES"}));
    // -of as gridbin takes it: GTiff or COG, in any letter case; nothing else.
    const struct {
        const char* given;
        const char* passed;  // nullptr: refused
    } formats[] = {{"gtiff", "GTiff"}, {"GTIFF", "GTiff"}, {"gTiff", "GTiff"}, {"COG", "COG"}, {"cog", "COG"},
                   {"PNG", nullptr}, {"COGS", nullptr}};
    for (const auto& format : formats) {
        const app::ParsedBatchOptions each =
            parse({"run", "-o", "out", "-of", format.given, "--lower-limit", "1", "--class-width", "2"});
        // The table's null pointer marks a refused name, so parsing must succeed exactly when
        // there is a spelling to pass on.
        ASSERT_EQ(each.ok, format.passed != nullptr) << format.given << ": " << each.error;
        if (format.passed) {
            // The name passed on has one fixed spelling whatever the letter case typed, so "gtiff"
            // and "GTIFF" give equal arguments.
            EXPECT_EQ(app::format_arguments(each.options), (std::vector<std::string>{"-of", format.passed}));
            EXPECT_EQ(app::output_name(each.options, "in/dem.asc"), "out/dem.tif");
        }
    }
}

// Runs the whole command inside this process, with what it prints caught in a temporary file. It
// returns the exit status and replaces `printed`, so one string can serve a series of calls.
int batch(std::vector<std::string> arguments, std::string& printed)
{
    arguments.insert(arguments.begin(), "gridbin-batch");
    // The pointers lead into the strings of `arguments`, which must not change from here until
    // batch_run has returned.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    std::FILE* out = std::tmpfile();
    const int status = app::batch_run(static_cast<int>(pointers.size()), pointers.data(), out);
    printed = testing_files::contents(out);
    std::fclose(out);
    return status;
}

TEST(BatchRun, UsageAndListsThatCannotRun)
{
    std::string printed;
    EXPECT_EQ(batch({"run", "-o", "out"}, printed), app::batch_status_trouble);
    // Only the first line is compared, as the usage text follows it.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "gridbin-batch: both answers are needed: --lower-limit X --class-width Y\n");
    EXPECT_NE(printed.find("usage: gridbin-batch run "), std::string::npos);
    EXPECT_EQ(batch({"--version"}, printed), app::batch_status_ok);
    EXPECT_EQ(printed, "gridbin-batch " GRIDBIN_PROJECT_VERSION "\n");

    const Scratch scratch("lists");
    const std::vector<std::string> answers = {"--lower-limit", "100", "--class-width", "50", "-o",
                                              scratch.path("out")};
    // Puts the answers before the given arguments and then the mode before both, since the mode
    // has to come first.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), answers.begin(), answers.end());
        more.insert(more.begin(), "run");
        return more;
    };
    EXPECT_EQ(batch(with({}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: no grids given\n");
    EXPECT_EQ(batch(with({"--list", scratch.path("none")}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: cannot read the list " + scratch.path("none") + "\n");
    // On Linux a folder can be opened for reading and only the read itself fails, so a list that
    // opens has not yet proved readable.
    fs::create_directories(scratch.path("folder"));
    EXPECT_EQ(batch(with({"--list", scratch.path("folder")}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: cannot read the list " + scratch.path("folder") + "\n");
    EXPECT_EQ(batch(with({"a/x.asc", "a/x.asc"}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: a/x.asc is in the list twice\n");
    // Both inputs keep only their base name and would become out/x.asc, the later one replacing
    // the earlier, so the batch is refused.
    EXPECT_EQ(batch(with({"a/x.asc", "b/x.asc"}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: two grids would write " + scratch.path("out") + "/x.asc\n");
    // The refusals above came before anything was made: not even the output folder exists.
    EXPECT_FALSE(fs::exists(scratch.path("out")));

    // A status folder keeps the answers and format of its batch: another batch is refused there.
    fs::create_directories(scratch.path("out/status"));
    // The stored class width is 25 and the batch below asks for 50. Mixing the two in one status
    // folder would report grids of different classes as one set.
    write_file(scratch.path("out/status/settings"), "--lower-limit=100\n--class-width=25\n-f:t\n");
    EXPECT_EQ(batch(with({"a/x.asc"}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: " + scratch.path("out/status") +
                           " holds the records of a batch with other answers or format; give it another output "
                           "folder (-o) or status folder (--status)\n");
}

TEST(BatchRun, ListsOneNameALineOrNulSeparated)
{
    const Scratch scratch("names");
    // The blank line is skipped, and the last name counts although no line end follows it.
    write_file(scratch.path("lines"), "a.asc\nb c.asc\n\nd.asc");
    // The length 14 is given because a string built from the literal alone would stop at the first
    // NUL. A NUL anywhere makes the list NUL-separated, so the line end in "e\nf.asc" belongs to
    // the name.
    write_file(scratch.path("nul"), std::string("e\nf.asc\0g.asc\0", 14));
    // lines ending CRLF, as a list written on Windows: the carriage returns are no part of the names
    write_file(scratch.path("crlf"), "h.asc\r\ni j.asc\r\n\r\nk.asc\r");
    // a NUL-separated list keeps every byte but the NUL
    write_file(scratch.path("nul cr"), std::string("l\r\0", 3));
    app::BatchOptions options;
    options.grids = {"first.asc"};
    options.lists = {scratch.path("lines"), scratch.path("nul"), scratch.path("crlf"), scratch.path("nul cr")};
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(app::batch_names(options, names, error));
    // Names from the command line come first, then each list's in the order given.
    EXPECT_EQ(names, (std::vector<std::string>{"first.asc", "a.asc", "b c.asc", "d.asc", "e\nf.asc", "g.asc", "h.asc",
                                               "i j.asc", "k.asc", "l\r"}));
}

// The grids step (what each xargs job runs) and the collect step, against the built gridbin.
TEST(BatchRun, GridsThenCollect)
{
    // Follows one batch of a grid that works and a grid that fails through its steps: grids writes
    // a record for each, collect reads the records back, and inputs and outputs are then removed
    // to see the report change.
    const Scratch scratch("grids");
    const std::string good = scratch.path("in 1.asc");
    const std::string bad = scratch.path("bad.asc");
    // Six cells, one of them nodata. With lower limit 100 and class width 50 the class is
    // floor((value - 100) / 50): 100, 150, 220, 260 and 300 give 0, 1, 2, 3 and 4.
    write_file(good, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
                     "100 150 -9999\n220 260 300\n");
    write_file(bad, "no grid\n");
    const std::string out = scratch.path("out");
    fs::create_directories(out);
    const std::vector<std::string> shared = {"-o", out, "-f:d", "--lower-limit=100", "--class-width=50",
                                             "--gridbin", GRIDBIN_DEFAULT_EXE};
    auto step = [&](const std::string& mode, std::vector<std::string> more, std::string& printed) {
        more.insert(more.begin(), shared.begin(), shared.end());
        more.insert(more.begin(), mode);
        return batch(more, printed);
    };
    std::string printed;
    // One grid that fails makes the step's status "not done" but does not stop the others: the
    // record of the good one is read below.
    EXPECT_EQ(step("grids", {good, bad}, printed), app::batch_status_not_done);
    EXPECT_EQ(printed, bad + ": status 98: could not recognise file format (ascii, single or double) for " + bad + "\n");
    const std::optional<GridRecord> record = app::read_record(out + "/status", good);
    // The record is dereferenced from here on, so the test has to end when there is none.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, "done");
    EXPECT_EQ(record->output, out + "/in 1.dbl");
    EXPECT_EQ(record->message, "");
    ASSERT_TRUE(record->stats);
    expect_same(*record->stats, one_run({0, 1, 2, 3, 4}));

    // Done grids are not run again: with no gridbin to run, only the failed one fails anew.
    std::vector<std::string> again = {"-o", out, "-f:d", "--lower-limit=100", "--class-width=50", "--gridbin",
                                      scratch.path("no-gridbin"), good, bad};
    again.insert(again.begin(), "grids");
    // The path given for gridbin does not exist, so any grid that was started would fail. Only the
    // bad one is printed, which shows that the good one was taken from its record.
    EXPECT_EQ(batch(again, printed), app::batch_status_not_done);
    // 127 is the status a shell gives for a command it cannot find.
    EXPECT_EQ(printed, bad + ": status 127: cannot run " + scratch.path("no-gridbin") + ": No such file or directory\n");

    EXPECT_EQ(step("collect", {good, bad, scratch.path("never.asc")}, printed), app::batch_status_not_done);
    // From the classes 0 to 4: sum 10, mean 2, sum of squares 30, so the deviation is sqrt((30 -
    // 10 * 10 / 5) / 4) = sqrt(2.5) = 1.5811...
    EXPECT_EQ(printed.substr(0, printed.find("report:")),
              "3 grids: 1 done, 1 failed, 1 missing\n"
              "statistics of 1 grids: cell_count 5, min_value 0, max_value 4, value_sum 10, mean_value 2, "
              "std_dev 1.5811388300841898\n");
    EXPECT_NE(printed.find("report: " + out + "/status/report.csv\nto run again: " + out + "/status/failed.list\n"),
              std::string::npos);
    // The list of what to run again holds the failed and the missing grids, in the order of the
    // batch.
    EXPECT_EQ(read_file(out + "/status/failed.list"), bad + "\n" + scratch.path("never.asc") + "\n");
    const std::string report = read_file(out + "/status/report.csv");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), app::report_header);
    EXPECT_NE(report.find("\n" + scratch.path("never.asc") + "," + out + "/never.dbl,missing,,,,,,,,,,,,\n"),
              std::string::npos);

    // An output removed since its run makes the grid missing again, and the next run runs it.
    // The batch is the status folder's: a collect of one grid reports all of it, but for
    // never.asc, whose input is gone.
    fs::remove(out + "/in 1.dbl");
    // The good grid has lost its output and counts as missing, the bad one keeps its failed record
    // although it was not named, and never.asc drops out.
    EXPECT_EQ(step("collect", {good}, printed), app::batch_status_not_done);
    EXPECT_EQ(printed.substr(0, printed.find("report:")),
              "left the batch: 1 grids whose inputs are gone\n2 grids: 0 done, 1 failed, 1 missing\n");
    EXPECT_NE(read_file(out + "/status/report.csv").find(",missing,,,its output is gone,"), std::string::npos);
    EXPECT_EQ(read_file(out + "/status/failed.list"), good + "\n" + bad + "\n");
    // The names end in NUL bytes, so a name with a line end in it can be kept. Each '\0' is added
    // as a character; inside a string literal it would end the text.
    EXPECT_EQ(read_file(out + "/status/batch.list"), good + '\0' + bad + '\0');
    // The status speaks only for the grids this step was given, so it is ok although the bad grid
    // is still failed in the batch.
    EXPECT_EQ(step("grids", {good}, printed), app::batch_status_ok);
    EXPECT_TRUE(fs::exists(out + "/in 1.dbl"));
    fs::remove(bad);
    // No names are given: the batch is the one the status folder keeps. With the bad grid's input
    // removed only the done grid is left, which makes the whole batch ok.
    EXPECT_EQ(step("collect", {}, printed), app::batch_status_ok);
    EXPECT_EQ(printed.substr(0, printed.find("statistics")),
              "left the batch: 1 grids whose inputs are gone\n1 grids: 1 done, 0 failed, 0 missing\n");
    EXPECT_EQ(read_file(out + "/status/failed.list"), "");
}

// What makes a record no longer true, each in the grids and collect steps: the grid is
// reported missing with the reason and runs again.
TEST(BatchRun, RecordsOnlyWhileTheyAreTrue)
{
    const Scratch scratch("truth");
    const std::string text = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
    fs::create_directories(scratch.path("a"));
    fs::create_directories(scratch.path("b"));
    // Two inputs with one base name, hence one output, out/x.asc. Each call of `step` names only
    // one of them, so the check for two grids with the same output does not stop it.
    const std::string a = scratch.path("a/x.asc");
    const std::string b = scratch.path("b/x.asc");
    write_file(a, text + "100 150\n");  // classes 0 1
    write_file(b, text + "300 350\n");  // classes 4 5
    const std::string out = scratch.path("out");
    fs::create_directories(out);
    auto step = [&](const std::string& mode, const std::string& grid, std::string& printed) {
        return batch({mode, "-o", out, "-f:t", "--lower-limit=100", "--class-width=50", "--gridbin",
                      GRIDBIN_DEFAULT_EXE, grid},
                     printed);
    };
    // Cuts the header off by the length of the input's, which holds while the output's header is
    // as long. An output shorter than that makes substr throw, and the test fails.
    auto classes = [&] { return read_file(out + "/x.asc").substr(text.size()); };
    auto report_row = [&](const std::string& grid) {
        const std::string report = read_file(out + "/status/report.csv");
        // The line end before the name ties the match to the start of a row, as the same name
        // could also stand inside a message. The row comes back with its own line end, or as an
        // empty string when there is none.
        const std::size_t at = report.find("\n" + grid + ",");
        return at == std::string::npos ? std::string() : report.substr(at + 1, report.find('\n', at + 1) - at);
    };
    std::string printed;
    // a, then b into the same output, then a again: a runs again, as its output holds b's classes.
    ASSERT_EQ(step("grids", a, printed), app::batch_status_ok) << printed;
    ASSERT_EQ(step("grids", b, printed), app::batch_status_ok) << printed;
    EXPECT_EQ(classes(), "4\t5\n");
    EXPECT_EQ(step("collect", a, printed), app::batch_status_not_done);
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), "1 grids: 0 done, 0 failed, 1 missing\n");
    // The record of a.asc is still there and says done, but the identity it holds for the output
    // is that of the file before b's run replaced it.
    EXPECT_EQ(report_row(a), a + "," + out + "/x.asc,missing,,,its output has changed since its run,,,,,,,,,\n");
    ASSERT_EQ(step("grids", a, printed), app::batch_status_ok) << printed;
    EXPECT_EQ(classes(), "0\t1\n");
    EXPECT_EQ(step("collect", a, printed), app::batch_status_ok) << printed;

    // The input replaced after its grid was done: it runs again.
    write_file(a + ".new", text + "200 250\n");
    // The new text has as many bytes as the old one, so size alone could not show the change; the
    // renamed file brings its own inode and time.
    fs::rename(a + ".new", a);
    EXPECT_EQ(step("collect", a, printed), app::batch_status_not_done);
    EXPECT_EQ(report_row(a), a + "," + out + "/x.asc,missing,,,its input has changed since its run,,,,,,,,,\n");
    ASSERT_EQ(step("grids", a, printed), app::batch_status_ok) << printed;
    // (200 - 100) / 50 = 2 and (250 - 100) / 50 = 3.
    EXPECT_EQ(classes(), "2\t3\n");

    // A record whose state and status disagree is corrupt: missing, and run again.
    const std::string record = app::record_path(out + "/status", a);
    std::string row = read_file(record);
    // Makes sure that the replacement below hits the state and status fields: before them stand
    // the input, a comma, the output folder and the six characters of "/x.asc", so 7 more than the
    // two lengths.
    ASSERT_EQ(row.find(",done,0,"), a.size() + out.size() + 7) << row;
    row.replace(row.find(",done,0,"), 8, ",done,1,");
    write_file(record, row);
    EXPECT_FALSE(app::read_record(out + "/status", a));
    EXPECT_EQ(step("collect", a, printed), app::batch_status_not_done);
    EXPECT_EQ(report_row(a), a + "," + out + "/x.asc,missing,,,its record is corrupt,,,,,,,,,\n");
    // With the output spoiled, the right classes can only come back if gridbin really runs again.
    write_file(out + "/x.asc", "not the classes\n");
    ASSERT_EQ(step("grids", a, printed), app::batch_status_ok) << printed;
    EXPECT_EQ(classes(), "2\t3\n");
    EXPECT_EQ(step("collect", a, printed), app::batch_status_ok) << printed;
}

// The lock of a status folder, taken and refused in this process: a holder that runs (this
// process), one of another host, one that has ended (a process gone), one it does not name.
TEST(BatchLock, OneBatchAtATime)
{
    const Scratch scratch("lock");
    const std::string status = scratch.path("status");
    fs::create_directories(status);
    const app::LockHolder me = app::own_holder();
    std::FILE* out = std::tmpfile();
    // Returns what was printed since the last call and starts a new file, so each message is
    // compared on its own. `out` is captured by reference because the calls of take_lock that
    // follow must write to the new file.
    auto printed = [&] {
        const std::string text = testing_files::contents(out);
        std::fclose(out);
        out = std::tmpfile();
        return text;
    };
    ASSERT_TRUE(app::take_lock(status, me, out));
    EXPECT_EQ(read_file(status + "/lock"), "host=" + me.host + " pid=" + std::to_string(me.pid) + "\n");
    // The holder named in the lock is this very process, which is running, so even the same holder
    // is refused a second time.
    EXPECT_FALSE(app::take_lock(status, me, out));
    EXPECT_EQ(printed(), "gridbin-batch: " + status + " is held by another batch: pid " + std::to_string(me.pid) +
                             " on host " + me.host + " (remove " + status + "/lock only if it has ended)\n");
    app::LockHolder jobs = me;
    jobs.jobs = {"41", "42"};
    // The lock passes from the process to the Slurm jobs it submitted without being free in
    // between. From then on only a holder with the same jobs can release it.
    app::change_lock(status, me, jobs);
    EXPECT_EQ(read_file(status + "/lock"), "host=" + me.host + " pid=" + std::to_string(me.pid) + " jobs=41,42\n");
    app::release_lock(status, me);  // no longer its holder: kept
    EXPECT_TRUE(fs::exists(status + "/lock"));
    app::release_lock(status, jobs);
    EXPECT_FALSE(fs::exists(status + "/lock"));

    // a process of another host cannot be asked: taken as running
    write_file(status + "/lock", "host=elsewhere.invalid pid=1\n");
    EXPECT_FALSE(app::take_lock(status, me, out));
    EXPECT_EQ(printed(), "gridbin-batch: " + status + " is held by another batch: pid 1 on host elsewhere.invalid "
                         "(remove " + status + "/lock only if it has ended)\n");
    write_file(status + "/lock", "nobody\n");
    // A lock that cannot be parsed counts as held: nobody can be asked whether that batch still
    // runs.
    EXPECT_FALSE(app::take_lock(status, me, out));
    EXPECT_EQ(printed(), "gridbin-batch: " + status + " is held by another batch: one it does not name (remove " +
                             status + "/lock only if it has ended)\n");
    // a process of this host that has ended: taken over
    const platform::ProcessOutcome ended = platform::run_process({"sh", "-c", "echo $$"}, 64);
    ASSERT_TRUE(ended.started);
    // The shell printed its own process number, and run_process has already waited for it, so the
    // number belongs to a process that has ended.
    const std::string gone = ended.output.substr(0, ended.output.find('\n'));
    write_file(status + "/lock", "host=" + me.host + " pid=" + gone + "\n");
    EXPECT_TRUE(app::take_lock(status, me, out));
    EXPECT_EQ(printed(), "gridbin-batch: took over the lock of " + status + " from a batch that has ended: pid " + gone +
                             " on host " + me.host + "\n");
    app::release_lock(status, me);
    // The status folder is empty again: taking over and releasing leave neither the lock nor a
    // helper file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(status), fs::directory_iterator()), 0);
    std::fclose(out);

    app::LockHolder back;
    EXPECT_TRUE(app::parse_holder("host=n1 pid=7 jobs=5,6\n", back));
    EXPECT_EQ(app::holder_description(back), "Slurm jobs 5, 6 (pid 7 on host n1)");
    // Refused are a text without its line end (perhaps half written), one that lacks the host or
    // the process number, a number that is none, an empty job or job list, and a key that is not
    // known.
    for (const char* text : {"host=n1 pid=7", "host=n1\n", "pid=7\n", "host=n1 pid=x\n", "host=n1 pid=7 jobs=\n",
                             "host=n1 pid=7 jobs=5,\n", "host=n1 pid=7 more=1\n"})
        EXPECT_FALSE(app::parse_holder(text, back)) << text;
}

// A warning is kept only when it is the last message. When an error follows, as in the last case,
// the result is empty, in line with parse_record_row, which refuses a failed record that carries a
// warning.
TEST(BatchRun, WarningOfARunKept)
{
    const std::pair<std::string, std::string> cases[] = {
        {"....\n", ""},
        {"..\nwarning: 51 cells of class 0 in out/x.tif equal the output's nodata value and read as nodata; "
         "choose another with --nodata\n",
         "warning: 51 cells of class 0 in out/x.tif equal the output's nodata value and read as nodata; "
         "choose another with --nodata"},
        {"warning: x\nerror writing row 5 in o\n", ""},
    };
    for (const auto& [output, warning] : cases)
        EXPECT_EQ(app::final_warning(output), warning) << output;
}

}  // namespace
