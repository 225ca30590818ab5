// gridbin's command line (app/gridbin/options.h): the third argument's encoding, the named
// options and their rules, the names among them, the words refused, the GeoTIFF options and the
// names that make an output a GeoTIFF or earn the warning for text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gridbin/options.h"

namespace {

using grid::CellType;
using grid::GridEncoding;

// Calls the parser as main would: the program's name goes in front, since parse_options counts
// from it, so parse({"-q", "in", "out"}, options) passes a count of 4. The array carries no null
// pointer after its last word, unlike main's, so the parser must go by the count alone.
app::OptionsParse parse(std::vector<const char*> args, app::Options& options)
{
    // The vector is a copy, so the insert leaves the caller's table row as it was; the tests still
    // print args[0] from it afterwards.
    args.insert(args.begin(), "gridbin");
    return app::parse_options(static_cast<int>(args.size()), args.data(), options);
}

// One reading fits all the rows: the word holds "-f:", and the letter right after its first colon
// chooses. "a:b-f:s" has b there and stays text, while "x:d-f:" has d there and gives double.
// Letter case counts, so "-f:S" and "-F:s" are text, and an unknown letter is no error here.
TEST(ParseFormatOption, LooksAtTheThirdArgumentOnly)
{
    // third argument, encoding
    const struct { const char* option; GridEncoding encoding; } cases[] = {
        {"-f:d", GridEncoding::double_}, {"-f:double", GridEncoding::double_},
        {"x-f:d", GridEncoding::double_}, {"-f:s", GridEncoding::single},
        {"-f:single", GridEncoding::single}, {"-f:t", GridEncoding::text},
        {"-f:", GridEncoding::text},      {"-f:S", GridEncoding::text},
        {"-F:s", GridEncoding::text},     {"a:b-f:s", GridEncoding::text},
        {"s", GridEncoding::text},        {"-f:x", GridEncoding::text},
        {"", GridEncoding::text},         {"d:-f:", GridEncoding::text},
        {"x:d-f:", GridEncoding::double_},
    };
    for (const auto& c : cases) {
        // The count passed below is 4, so the trailing "-f:s" lies beyond it. A parser that looked
        // past its count, or searched all words, would answer single on the rows that expect text.
        const char* argv[] = {"gridbin", "in", "out", c.option, "-f:s"};
        EXPECT_EQ(app::parse_format_option(4, argv), c.encoding) << c.option;
    }
    // With a count of 3 there is no third argument, and the array has no fourth element either, so
    // the count has to be checked before argv[3] is read.
    const char* two[] = {"gridbin", "in", "out"};
    EXPECT_EQ(app::parse_format_option(3, two), GridEncoding::text);
    // Here "-f:d" is within the count but in fourth place; "z" holds the third place and settles
    // the answer as text.
    const char* fourth[] = {"gridbin", "in", "out", "z", "-f:d"};
    EXPECT_EQ(app::parse_format_option(5, fourth), GridEncoding::text);
}

// Covers the leniency after the names and where it ends. Without a named option, further words are
// ignored; once one is given, each word must be an option or its value, and the lower limit and
// class width must come together.
TEST(ParseOptions, TakesTheAnswersAndAFormatAnywhereAfterTheNames)
{
    // arguments after the two names, parsed?, encoding, lower limit and class width words ("-" none)
    const struct { std::vector<const char*> args; bool ok; GridEncoding encoding; const char* lower; const char* width; }
        // A value is taken as it stands, even if it looks like an option: in "-w -l -l -w" the
        // width is "-l" and the limit "-w", and in "-l -f:d" the encoding stays text. Refused are
        // one answer without the other, an option given twice, a missing value, "-L" in the wrong
        // case, and "x-f:d" after a named option, where the loose rule of the third argument no
        // longer holds.
        cases[] = {
            {{}, true, GridEncoding::text, "-", "-"},
            {{"-f:d", "ignored", "-f:s"}, true, GridEncoding::double_, "-", "-"},
            {{"ignored", "-f:d"}, true, GridEncoding::text, "-", "-"},
            {{"--lower-limit", "1", "--class-width", "2"}, true, GridEncoding::text, "1", "2"},
            {{"--lower-limit=-1", "--class-width=", "-f:s"}, true, GridEncoding::single, "-1", ""},
            {{"x-f:d", "-w", "-l", "-l", "-w"}, true, GridEncoding::double_, "-w", "-l"},
            {{"-l", "-f:d", "-w", "2"}, true, GridEncoding::text, "-f:d", "2"},
            {{"-l", "1"}, false, GridEncoding::text, "-", "-"},
            {{"-w", "1", "-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "x-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "-f:d", "-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "-l", "1"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "--class-width"}, false, GridEncoding::text, "-", "-"},
            {{"-L", "1", "-w", "2"}, false, GridEncoding::text, "-", "-"},
            {{"--lower-limitx=1", "-w", "2"}, false, GridEncoding::text, "-", "-"},
        };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"gridbin", "in", "out"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        app::Options options;
        // Folds usage and unknown_word into one "refused"; which of the two a word earns is
        // checked in AnUnknownLongWordIsNamed.
        const bool ok = app::parse_options(static_cast<int>(argv.size()), argv.data(), options) == app::OptionsParse::ok;
        // The first row has no arguments, so args[0] may not be read for it.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ok, c.ok) << shown << " ... " << c.args.size();
        // Checked before the refusal is skipped: the two names must be filled in even when a later
        // word makes the parser refuse the line.
        EXPECT_EQ(options.input_name, "in");
        EXPECT_EQ(options.output_name, "out");
        // After a refusal the remaining fields are left unchecked, so callers should not rely on
        // them.
        if (!ok)
            continue;
        EXPECT_EQ(options.output_encoding, c.encoding) << shown;
        // The answers are optional; value_or turns an absent one into the "-" that the table uses
        // for none. No row can therefore use "-" as a real value.
        EXPECT_EQ(options.lower_limit.value_or("-"), c.lower) << shown;
        EXPECT_EQ(options.class_width.value_or("-"), c.width) << shown;
    }
}

// The ending is what follows the last dot of the last path part. Four endings count, .tif, .tiff,
// .gtif and .gtiff, and a name that is nothing but the ending counts too.
TEST(GeoTiffName, EndsInTifOrTiffInAnyCase)
{
    for (const char* name : {"a.tif", "a.TIF", "dir/a.Tiff", "x.y.tiff", ".tif", "a.gtif", "a.GTiff", "b.GTIF"})
        EXPECT_TRUE(app::names_geotiff(name)) << name;
    // The near misses: no dot ("tif", "a_tif"), another ending after it ("a.tif.asc"), the ending
    // on a folder ("dir.tif/out"), and a letter too few or too many ("a.ti", "a.gtifff").
    for (const char* name : {"a.tif.asc", "tif", "a.tiff/b", "a.ti", "a.tiff2", "a_tif", "dir.tif/out", "a.gtifff",
                             "gtiff", "a.g.tif.img"})
        EXPECT_FALSE(app::names_geotiff(name)) << name;
}

// Must not overlap with names_geotiff: "a.tif" and "a.gtiff" are false here because the other
// function claims them.
TEST(OtherRasterName, GdalsExtensionsButNotGridbinsOwn)
{
    for (const char* name : {"a.img", "a.IMG", "dir/a.vrt", "a.nc", "a.jp2", "x.y.png", "a.Hdf5", "a.gpkg", ".kea"})
        EXPECT_TRUE(app::names_other_raster(name)) << name;
    // Besides the endings left to others, the same near misses as for GeoTIFF names: no dot, the
    // ending on a folder, a longer ending, and another ending behind it.
    for (const char* name : {"a.asc", "a.grd", "a.flt", "a.dbl", "a.bin", "a.txt", "a.tif", "a.gtiff", "img",
                             "a.img/b", "a.vrt.asc", "a_img", "a.imgx"})
        EXPECT_FALSE(app::names_other_raster(name)) << name;
}

// The parser has to step over each option together with its value before it can tell a name. In
// "-l 1 in -w 2 out" the words 1 and 2 are used up as values, which leaves in and out.
TEST(ParseOptions, NamesAreTheFirstTwoWordsThatAreNoOptions)
{
    // the whole command line, input, output, encoding, lower limit ("-" none), quiet
    const struct { std::vector<const char*> args; const char* in; const char* out; GridEncoding encoding;
                   const char* lower; bool quiet; }
        // The encoding column also shows what wins: out.TIF gives gdal by its name alone, but
        // "-f:t" turns out.gtiff back to text. In "in out --f:d -f:s" the third argument already
        // holds "-f:", so it chooses double and the word after it is ignored.
        cases[] = {
            {{"-l", "1", "-w", "2", "in", "out"}, "in", "out", GridEncoding::text, "1", false},
            {{"-l", "1", "in", "-w", "2", "out"}, "in", "out", GridEncoding::text, "1", false},
            {{"in", "-l", "1", "-w", "2", "out", "-f:d"}, "in", "out", GridEncoding::double_, "1", false},
            {{"-f:s", "in", "out"}, "in", "out", GridEncoding::single, "-", false},
            {{"-q", "in", "out"}, "in", "out", GridEncoding::text, "-", true},
            {{"in", "out", "--quiet", "-f:d"}, "in", "out", GridEncoding::double_, "-", true},
            {{"in", "out", "-f:d", "-q"}, "in", "out", GridEncoding::double_, "-", true},
            // a value is never a name, whatever it looks like
            {{"-l", "in", "-w", "--x", "a", "b"}, "a", "b", GridEncoding::text, "in", false},
            // a word of one dash that is no option, and --help or --version, where a name stands
            {{"-in.asc", "-out.asc"}, "-in.asc", "-out.asc", GridEncoding::text, "-", false},
            {{"--help", "out"}, "--help", "out", GridEncoding::text, "-", false},
            {{"in", "--version", "-f:d"}, "in", "--version", GridEncoding::double_, "-", false},
            // the third argument by its rule, also when it starts with "--"
            {{"in", "out", "--f:d", "-f:s"}, "in", "out", GridEncoding::double_, "-", false},
            {{"in.asc", "out.TIF", "-q"}, "in.asc", "out.TIF", GridEncoding::gdal, "-", true},
            {{"-q", "in.asc", "out.gtiff", "-f:t"}, "in.asc", "out.gtiff", GridEncoding::text, "-", true},
        };
    for (const auto& c : cases) {
        app::Options options;
        // No row is empty, so args[0] can be printed without a check. ASSERT stops at the first
        // refused row, since its fields would mean nothing.
        ASSERT_EQ(parse(c.args, options), app::OptionsParse::ok) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(options.input_name, c.in);
        EXPECT_EQ(options.output_name, c.out);
        EXPECT_EQ(options.output_encoding, c.encoding) << c.args[0];
        EXPECT_EQ(options.lower_limit.value_or("-"), c.lower);
        EXPECT_EQ(options.quiet, c.quiet) << c.args[0];
    }
    // Refused as usage: fewer than two names, a word after the names once an option stood before
    // them, a flag twice.
    for (std::vector<const char*> args : {std::vector<const char*>{"in"},
                                          {"-l", "1", "-w", "2", "in"},
                                          {"-q"},
                                          {"-f:d", "in", "out", "extra"},
                                          {"-l", "1", "-w", "2", "in", "out", "extra"},
                                          {"in", "-q", "out", "extra"},
                                          {"-q", "--quiet", "in", "out"},
                                          {"in", "out", "-q", "-q"},
                                          {"-f:d", "-f:s", "in", "out"}}) {
        // "in out extra" would pass, because a third argument directly after the names may be any
        // such word. With -q between the names that place is gone, so "in -q out extra" is
        // refused.
        app::Options refused;
        EXPECT_EQ(parse(args, refused), app::OptionsParse::usage) << args[0] << " " << args.size();
    }
}

// An unknown word starting with two dashes has its own result, so that the caller can name it. It
// comes before the complaint about missing names: "--lower" alone is unknown_word, not usage. Of
// several such words the first is kept, "--lower" rather than "--width".
TEST(ParseOptions, AnUnknownLongWordIsNamed)
{
    // the whole command line, the word named
    const struct { std::vector<const char*> args; const char* word; } cases[] = {
        {{"in", "out", "--lower", "100", "--width", "50"}, "--lower"},
        {{"--lower", "100", "in", "out"}, "--lower"},
        {{"in", "--out"}, "--out"},
        {{"--lower"}, "--lower"},
        {{"in", "out", "-f:d", "--verbose"}, "--verbose"},
        {{"in", "out", "ignored", "--verbose"}, "--verbose"},
        {{"in", "out", "-l", "1", "-w", "2", "--lower-limitx=1"}, "--lower-limitx=1"},
        {{"in", "out", "--allow-network-sources=yes"}, "--allow-network-sources=yes"},
        {{"in", "out", "--help"}, "--help"},
        {{"-l", "1", "-w", "2", "in", "out", "--version"}, "--version"},
        {{"in", "out", "--"}, "--"},
        {{"in", "out", "-f:d", "--f:s"}, "--f:s"},
    };
    for (const auto& c : cases) {
        app::Options options;
        EXPECT_EQ(parse(c.args, options), app::OptionsParse::unknown_word) << c.word;
        // The word is kept whole, with the "=1" or "=yes" joined to it. "--f:s" is among these
        // words because only the third argument is matched loosely; in fourth place it is just an
        // unknown long word.
        EXPECT_EQ(options.unknown_word, c.word);
    }
    // Without a named option the words after the third that start with one dash stay ignored.
    app::Options ignored;
    // The looseness hangs on there being no named option: a stray word after "-co A=1" is a usage
    // error in the next test.
    ASSERT_EQ(parse({"in", "out", "-f:d", "-x", "extra", "-"}, ignored), app::OptionsParse::ok);
    EXPECT_EQ(ignored.output_encoding, GridEncoding::double_);
}

// -ot may be given once, -co as often as wanted, and both mix freely with the two answers.
TEST(GeoTiffOptions, ParsedWithTheOthers)
{
    app::Options options;
    ASSERT_EQ(parse({"in.asc", "out.TIF", "-co", "COMPRESS=DEFLATE", "-ot", "int16", "-co", "TILED=YES", "-l", "1",
                     "-w", "2"},
                    options),
              app::OptionsParse::ok);
    // No -f: was given, so the ending of out.TIF alone sets gdal.
    EXPECT_EQ(options.output_encoding, grid::GridEncoding::gdal);
    EXPECT_EQ(options.cell_type, CellType::int16);
    // The creation options are kept as whole NAME=VALUE texts, in the order given, though -ot
    // stood between them.
    EXPECT_EQ(options.creation_options, (std::vector<std::string>{"COMPRESS=DEFLATE", "TILED=YES"}));
    // An explicit -f: wins over the name, in the third place or among the options.
    app::Options text;
    ASSERT_EQ(parse({"in.asc", "out.tif", "-f:t"}, text), app::OptionsParse::ok);
    EXPECT_EQ(text.output_encoding, grid::GridEncoding::text);
    app::Options binary;
    // After -co the -f:d is no longer the third argument but a named option, and still overrides
    // the ending.
    ASSERT_EQ(parse({"in.asc", "out.tif", "-co", "TILED=YES", "-f:d"}, binary), app::OptionsParse::ok);
    EXPECT_EQ(binary.output_encoding, grid::GridEncoding::double_);
    app::Options plain;
    // A third argument that holds no format is ignored and leaves the choice to the output's name,
    // rather than setting text.
    ASSERT_EQ(parse({"in.asc", "out.tif", "ignored"}, plain), app::OptionsParse::ok);
    EXPECT_EQ(plain.output_encoding, grid::GridEncoding::gdal);
    // Every type GDAL names, in any letter case.
    const struct { const char* name; CellType type; } types[] = {
        {"Byte", CellType::byte},       {"uint16", CellType::uint16},   {"UINT32", CellType::uint32},
        {"Int16", CellType::int16},     {"int32", CellType::int32},     {"Float32", CellType::float32},
        {"float64", CellType::float64},
    };
    for (const auto& t : types) {
        app::Options typed;
        // -ot stands before the names here, so its value must not be mistaken for the input's
        // name.
        ASSERT_EQ(parse({"-ot", t.name, "in", "out.tif"}, typed), app::OptionsParse::ok) << t.name;
        EXPECT_EQ(typed.cell_type, t.type) << t.name;
    }
    // Refused: a type gridbin does not write, a second -ot, -co without NAME=VALUE, a stray word.
    for (std::vector<const char*> args : {std::vector<const char*>{"in", "out.tif", "-ot", "Int8"},
                                          {"in", "out.tif", "-ot", "Int64"},
                                          {"in", "out.tif", "-ot", "UInt64"},
                                          {"in", "out.tif", "-ot", "CFloat32"},
                                          {"in", "out.tif", "-ot", "Int16", "-ot", "Int16"},
                                          {"in", "out.tif", "-ot"},
                                          {"in", "out.tif", "-co", "=1"},
                                          {"in", "out.tif", "-co", "TILED"},
                                          {"in", "out.tif", "-co"},
                                          {"in", "out.tif", "-co", "A=1", "stray"},
                                          {"in", "out.tif", "-co", "A=1", "-l", "1"}}) {
        // The last row is refused for its -l without -w: the two answers belong together also when
        // GeoTIFF options are present.
        app::Options refused;
        EXPECT_EQ(parse(args, refused), app::OptionsParse::usage) << args.size();
    }
}

TEST(NetworkSourcesOption, AFlagOnce)
{
    // The flag takes no value, so the "-l" after it is read as the next option.
    app::Options options;
    ASSERT_EQ(parse({"in.vrt", "out.tif", "--allow-network-sources", "-l", "1", "-w", "2"}, options),
              app::OptionsParse::ok);
    EXPECT_TRUE(options.allow_network_sources);
    // Off unless asked for.
    app::Options without;
    ASSERT_EQ(parse({"in.vrt", "out.tif", "-l", "1", "-w", "2"}, without), app::OptionsParse::ok);
    EXPECT_FALSE(without.allow_network_sources);
    // A repeated flag is a usage error, although repeating it would change nothing.
    app::Options twice;
    EXPECT_EQ(parse({"in.vrt", "out.tif", "--allow-network-sources", "--allow-network-sources"}, twice),
              app::OptionsParse::usage);
    // The flag does not accept a joined value. The whole word then matches no option, so the
    // result is unknown_word, where the repeated flag gave usage.
    app::Options joined;
    EXPECT_EQ(parse({"in.vrt", "out.tif", "-l", "1", "-w", "2", "--allow-network-sources=yes"}, joined),
              app::OptionsParse::unknown_word);
}

}  // namespace

namespace {

// Unlike the other options, --config takes two words after it, the key and then the value, and may
// be repeated.
TEST(ConfigOption, KeyAndValueRepeatedInTheirOrder)
{
    app::Options options;
    ASSERT_EQ(parse({"/vsis3/b/in.asc", "out.asc", "--config", "AWS_S3_ENDPOINT", "127.0.0.1:9000", "-l", "1",
                     "-w", "2", "--config", "AWS_HTTPS", "NO", "--config", "GDAL_HTTP_TIMEOUT", ""},
                    options),
              app::OptionsParse::ok);
    // A list of pairs, not a map, so the comparison also fails if the order of the command line is
    // lost.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"AWS_S3_ENDPOINT", "127.0.0.1:9000"}, {"AWS_HTTPS", "NO"}, {"GDAL_HTTP_TIMEOUT", ""}};
    EXPECT_EQ(options.config, wanted);
    // Shows that exactly two words were used up: one more or fewer would have shifted -l out of
    // its place.
    EXPECT_EQ(options.lower_limit, "1");
    for (const std::vector<const char*>& args : {std::vector<const char*>{"in", "out", "--config", "AWS_HTTPS"},
                                                 std::vector<const char*>{"in", "out", "-l", "1", "-w", "2", "--config"},
                                                 std::vector<const char*>{"in", "out", "--config", "", "NO"}}) {
        app::Options refused;
        EXPECT_EQ(parse(args, refused), app::OptionsParse::usage) << args.back();
    }
}

}  // namespace

namespace {

// Accepts decimal digits only, for values from 1 to 1024, either as the next word or joined by
// "=". Signs, fractions and trailing letters are refused instead of being read up to the first odd
// character.
TEST(ThreadsOption, AWholeNumberFromOneOnce)
{
    // the arguments after the names, the threads taken (0: refused as a usage error)
    const struct {
        std::vector<const char*> args;
        // 0 can stand for refused because 0 itself is not accepted. Leading zeros do not mean
        // octal: "0015" gives 15, not 13.
        int threads;
    } cases[] = {
        {{"--threads", "1"}, 1},
        {{"--threads=15"}, 15},
        {{"--threads", "0015"}, 15},
        {{"--threads", "1024"}, 1024},
        {{"-l", "1", "-w", "2", "--threads", "2"}, 2},
        {{"--threads", "0"}, 0},
        {{"--threads", "1025"}, 0},
        {{"--threads", "99999"}, 0},
        {{"--threads", "-1"}, 0},
        {{"--threads", "+2"}, 0},
        {{"--threads", "1.5"}, 0},
        {{"--threads", "2x"}, 0},
        {{"--threads", ""}, 0},
        {{"--threads="}, 0},
        {{"--threads"}, 0},
        {{"--threads", "2", "--threads", "2"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = {"in.tif", "out.tif"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        app::Options options;
        const app::OptionsParse parsed = parse(args, options);
        // Each refusal must be usage, not unknown_word: the option is known and its value or its
        // repetition is wrong.
        EXPECT_EQ(parsed, c.threads ? app::OptionsParse::ok : app::OptionsParse::usage) << c.args.back();
        // On a refused row the field is not checked.
        if (c.threads) {
            EXPECT_EQ(options.threads, c.threads) << c.args.back();
        }
    }
    // Without the option the field is 0, a value no accepted --threads can give, so later code can
    // tell "not chosen" from a chosen number.
    app::Options without;
    ASSERT_EQ(parse({"in.tif", "out.tif", "-l", "1", "-w", "2"}, without), app::OptionsParse::ok);
    EXPECT_EQ(without.threads, 0);
}

}  // namespace
