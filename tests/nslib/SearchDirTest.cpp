/*
 * Runs nsSearchDir against a temporary directory and a missing one. MakeDirList takes a path
 * ending in a pattern and returns 0 with a fresh list, or -1 with an empty one. GetDirList then
 * gives entries by index, and null outside the range.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>

#include "nslib/nsSearchDir.h"

namespace fs = std::filesystem;

namespace {

// A set makes the comparison independent of the order in which entries are listed.
std::set<std::string> names(const nsSearchDir& s) {
    std::set<std::string> out;
    for (int i = 0; i < s.GetCount(); ++i) out.insert(s.GetDirList(i)->ff_name);
    return out;
}

}  // namespace

TEST(SearchDir, ListsMatchesSkipsHiddenFilesAndReplacesTheList) {
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    for (const char* f : {"a.png", "B.PNG", "c.bmp", ".hidden.png"}) std::ofstream(dir / f) << "x";
    fs::create_directory(dir / "folder.png");
    fs::create_directory(dir / ".hiddenfolder.png");

    nsSearchDir s;
    EXPECT_EQ(s.MakeDirList((dir / "*.png").c_str()), 0);
    // Matching ignores case (B.PNG) and includes folders; the leading dot excludes files but not
    // folders.
    EXPECT_EQ(names(s), (std::set<std::string>{"a.png", "B.PNG", "folder.png",
                                                ".hiddenfolder.png"}));
    EXPECT_EQ(s.GetDirList(-1), nullptr);
    EXPECT_EQ(s.GetDirList(s.GetCount()), nullptr);

    EXPECT_EQ(s.MakeDirList((dir / "*.bmp").wstring().c_str()), 0);
    EXPECT_EQ(names(s), std::set<std::string>{"c.bmp"});

    // Even its exact name does not find a hidden file, and the failed search drops the earlier
    // c.bmp entry.
    EXPECT_EQ(s.MakeDirList((dir / ".hidden.png").c_str()), -1);
    EXPECT_EQ(s.GetCount(), 0);
}

TEST(SearchDir, MissingDirectoryGivesMinusOne) {
    nsSearchDir s;
    EXPECT_EQ(s.MakeDirList("/no/such/dir/*.png"), -1);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetDirList(0), nullptr);
}
