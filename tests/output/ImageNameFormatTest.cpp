/*
 * Checks how an image name is made from a printf-like format and a frame number. Each table row
 * goes first through the format check and, if accepted, through the formatter with frame 7, so
 * both must agree on what is usable. A separate test covers the length limit, where the formatter
 * itself returns false.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/ImageNameFormat.h"
#include "settings/FileNaming.h"

namespace {

struct FormatCase {
    std::string format;
    bool accepted;
    std::string nameOf7;  // name for frame 7 when accepted
};

class ImageNameFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageNameFormatTest, AcceptsAtMostOneIntegerConversion) {
    const FormatCase& c = GetParam();
    std::string why;
    EXPECT_EQ(MRVN::CheckIntFormat(c.format, 1, &why), c.accepted) << c.format;
    if (!c.accepted) {
        // A refusal must come with a reason; the formatter is not tried on refused formats.
        EXPECT_FALSE(why.empty());
        return;
    }
    std::string name;
    ASSERT_TRUE(nsImageName::formatName(c.format, 7, name));
    EXPECT_EQ(name, c.nameOf7);
}

// Width includes the sign and padding: %+03d gives +07, and %-5i puts four spaces after the 7. In
// %005d the second 0 is just a repeated flag, so the width is 5 and the result 00007, while a
// width of 1000 is refused. A format with no conversion passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageNameFormatTest,
    ::testing::Values(FormatCase{"sample_%04d.png", true, "sample_0007.png"},
                      FormatCase{"out/sample_%d.png", true, "out/sample_7.png"},
                      FormatCase{"img%-5i.bmp", true, "img7    .bmp"},
                      FormatCase{"img%+03d.png", true, "img+07.png"},
                      FormatCase{"%x_%%.png", true, "7_%.png"},
                      FormatCase{"100%%_%3u.png", true, "100%_  7.png"},
                      FormatCase{"still.png", true, "still.png"},
                      FormatCase{"a_%d_%d.png", false, ""}, FormatCase{"a_%s.png", false, ""},
                      FormatCase{"a_%n.png", false, ""}, FormatCase{"a_%*d.png", false, ""},
                      FormatCase{"a_%ld.png", false, ""},
                      FormatCase{"a_%.3d.png", false, ""}, FormatCase{"a_%f.png", false, ""},
                      FormatCase{"a_%.png", false, ""}, FormatCase{"a_%", false, ""},
                      FormatCase{"a_%04", false, ""}, FormatCase{"a_%1000d.png", false, ""},
                      FormatCase{"a_%2147483647d.png", false, ""},
                      FormatCase{"a_%005d.png", true, "a_00007.png"}));

TEST(ImageNameFormat, NameLongerThanAPathCanBeIsRefused) {
    const std::string longFormat = std::string(4090, 'a') + "%04d.png";  // 4,098 characters
    std::string name = "old";
    EXPECT_FALSE(nsImageName::formatName(longFormat, 7, name));
    // Refusal also clears the previous value, so no stale name remains.
    EXPECT_TRUE(name.empty());
    const std::string fits = std::string(4087, 'a') + "%04d.png";  // exactly 4,095
    ASSERT_TRUE(nsImageName::formatName(fits, 7, name));
    EXPECT_EQ(name.size(), 4095u);
    // Longer than the old limit of 255 characters: a long folder is no reason to refuse.
    ASSERT_TRUE(nsImageName::formatName(std::string(300, 'f') + "/%04d.png", 7, name));
    EXPECT_EQ(name.size(), 309u);
}

}  // namespace
