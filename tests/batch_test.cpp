// gridbin-batch in process: its records and report rows, the pooled statistics, the command
// line, and the grids and collect steps run against the built gridbin. The whole batch on
// this machine and on Slurm, with GDAL reading the mosaic, is tests/batch/batch_test.py.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/batch_options.h"
#include "app/batch_record.h"
#include "app/batch_run.h"
#include "stats/pooled_stats.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using app::GridRecord;

// The reference the pooled figures are held against. The nodata of -9999 makes stats_add count
// values above -9998, which takes in every value these tests draw. An empty list gives count, min,
// max and sum 0 from the field initializers, with both markers.
StatsSummary one_run(const std::vector<double>& values)
{
    RunningStats running;
    stats_reset(running, -9999);
    for (double v : values)
        stats_add(running, v);
    return stats_finish(running);
}

// Compares with exact equality, not within a tolerance, so one differing last bit fails. The
// checks are non-fatal: a mismatch in one figure still lets the remaining ones be reported. A NaN
// would fail even against a NaN.
void expect_same(const StatsSummary& got, const StatsSummary& want)
{
    EXPECT_EQ(got.cell_count, want.cell_count);
    EXPECT_EQ(got.min_value, want.min_value);
    EXPECT_EQ(got.max_value, want.max_value);
    EXPECT_EQ(got.value_sum, want.value_sum);
    EXPECT_EQ(got.mean_value, want.mean_value);
    EXPECT_EQ(got.std_dev, want.std_dev);
}

// Whole class values cut into grids of the given sizes: the pooled six must be those of one
// run over every value, to the last bit.
TEST(PooledStats, EqualOneRunOverEveryCell)
{
    // centre of the class values, their spread, the sizes of the grids
    const struct { double centre; int spread; std::vector<int> sizes; } cases[] = {
        {4, 4, {452, 404, 0, 788, 920, 469, 420, 790, 365}},
        {0, 20, {1, 2, 3, 1000, 2, 1, 0}},
        {1e4, 20, {2000, 2000, 800}},
        {-50, 3, {2, 2, 2, 2}},
        {7, 0, {3, 10, 1}},
        {1e5, 100, {5000, 5000, 1, 2}},
    };
    // The fixed seed makes a failure repeatable: the same build draws the same grids on each run.
    std::mt19937 random(19);
    for (const auto& c : cases) {
        // Offsets and centres are whole numbers, so sums and sums of squares are whole too. The
        // largest case, about 10000 values near 1e5, has squares adding up to about 1e14, well
        // under 2^53. Doubles hold that exactly whatever the order of adding, and exact equality
        // relies on it; larger centres or fractions would break the test.
        std::uniform_int_distribution<int> offset(-c.spread, c.spread);
        std::vector<double> every;
        PooledStats pooled;
        for (int size : c.sizes) {
            std::vector<double> grid;
            for (int i = 0; i < size; ++i)
                grid.push_back(c.centre + offset(random));
            // Grids of one or two cells arrive with std_dev at the -9999 marker, so their squares
            // cannot be recovered from it. For them min and max are the values themselves: a grid
            // of 3 and 5 has squares adding up to 9 + 25 = 34.
            pooled_add(pooled, one_run(grid));
            every.insert(every.end(), grid.begin(), grid.end());
        }
        // Adds the centre to any failure message below, since expect_same alone would not tell
        // which case failed.
        SCOPED_TRACE(c.centre);
        expect_same(pooled_finish(pooled), one_run(every));
        // Grids in which nothing was counted are included: the second case has seven sizes, the
        // last of them 0, and expects 7.
        EXPECT_EQ(pooled.grids, static_cast<double>(c.sizes.size()));
    }
}

// A single output's header holds its six narrowed to 32 bits; the sum of squares recovered from
// them is still the whole number it was, so the pooled figures are those of the 64-bit run.
TEST(PooledStats, FromStatisticsNarrowedTo32Bits)
{
    // Values from 0 to 8 keep the largest possible sum at 3000 * 8 = 24000, below 2^24, so a float
    // holds count, min, max and sum exactly. The narrowing can cost digits in the mean and the
    // deviation alone.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 8);
    std::vector<double> every;
    PooledStats pooled;
    for (int size : {452, 404, 788, 920, 469, 420, 790, 365, 3000}) {
        std::vector<double> grid;
        for (int i = 0; i < size; ++i)
            grid.push_back(value(random));
        const StatsSummary s = one_run(grid);
        // Through float and back to double: the figure keeps 32-bit precision but has the type
        // StatsSummary needs.
        auto narrow = [](double x) { return static_cast<double>(static_cast<float>(x)); };
        pooled_add(pooled, {narrow(s.cell_count), narrow(s.min_value), narrow(s.max_value), narrow(s.value_sum),
                            narrow(s.mean_value), narrow(s.std_dev)});
        every.insert(every.end(), grid.begin(), grid.end());
    }
    expect_same(pooled_finish(pooled), one_run(every));
}

// A pool that was given a grid without counted cells must look like one run over nothing. The
// zeros for min and max are the initial field values, not values found in a grid.
TEST(PooledStats, NoCellsGiveTheMarkers)
{
    PooledStats pooled;
    pooled_add(pooled, one_run({}));
    expect_same(pooled_finish(pooled), StatsSummary{0, 0, 0, 0, -9999, -9999});
}

// Writes each record as a row and parses it back. The name goes into the input, the output and the
// message, so three fields of one row need the quoting at once.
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
        record.state = "failed";
        record.status = 5;
        // Rows carry seconds to three decimals, so the value must survive that rounding to compare
        // equal; 1.25 does, 0.0125 would not.
        record.seconds = 1.25;
        record.message = "error reading from " + name + " in row 3 (2 values read)";
        // The mean 40.0 / 12 has no finite decimal form. It comes back equal only when the row
        // prints enough digits to identify the double.
        record.stats = StatsSummary{12, 0, 8, 40, 40.0 / 12, 2.5};
        const std::string row = app::record_row(record);
        GridRecord back;
        // Fatal, because the checks below would otherwise compare a record that was not filled in.
        ASSERT_TRUE(app::parse_record_row(row, back)) << row;
        EXPECT_EQ(back.input, name);
        EXPECT_EQ(back.output, record.output);
        EXPECT_EQ(back.message, record.message);
        EXPECT_EQ(back.status, 5);
        EXPECT_EQ(back.seconds, 1.25);
        // The statistics are optional in a record and are dereferenced on the next line, so an
        // empty one must end the test here.
        ASSERT_TRUE(back.stats);
        expect_same(*back.stats, *record.stats);
    }
}

// Fixes the exact text of a row for each state. A failed grid keeps status and seconds but leaves
// the six statistics empty; a missing one leaves status and seconds empty as well, although its
// record holds 0 for both. The number of fields stays at twelve.
TEST(BatchRecord, RowsAsTheReportShowsThem)
{
    // The 0.0125 seconds appear as 0.013. The blank in the name needs no quotes.
    GridRecord done{"tiles/a b.asc", "out/a b.dbl", "done", 0, 0.0125, "", StatsSummary{3, 1, 3, 6, 2, 1}};
    EXPECT_EQ(app::record_row(done), "tiles/a b.asc,out/a b.dbl,done,0,0.013,,3,1,3,6,2,1\n");
    // A comma or quote in a field puts the field in quotes and doubles the quotes inside, so
    // x,"y".asc becomes "x,""y"".asc". The message has neither and stays bare.
    GridRecord failed{"x,\"y\".asc", "out/x,\"y\".asc", "failed", 98, 0.004, "could not open input file x", {}};
    EXPECT_EQ(app::record_row(failed),
              "\"x,\"\"y\"\".asc\",\"out/x,\"\"y\"\".asc\",failed,98,0.004,could not open input file x,,,,,,\n");
    GridRecord missing{"m.asc", "out/m.asc", "missing", 0, 0, "", {}};
    EXPECT_EQ(app::record_row(missing), "m.asc,out/m.asc,missing,,,,,,,,,\n");
    EXPECT_STREQ(app::report_header, "input,output,state,status,seconds,message,cell_count,min_value,max_value,"
                                     "value_sum,mean_value,std_dev\n");
}

// The rows in turn: empty, without its line end, with text after the line end, with a quote left
// open, with a status that is no number, with five of the six statistics, and with three fields.
// The row lacking its line end is what a write cut short would leave.
TEST(BatchRecord, MalformedRowsAreRefused)
{
    GridRecord record;
    for (const std::string row : {"", "a,b,done,0,1,,,,,,,", "a,b,done,0,1,,,,,,,\n,", "\"a,b,done,0,1,,,,,,,\n",
                                  "a,b,done,x,1,,,,,,,\n", "a,b,done,0,1,,1,2,3,4,5,\n", "a,b,c\n"})
        EXPECT_FALSE(app::parse_record_row(row, record)) << row;
}

// A folder of its own for one test, removed again at the end of its scope. The name must differ
// between tests, because the constructor deletes whatever is already there under it.
struct Scratch {
    fs::path folder;
    explicit Scratch(const std::string& name)
        : folder(fs::temp_directory_path() / ("gridbin_batch_test_" + name))
    {
        // Clears what a run that ended without its destructor may have left. Old done records
        // would otherwise keep the grids step from running its grids.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
    std::string path(const std::string& name) const { return (folder / name).string(); }
};

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, so a missing one shows up as a mismatch in the caller.
std::string read_file(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on. It makes no folders; the parent has to exist.
void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// Follows one record through its life: the path from the status folder and the input name, then
// writing, reading back and removing.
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
    // Sixteen hash digits and the four characters of .csv.
    EXPECT_EQ(file.size(), 20u);
    EXPECT_EQ(file.substr(0, 2), std::next(relative.begin())->string());
    EXPECT_EQ(file.substr(16), ".csv");
    EXPECT_NE(app::record_path(status, "tiles/b.asc"), path);

    GridRecord record{"tiles/a.asc", "out/a.asc", "done", 0, 0.5, "", {}};
    // The status folder does not exist yet, so write_record has to make it and the two levels
    // below it.
    ASSERT_TRUE(app::write_record(status, record));
    EXPECT_EQ(read_file(path), app::record_row(record));
    ASSERT_TRUE(app::read_record(status, "tiles/a.asc"));
    // A record found under a name's path that is another grid's (one hash for two names) is none.
    fs::create_directories(fs::path(app::record_path(status, "tiles/c.asc")).parent_path());
    write_file(app::record_path(status, "tiles/c.asc"), app::record_row(record));
    EXPECT_FALSE(app::read_record(status, "tiles/c.asc"));
    app::remove_record(status, "tiles/a.asc");
    EXPECT_FALSE(app::read_record(status, "tiles/a.asc"));
    // Neither the writing nor the removal may leave a partial file beside the record.
    EXPECT_FALSE(fs::exists(path + ".part"));
}

// The message is the last line with text in it. Progress dots in front of it are dropped, as are
// trailing blanks, carriage returns and empty lines; a missing line end does no harm. Output of
// dots alone gives an empty message.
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

// Each slice is half open, from first up to but without end, and must begin where the one before
// ended. That rules out gaps and overlaps together.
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
            EXPECT_EQ(first, next);
            // Slice sizes may differ by one at most. For 1000003 names and 999 tasks the quotient
            // is 1001 with 4 left over, so four slices have 1002 names and the others 1001.
            EXPECT_GE(end - first, names / tasks);
            EXPECT_LE(end - first, names / tasks + 1);
            next = end;
        }
        // The last slice must end at the end of the list, or the names left by the division would
        // not be run.
        EXPECT_EQ(next, names);
    }
}

// Puts the program name in front, where main would have it, and parses the rest. No null pointer
// ends the array, so the parser has to go by the count.
app::ParsedBatchOptions parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "gridbin-batch");
    return app::parse_batch_options(static_cast<int>(arguments.size()), arguments.data());
}

// Mixes the two ways to give a value, --name value and --name=value, with grid names between the
// options. After -- everything is a name, which is how -b.asc gets through. Repeated --list and
// --sbatch add up in the order given.
TEST(BatchOptions, TheCommandLine)
{
    const app::ParsedBatchOptions parsed =
        parse({"submit", "-o", "out", "-f:d", "--lower-limit=-5", "--class-width", "2.5", "a.asc", "--tasks", "7",
               "--time=10:00", "--mem", "1G", "--partition=p", "--account", "acc", "--sbatch=--qos=low",
               "--sbatch", "--nice=5", "--cpus-per-task", "2", "--wait", "--list", "l1", "--list=l2", "--", "-b.asc"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const app::BatchOptions& o = parsed.options;
    EXPECT_EQ(o.mode, app::BatchMode::submit);
    EXPECT_EQ(o.output_folder, "out");
    EXPECT_EQ(o.format, 'd');
    // The answers stay the text that was typed; they are not turned into numbers and printed
    // again.
    EXPECT_EQ(o.lower_limit, "-5");
    EXPECT_EQ(o.class_width, "2.5");
    EXPECT_EQ(o.grids, (std::vector<std::string>{"a.asc", "-b.asc"}));
    EXPECT_EQ(o.lists, (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(o.slurm.tasks, 7);
    EXPECT_EQ(o.slurm.time, "10:00");
    EXPECT_EQ(o.slurm.mem, "1G");
    EXPECT_EQ(o.slurm.partition, "p");
    EXPECT_EQ(o.slurm.account, "acc");
    EXPECT_EQ(o.slurm.sbatch, (std::vector<std::string>{"--qos=low", "--nice=5"}));
    EXPECT_EQ(o.slurm.cpus_per_task, 2);
    EXPECT_TRUE(o.slurm.wait);
    // None of these paths was given: the status folder and the mosaic follow from the output
    // folder, the report and the failed list from the status folder.
    EXPECT_EQ(o.status_folder, "out/status");
    EXPECT_EQ(o.report, "out/status/report.csv");
    EXPECT_EQ(o.failed, "out/status/failed.list");
    EXPECT_EQ(o.mosaic, "out/mosaic.vrt");
    // The input's folder is dropped and its extension replaced by the one of the format; a name
    // without an extension gets it added. Dropping the folder is what lets two inputs collide on
    // one output.
    EXPECT_EQ(app::output_name(o, "tiles/n 1.asc"), "out/n 1.dbl");
    EXPECT_EQ(app::output_name(o, "tiles/plain"), "out/plain.dbl");
}

// Several cases break more than one rule, so the messages also fix the order of the checks. An
// unknown option, an unknown format, or -co with -f:d is reported before the missing answers are.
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
        {{"run", "-o", "out", "-of", "HFA"}, "unknown output format: HFA (-of GTiff, or -f:t, -f:s, -f:d)"},
        {{"run", "-o", "out", "-f:d", "-co", "COMPRESS=DEFLATE"}, "-ot and -co are for GeoTIFF outputs (-of GTiff)"},
    };
    for (const auto& [arguments, message] : cases) {
        const app::ParsedBatchOptions parsed = parse(arguments);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, message);
    }
    // collect needs no answers: it runs nothing
    EXPECT_TRUE(parse({"collect", "-o", "out", "-f:s"}).ok);
}

// In -co=COMPRESS=DEFLATE only the first equals sign separates option and value. format_arguments
// gives each option and its value as two arguments, however they were typed, and keeps the -co
// values in order.
TEST(BatchOptions, GeoTiffOutputs)
{
    const app::ParsedBatchOptions parsed =
        parse({"run", "-o", "out", "-of", "GTiff", "-ot", "Int16", "-co=COMPRESS=DEFLATE", "-co", "TILED=YES",
               "--lower-limit", "1", "--class-width", "2"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(app::output_name(parsed.options, "in/dem.asc"), "out/dem.tif");
    EXPECT_EQ(app::format_arguments(parsed.options),
              (std::vector<std::string>{"-of", "GTiff", "-ot", "Int16", "-co", "COMPRESS=DEFLATE", "-co", "TILED=YES"}));
}

// Runs the whole program in this process and hands back its status, with everything it wrote to
// out in printed. The previous content of printed is replaced, so one string serves several calls.
int batch(std::vector<std::string> arguments, std::string& printed)
{
    arguments.insert(arguments.begin(), "gridbin-batch");
    std::vector<const char*> pointers;
    // The loop must go by reference: the pointers lead into the strings of arguments, and those of
    // a copy would dangle after each turn. For the same reason arguments must not change from here
    // on.
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    std::FILE* out = std::tmpfile();
    const int status = app::batch_run(static_cast<int>(pointers.size()), pointers.data(), out);
    // The temporary file is gone once it is closed, so it has to be read first.
    printed = testing_files::contents(out);
    std::fclose(out);
    return status;
}

TEST(BatchRun, UsageAndListsThatCannotRun)
{
    std::string printed;
    EXPECT_EQ(batch({"run", "-o", "out"}, printed), app::batch_status_trouble);
    // Compares the first line alone; the usage text follows it and is looked for separately.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "gridbin-batch: both answers are needed: --lower-limit X --class-width Y\n");
    EXPECT_NE(printed.find("usage: gridbin-batch run "), std::string::npos);
    EXPECT_EQ(batch({"--version"}, printed), app::batch_status_ok);
    EXPECT_EQ(printed, "gridbin-batch " GRIDBIN_PROJECT_VERSION "\n");

    const Scratch scratch("lists");
    const std::vector<std::string> answers = {"--lower-limit", "100", "--class-width", "50", "-o",
                                              scratch.path("out")};
    // Both insertions go to the front, so the later one comes first: run, then the answers, then
    // the arguments of the case.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), answers.begin(), answers.end());
        more.insert(more.begin(), "run");
        return more;
    };
    EXPECT_EQ(batch(with({}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: no grids given\n");
    EXPECT_EQ(batch(with({"--list", scratch.path("none")}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: cannot read the list " + scratch.path("none") + "\n");
    EXPECT_EQ(batch(with({"a/x.asc", "a/x.asc"}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: a/x.asc is in the list twice\n");
    EXPECT_EQ(batch(with({"a/x.asc", "b/x.asc"}), printed), app::batch_status_trouble);
    // Different inputs with the same file name: outputs go into one folder, so the second would
    // overwrite the first.
    EXPECT_EQ(printed, "gridbin-batch: two grids would write " + scratch.path("out") + "/x.asc\n");
    // The refusals above must come before anything is created.
    EXPECT_FALSE(fs::exists(scratch.path("out")));

    // A status folder keeps the answers and format of its batch: another batch is refused there.
    fs::create_directories(scratch.path("out/status"));
    // The stored class width is 25 while the batch asks for 50, so grids already done there would
    // not match the new ones.
    write_file(scratch.path("out/status/settings"), "--lower-limit=100\n--class-width=25\n-f:t\n");
    EXPECT_EQ(batch(with({"a/x.asc"}), printed), app::batch_status_trouble);
    EXPECT_EQ(printed, "gridbin-batch: " + scratch.path("out/status") +
                           " holds the records of a batch with other answers or format; give it another output "
                           "folder (-o) or status folder (--status)\n");
}

TEST(BatchRun, ListsOneNameALineOrNulSeparated)
{
    const Scratch scratch("names");
    write_file(scratch.path("lines"), "a.asc\nb c.asc\n\nd.asc");
    // The length is given because the bytes contain NULs, at which a plain literal would be cut: 8
    // for the first name and its NUL, 6 for the second. One NUL in the file makes the line end
    // part of a name.
    write_file(scratch.path("nul"), std::string("e\nf.asc\0g.asc\0", 14));
    app::BatchOptions options;
    options.grids = {"first.asc"};
    options.lists = {scratch.path("lines"), scratch.path("nul")};
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(app::batch_names(options, names, error));
    // Names from the command line come first, then the lists in their order. The empty line is
    // skipped, and the last line counts without a line end.
    EXPECT_EQ(names, (std::vector<std::string>{"first.asc", "a.asc", "b c.asc", "d.asc", "e\nf.asc", "g.asc"}));
}

// The grids step (what each xargs job runs) and the collect step, against the built gridbin.
TEST(BatchRun, GridsThenCollect)
{
    const Scratch scratch("grids");
    const std::string good = scratch.path("in 1.asc");
    const std::string bad = scratch.path("bad.asc");
    // With lower limit 100 and width 50 the cells fall into classes 0, 1, 2, 3 and 4, for example
    // (220 - 100) / 50 = 2.4, class 2. The nodata cell is not counted, which leaves five values.
    write_file(good, "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
                     "100 150 -9999\n220 260 300\n");
    write_file(bad, "no grid\n");
    const std::string out = scratch.path("out");
    fs::create_directories(out);
    const std::vector<std::string> shared = {"-o", out, "-f:d", "--lower-limit=100", "--class-width=50",
                                             "--gridbin", GRIDBIN_DEFAULT_EXE};
    // Builds the arguments from the front, so the mode ends up first, then the shared options,
    // then the names.
    auto step = [&](const std::string& mode, std::vector<std::string> more, std::string& printed) {
        more.insert(more.begin(), shared.begin(), shared.end());
        more.insert(more.begin(), mode);
        return batch(more, printed);
    };
    std::string printed;
    // One failed grid is enough for this status, though the other was done. The failed one is also
    // the only one printed.
    EXPECT_EQ(step("grids", {good, bad}, printed), app::batch_status_not_done);
    EXPECT_EQ(printed, bad + ": status 98: could not recognise file format (ascii, single or double) for " + bad + "\n");
    const std::optional<GridRecord> record = app::read_record(out + "/status", good);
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
    EXPECT_EQ(batch(again, printed), app::batch_status_not_done);
    // 127 is the status shells use for a command that cannot be found.
    EXPECT_EQ(printed, bad + ": status 127: cannot run " + scratch.path("no-gridbin") + ": No such file or directory\n");

    // The third name was not given to the grids step, so it has no record and must be reported as
    // missing, not as failed.
    EXPECT_EQ(step("collect", {good, bad, scratch.path("never.asc")}, printed), app::batch_status_not_done);
    // Checks the text before the paths. The deviation comes from 0 to 4: squares 30, less 10 * 10
    // / 5 = 20, leaves 10, and sqrt(10 / 4) is 1.5811.
    EXPECT_EQ(printed.substr(0, printed.find("report:")),
              "3 grids: 1 done, 1 failed, 1 missing\n"
              "statistics of 1 grids: cell_count 5, min_value 0, max_value 4, value_sum 10, mean_value 2, "
              "std_dev 1.5811388300841898\n");
    EXPECT_NE(printed.find("report: " + out + "/status/report.csv\nto run again: " + out + "/status/failed.list\n"),
              std::string::npos);
    // Failed and missing grids both go in, one name a line in the order given, so the file can
    // serve as a --list for the next run.
    EXPECT_EQ(read_file(out + "/status/failed.list"), bad + "\n" + scratch.path("never.asc") + "\n");
    const std::string report = read_file(out + "/status/report.csv");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), app::report_header);
    EXPECT_NE(report.find("\n" + scratch.path("never.asc") + "," + out + "/never.dbl,missing,,,,,,,,,\n"),
              std::string::npos);

    // An output removed since its run makes the grid missing again.
    fs::remove(out + "/in 1.dbl");
    EXPECT_EQ(step("collect", {good}, printed), app::batch_status_not_done);
    // The record still says done, so collect has to look for the output itself.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), "1 grids: 0 done, 0 failed, 1 missing\n");
}

}  // namespace
