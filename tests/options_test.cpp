// gridbin's command line (app/gridbin/options.h): the third argument's encoding, the named
// options and their rules, the GeoTIFF options and the name that makes an output a GeoTIFF.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gridbin/options.h"

namespace {

using grid::CellType;
using grid::GridEncoding;

app::OptionsParse parse(std::vector<const char*> args, app::Options& options)
{
    args.insert(args.begin(), "gridbin");
    return app::parse_options(static_cast<int>(args.size()), args.data(), options);
}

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
        const char* argv[] = {"gridbin", "in", "out", c.option, "-f:s"};
        EXPECT_EQ(app::parse_format_option(4, argv), c.encoding) << c.option;
    }
    const char* two[] = {"gridbin", "in", "out"};
    EXPECT_EQ(app::parse_format_option(3, two), GridEncoding::text);
    const char* fourth[] = {"gridbin", "in", "out", "z", "-f:d"};
    EXPECT_EQ(app::parse_format_option(5, fourth), GridEncoding::text);
}

TEST(ParseOptions, TakesTheAnswersAndAFormatAnywhereAfterTheNames)
{
    // arguments after the two names, parsed?, encoding, lower limit and class width words ("-" none)
    const struct { std::vector<const char*> args; bool ok; GridEncoding encoding; const char* lower; const char* width; }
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
        const bool ok = app::parse_options(static_cast<int>(argv.size()), argv.data(), options) == app::OptionsParse::ok;
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ok, c.ok) << shown << " ... " << c.args.size();
        EXPECT_EQ(options.input_name, "in");
        EXPECT_EQ(options.output_name, "out");
        if (!ok)
            continue;
        EXPECT_EQ(options.output_encoding, c.encoding) << shown;
        EXPECT_EQ(options.lower_limit.value_or("-"), c.lower) << shown;
        EXPECT_EQ(options.class_width.value_or("-"), c.width) << shown;
    }
}

TEST(GeoTiffName, EndsInTifOrTiffInAnyCase)
{
    for (const char* name : {"a.tif", "a.TIF", "dir/a.Tiff", "x.y.tiff", ".tif"})
        EXPECT_TRUE(app::names_geotiff(name)) << name;
    for (const char* name : {"a.tif.asc", "tif", "a.tiff/b", "a.ti", "a.tiff2", "a_tif", "dir.tif/out"})
        EXPECT_FALSE(app::names_geotiff(name)) << name;
}

TEST(GeoTiffOptions, ParsedWithTheOthers)
{
    app::Options options;
    ASSERT_EQ(parse({"in.asc", "out.TIF", "-co", "COMPRESS=DEFLATE", "-ot", "int16", "-co", "TILED=YES", "-l", "1",
                     "-w", "2"},
                    options),
              app::OptionsParse::ok);
    EXPECT_EQ(options.output_encoding, grid::GridEncoding::gdal);
    EXPECT_EQ(options.cell_type, CellType::int16);
    EXPECT_EQ(options.creation_options, (std::vector<std::string>{"COMPRESS=DEFLATE", "TILED=YES"}));
    // An explicit -f: wins over the name, in the third place or among the options.
    app::Options text;
    ASSERT_EQ(parse({"in.asc", "out.tif", "-f:t"}, text), app::OptionsParse::ok);
    EXPECT_EQ(text.output_encoding, grid::GridEncoding::text);
    app::Options binary;
    ASSERT_EQ(parse({"in.asc", "out.tif", "-co", "TILED=YES", "-f:d"}, binary), app::OptionsParse::ok);
    EXPECT_EQ(binary.output_encoding, grid::GridEncoding::double_);
    app::Options plain;
    ASSERT_EQ(parse({"in.asc", "out.tif", "ignored"}, plain), app::OptionsParse::ok);
    EXPECT_EQ(plain.output_encoding, grid::GridEncoding::gdal);
    // Refused: an unknown type, a second -ot, -co without NAME=VALUE, a stray word.
    for (std::vector<const char*> args : {std::vector<const char*>{"in", "out.tif", "-ot", "Byte"},
                                          {"in", "out.tif", "-ot", "Int16", "-ot", "Int16"},
                                          {"in", "out.tif", "-ot"},
                                          {"in", "out.tif", "-co", "=1"},
                                          {"in", "out.tif", "-co", "TILED"},
                                          {"in", "out.tif", "-co"},
                                          {"in", "out.tif", "-co", "A=1", "stray"},
                                          {"in", "out.tif", "-co", "A=1", "-l", "1"}}) {
        app::Options refused;
        EXPECT_EQ(parse(args, refused), app::OptionsParse::usage) << args.size();
    }
}

TEST(NetworkSourcesOption, AFlagOnce)
{
    app::Options options;
    ASSERT_EQ(parse({"in.vrt", "out.tif", "--allow-network-sources", "-l", "1", "-w", "2"}, options),
              app::OptionsParse::ok);
    EXPECT_TRUE(options.allow_network_sources);
    app::Options without;
    ASSERT_EQ(parse({"in.vrt", "out.tif", "-l", "1", "-w", "2"}, without), app::OptionsParse::ok);
    EXPECT_FALSE(without.allow_network_sources);
    app::Options twice;
    EXPECT_EQ(parse({"in.vrt", "out.tif", "--allow-network-sources", "--allow-network-sources"}, twice),
              app::OptionsParse::usage);
    app::Options joined;
    EXPECT_EQ(parse({"in.vrt", "out.tif", "-l", "1", "-w", "2", "--allow-network-sources=yes"}, joined),
              app::OptionsParse::usage);
}

}  // namespace

namespace {

TEST(ConfigOption, KeyAndValueRepeatedInTheirOrder)
{
    app::Options options;
    ASSERT_EQ(parse({"/vsis3/b/in.asc", "out.asc", "--config", "AWS_S3_ENDPOINT", "127.0.0.1:9000", "-l", "1",
                     "-w", "2", "--config", "AWS_HTTPS", "NO", "--config", "GDAL_HTTP_TIMEOUT", ""},
                    options),
              app::OptionsParse::ok);
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"AWS_S3_ENDPOINT", "127.0.0.1:9000"}, {"AWS_HTTPS", "NO"}, {"GDAL_HTTP_TIMEOUT", ""}};
    EXPECT_EQ(options.config, wanted);
    EXPECT_EQ(options.lower_limit, "1");
    for (const std::vector<const char*>& args : {std::vector<const char*>{"in", "out", "--config", "AWS_HTTPS"},
                                                 std::vector<const char*>{"in", "out", "-l", "1", "-w", "2", "--config"},
                                                 std::vector<const char*>{"in", "out", "--config", "", "NO"}}) {
        app::Options refused;
        EXPECT_EQ(parse(args, refused), app::OptionsParse::usage) << args.back();
    }
}

}  // namespace
