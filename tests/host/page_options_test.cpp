// The page's address as the show's options: each parameter the command
// line's option, percent-encoding undone, and each bad address refused with
// a line that names the parameter as the address writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/web/page_options.h"

namespace zdemo {
namespace {

TEST(Page_Options, AnEmptyAddressIsTheShowAsItIs) {
    std::string error;
    const auto o = Page_Options("", &error);
    // ASSERT rather than EXPECT: a refused address gives an empty result, and the lines below
    // dereference it.
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->fps, 60);
    EXPECT_EQ(o->start_seconds, 0);
    // The length is optional, so unset is told apart from any number, 0 included.
    EXPECT_FALSE(o->length_seconds);
    EXPECT_FALSE(o->loop);
    EXPECT_FALSE(o->no_sound);
    EXPECT_TRUE(o->key_seconds.empty());
}

TEST(Page_Options, EachParameterIsItsOption) {
    std::string error;
    // %2C is an encoded comma, so keys reads as 1.5,3,4 and splits into three times. The trailing
    // & leaves an empty piece, which must not be refused.
    const auto o = Page_Options("start=20&length=5.5&loop&fps=30&keys=1.5%2C3,4&no-sound&", &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->start_seconds, 20);
    ASSERT_TRUE(o->length_seconds);
    EXPECT_EQ(*o->length_seconds, 5.5);
    EXPECT_TRUE(o->loop);
    EXPECT_EQ(o->fps, 30);
    EXPECT_EQ(o->key_seconds, (std::vector<double>{1.5, 3, 4}));
    EXPECT_TRUE(o->no_sound);
}

TEST(Page_Options, BadAddressesAreRefusedInTheAddressesWords) {
    struct Case {
        const char* query;
        // A fragment to be found anywhere in the error, not the whole text; for keys=1,,2 only the
        // parameter's name is required.
        const char* message;
    };
    const Case cases[] = {
        {"fps=abc", "bad value for fps: 'abc'"},
        {"start=-1", "bad value for start: '-1'"},
        {"length=", "bad value for length: ''"},
        {"keys=1,,2", "keys"},
        {"loop=1", "option loop takes no value: 'loop=1'"},
        {"no-sound=yes", "option no-sound takes no value"},
        {"start", "option start needs a value"},
        {"dir=/tmp", "unknown option 'dir' in the page's address"},
        {"capture=x", "unknown option 'capture'"},
        {"--start=5", "unknown option '--start'"},
        {"start=%2", "bad encoding in the page's address: 'start=%2'"},
        {"start=%g0", "bad encoding"},
        {"start=5&fps=0", "start needs a frame rate: fps=0 cannot be used with it"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the one before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(Page_Options(c.query, &error)) << c.query;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.query << ": " << error;
        // Messages must not spell a parameter with the command line's dashes. Only the query that
        // itself begins with a dash may show them, and there the first "--" must be the one in the
        // quoted --start.
        EXPECT_EQ(error.find("--"), c.query[0] == '-' ? error.find("--start") : std::string::npos) << error;
    }
}

TEST(Page_Options, PercentEncodingIsUndone) {
    std::string error;
    // Names are decoded as well as values: %73 is s, %2E a point and %6F o, giving start=1.5&loop.
    const auto o = Page_Options("%73tart=1%2E5&l%6Fop", &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->start_seconds, 1.5);
    EXPECT_TRUE(o->loop);
}

TEST(Page_Options, TheUsageNamesEveryParameter) {
    const std::string usage = Page_Usage_Text();
    // The names with = take a value; loop and no-sound stand bare, as the parser demands.
    for (const char* name : {"start=", "length=", "loop", "fps=", "keys=", "no-sound"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace zdemo
