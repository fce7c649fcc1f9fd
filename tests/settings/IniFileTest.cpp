/*
 * Checks IniFile as an in-memory store of slash-separated keys that is turned into INI text and
 * parsed back. One shared list of difficult keys and values goes through IniFile alone and then
 * through QSettings in both directions, so the text must suit both readers. The remaining tests
 * cover the grouping of keys, removal and malformed input.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include "settings/IniFile.h"

using MRVN::IniFile;

namespace {

// Built once and shared by both round-trip tests. A new case added here is checked against IniFile
// and QSettings alike.
const std::vector<std::pair<QString, QString>>& awkwardValues() {
    static const std::vector<std::pair<QString, QString>> cases = {
        {"LEARN_DEF/plain", "sample_%04d.png"},
        {"LEARN_DEF/comma", "a, b; c = d"},
        {"LEARN_DEF/edges", "  spaced  "},
        {"LEARN_DEF/quote", "say \"hi\" \\ there"},
        {"LEARN_DEF/lines", "one\ntwo\tthree\r"},
        {"LEARN_DEF/at", "@Variant(x)"},
        {"LEARN_DEF/empty", ""},
        {"LEARN_DEF/unicode", QString::fromUtf8("\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80")},
        {"LEARN_DEF/Data Set \xC3\xA9 %/0/CLASS_NAME_LEANDATA", "x"},
        {"STANDARD/WIN_LEFT", "-12"},
        {"topLevel", "1"},
    };
    return cases;
}

}  // namespace

TEST(IniFile, RoundTripsAwkwardKeysAndValues) {
    IniFile ini;
    for (const auto& [k, v] : awkwardValues()) ini.setValue(QString::fromUtf8(k.toUtf8()), v);
    IniFile back;
    back.parse(ini.serialize());
    for (const auto& [k, v] : awkwardValues()) {
        SCOPED_TRACE(k.toStdString());
        ASSERT_TRUE(back.value(k).has_value());
        EXPECT_EQ(*back.value(k), v);
    }
}

TEST(IniFile, SpeaksTheSameTextAsQSettings) {
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.ini");
    IniFile ini;
    for (const auto& [k, v] : awkwardValues()) ini.setValue(k, v);
    {
        // QSaveFile writes to a temporary file and puts it in place on commit, so QSettings must
        // be opened after this block.
        QSaveFile f(ours);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini.serialize());
        ASSERT_TRUE(f.commit());
    }
    QSettings qt(ours, QSettings::IniFormat);
    for (const auto& [k, v] : awkwardValues()) {
        SCOPED_TRACE(k.toStdString());
        EXPECT_EQ(qt.value(k).toString(), v);
    }

    const QString theirs = dir.filePath("theirs.ini");
    {
        // The destructor writes pending values to disk, so the block has to close before the file
        // is read.
        QSettings w(theirs, QSettings::IniFormat);
        for (const auto& [k, v] : awkwardValues()) w.setValue(k, v);
    }
    QFile f(theirs);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    IniFile read;
    read.parse(f.readAll());
    for (const auto& [k, v] : awkwardValues()) {
        SCOPED_TRACE(k.toStdString());
        EXPECT_EQ(read.value(k).value_or("<missing>"), v);
    }
}

TEST(IniFile, GroupsAndRemoval) {
    IniFile ini;
    ini.setValue("LEARN_DEF/a/0/N", "x");
    ini.setValue("LEARN_DEF/a/10/N", "y");
    ini.setValue("LEARN_DEF/a/D", "d");
    ini.setValue("LEARN_DEF/b/D", "d");
    // A value directly under LEARN_DEF, not a group. It also shares its first letter with group
    // "a", so it shows that removing "a" stops at the slash.
    ini.setValue("LEARN_DEF/ab", "v");
    EXPECT_EQ(ini.childGroups("LEARN_DEF"), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(ini.childGroups("LEARN_DEF/a"), (std::vector<QString>{"0", "10"}));
    EXPECT_EQ(ini.childGroups(""), std::vector<QString>{"LEARN_DEF"});
    ini.remove("LEARN_DEF/a");
    EXPECT_EQ(ini.childGroups("LEARN_DEF"), std::vector<QString>{"b"});
    EXPECT_TRUE(ini.value("LEARN_DEF/ab").has_value());
    // An empty name removes nothing, rather than matching every key.
    ini.remove("");
    EXPECT_TRUE(ini.value("LEARN_DEF/ab").has_value());
}

TEST(IniFile, GarbageNeverCrashes) {
    IniFile ini;
    static const char garbage[] = "\x00\xff[[[=\n=novalue\n[unclosed\nk=\"open quote\nx=\\x\n%U12=%\n[";
    // The explicit length is needed because the first byte is zero; the subtraction leaves out the
    // literal's terminator.
    ini.parse(QByteArray(garbage, sizeof garbage - 1));
    ini.parse(QByteArray());
    EXPECT_FALSE(ini.value("k").has_value());
}
