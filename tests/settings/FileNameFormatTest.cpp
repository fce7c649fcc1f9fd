/*
 * Checks how printf-style file name formats are judged by the number of integer conversions in
 * them.
 */
#include <gtest/gtest.h>

#include "settings/FileNaming.h"

TEST(FileNameFormat, CountsIntegerConversionsAndRefusesEverythingElse) {
    // The value -1 marks a refused format. A doubled percent sign is literal text, so
    // "100%%_%d_%d.png" gives 2, and a field width of 999 passes where 1000 is refused.
    struct Case {
        const char* format;
        int conversions;
    } cases[] = {
        {"learn_%04d_%02d.png", 2},
        {"%d%i", 2},
        {"%-5d_%+d_% d_%#d_%0d", 5},
        {"100%%_%d_%d.png", 2},
        {"%%d%%i", 0},
        {"plain.png", 0},
        {"", 0},
        {"%s_%d", -1},
        {"%n%d%d", -1},
        {"%ld_%d", -1},
        {"%.3d_%d", -1},
        {"%*d_%d", -1},
        {"%x_%u_%X_%o", 4},
        {"%c_%d", -1},
        {"%d_%d%", -1},
        {"%04", -1},
        {"%999d_%d", 2},
        {"%1000d_%d", -1},
        {"%2147483647d_%02d.png", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFormat::integerConversions(c.format), c.conversions) << c.format;
    // Two conversions are accepted here, a single one is not.
    EXPECT_TRUE(FileNameFormat::isLearningImageFormat("learn_%04d_%02d.png"));
    EXPECT_FALSE(FileNameFormat::isLearningImageFormat("learn_%04d.png"));
}
