/*
 * Checks the plain settings records: the values their constructors set, and _copy between data
 * sets of different size. Copying must replace the class list, not merge into it.
 */
#include <gtest/gtest.h>

#include "settings/SettingsRecords.h"

using namespace MRVN;

namespace {
// Gives the two colour arrays different values in different places, so a mix-up shows: r = 20 puts
// 20 in color[0] and 235 in stringColor[2].
typClassSetting makeClass(const char* name, uint8_t r) {
    typClassSetting c;
    c.name = name;
    c.color[0] = r;
    c.stringColor[2] = static_cast<uint8_t>(255 - r);
    return c;
}
}  // namespace

TEST(Records, ConstructorsHoldTheirDefaults) {
    typLearnSetting learn;
    EXPECT_FALSE(learn.isRebuildLeanData);
    EXPECT_EQ(learn.saveLearnDir, "");
    EXPECT_EQ(learn.saveFileName, "");
    EXPECT_EQ(learn.selectDataSetName, "SAMPLE");
    EXPECT_TRUE(learn.dataSets.empty());

    // A lookup by a missing name creates a data set named "sample", not the key.
    typLearnDataSet& ds = learn.dataSets["cars"];
    EXPECT_EQ(ds.name, "sample");
    EXPECT_EQ(ds.directory, "sample");
    EXPECT_DOUBLE_EQ(ds.minimumProbability, 0.6);
    EXPECT_TRUE(ds.classes.empty());
}

TEST(Records, CopyShrinksAndCopiesEveryColourByte) {
    typLearnDataSet src;
    src.name = "src";
    src.directory = "/data/src";
    src.minimumProbability = 0.25;
    src.classes = {makeClass("a", 10), makeClass("b", 20)};

    typLearnDataSet dst;
    // Three classes against two in src: the third must be gone after the copy.
    dst.classes = {makeClass("x", 1), makeClass("y", 2), makeClass("z", 3)};
    dst._copy(src);
    EXPECT_EQ(dst.name, "src");
    EXPECT_EQ(dst.directory, "/data/src");
    EXPECT_DOUBLE_EQ(dst.minimumProbability, 0.25);
    ASSERT_EQ(dst.classes.size(), 2u);
    EXPECT_EQ(dst.classes[1].name, "b");
    EXPECT_EQ(dst.classes[1].color[0], 20);
    EXPECT_EQ(dst.classes[1].stringColor[2], 235);

    // Copying a record onto itself must not empty it, as clearing the target before reading the
    // source would.
    dst._copy(dst);
    EXPECT_EQ(dst.name, "src");
    EXPECT_EQ(dst.classes.size(), 2u);
    EXPECT_EQ(dst.classes[0].name, "a");
}
