/*
 * Exercises the settings store through its load and save functions, with the INI file on disk as
 * the state they share. Tests save records and load them into fresh ones, or go round the
 * functions by writing raw text, reading the bytes or opening the file with QSettings. Much of it
 * rests on one rule: options at their default leave no line, so the text can be compared byte for
 * byte. Changes to a TRegistryIniFile collect until Commit, which takes the file as it then is.
 * Folders for data sets are made alongside a save, but failing to make them does not fail it.
 */
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <filesystem>
#include <fstream>

#include "common/TestSupport.h"
#include "settings/MorvaneDef.h"
#include "settings/OutputLimits.h"
#include "settings/TextConv.h"

using namespace MRVN;
namespace fs = std::filesystem;

namespace {

// A class's number is its position in names. The record's own name keeps its default, because the
// save functions take the store key as a separate argument.
typLearnDataSet dataSetWith(const std::string& dir, std::vector<std::string> names) {
    typLearnDataSet ds;
    ds.directory = dir;
    for (auto& n : names) {
        typClassSetting c;
        c.name = n;
        ds.classes.push_back(c);
    }
    return ds;
}

void writeRawStore(const std::string& path, const std::string& text) {
    // The store's folder may not exist yet, and opening an output stream does not create one.
    // Existing content is replaced.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, so two results can be compared exactly. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class Store : public TempStoreTest {};

TEST_F(Store, EmptyStoreLoadsTheDefaults) {
    typSystemSetting sys;
    ASSERT_TRUE(loadSystemSetting(sys));
    EXPECT_TRUE(sys.sampleMoviesDir.isEmpty());

    typInputSetting in;
    // Set to values other than the defaults, so the checks below prove that loading overwrites a
    // used record. The same is done with outputDir and the "stale" data set further down.
    in.inputType = 5;
    in.minObjectArea = 9;
    ASSERT_TRUE(loadInputSetting(in));
    EXPECT_EQ(in.inputType, 0);
    EXPECT_EQ(in.maxImage, 32);
    EXPECT_EQ(in.maxObjDetect, 128);
    EXPECT_EQ(in.maxObjDetectThread, 128);
    EXPECT_TRUE(in.lastSelection.isEmpty());
    EXPECT_DOUBLE_EQ(in.minObjectArea, 1.0);
    EXPECT_DOUBLE_EQ(in.cannyThreshold1, 100.0);
    EXPECT_DOUBLE_EQ(in.cannyThreshold2, 200.0);
    EXPECT_DOUBLE_EQ(in.minBorderRatio, 0.85);
    EXPECT_DOUBLE_EQ(in.minOccupationRatio, 0.3);
    EXPECT_DOUBLE_EQ(in.max4SidesEdgeRatio, 0.0081);

    typOutputSetting out;
    out.outputDir = "x";
    ASSERT_TRUE(loadOutputSetting(out));
    EXPECT_EQ(out.outputType, 0);
    EXPECT_EQ(out.outputDir, "sample_out");
    EXPECT_EQ(out.imageFileName, "sample_%04d.png");
    EXPECT_EQ(out.movieFilePath, "sample_out/sample.mp4");
    EXPECT_EQ(out.fps, 30);
    EXPECT_TRUE(out.useLogFile);
    EXPECT_EQ(out.logFileName, "mrvn.log");
    EXPECT_EQ(out.maxImage, 128);

    typLearnSetting learn;
    learn.dataSets["stale"];
    ASSERT_TRUE(loadLearnSetting(learn));
    EXPECT_FALSE(learn.isRebuildLeanData);
    EXPECT_EQ(learn.saveLearnDir, "save_learning");
    EXPECT_EQ(learn.saveFileName, "learn_%04d_%02d.png");
    EXPECT_EQ(learn.selectDataSetName, "SAMPLE");
    // The "stale" entry is gone: loading replaces the map of data sets instead of adding to it.
    EXPECT_TRUE(learn.dataSets.empty());
}

TEST_F(Store, RecordsRoundTripWithoutLosingText) {
    typInputSetting in;
    loadInputSetting(in);
    in.maxImage = 7;
    in.maxObjDetect = 3;
    in.maxObjDetectThread = 2;
    in.lastSelection = QStringLiteral("10 20 300 400");
    in.minBorderRatio = 0.1;  // fixed field: never stored
    saveInputSetting(in);
    typInputSetting back;
    loadInputSetting(back);
    EXPECT_EQ(back.maxImage, 7);
    EXPECT_EQ(back.maxObjDetect, 3);
    EXPECT_EQ(back.maxObjDetectThread, 2);
    EXPECT_EQ(back.lastSelection, QStringLiteral("10 20 300 400"));
    EXPECT_DOUBLE_EQ(back.minBorderRatio, 0.85);

    typOutputSetting out;
    out.outputType = 2;
    out.outputDir = "Ausgabe, \xC3\xBC\xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC";  // comma and UTF-8
    // The outer spaces belong to the value and must survive, although INI readers commonly trim
    // unquoted text.
    out.logFileName = "  spaced log.txt ";
    out.useLogFile = false;
    out.fps = 12;
    saveOutputSetting(out);
    typOutputSetting outBack;
    loadOutputSetting(outBack);
    EXPECT_EQ(outBack.outputType, 2);
    EXPECT_EQ(outBack.outputDir, out.outputDir);
    EXPECT_EQ(outBack.logFileName, out.logFileName);
    EXPECT_FALSE(outBack.useLogFile);
    EXPECT_EQ(outBack.fps, 12);

    typLearnSetting learn;
    learn.isRebuildLeanData = true;
    learn.saveLearnDir = "dir";
    learn.saveFileName = "f_%d_%d.png";
    learn.selectDataSetName = "\xD0\x9C\xD0\xB8\xD1\x80";
    saveMainLearnSetting(learn);
    typLearnSetting learnBack;
    loadLearnSetting(learnBack);
    EXPECT_TRUE(learnBack.isRebuildLeanData);
    EXPECT_EQ(learnBack.saveFileName, "f_%d_%d.png");
    EXPECT_EQ(learnBack.selectDataSetName, learn.selectDataSetName);
    // Saving the main learning values, including a selected name, must not create a data set of
    // that name.
    EXPECT_TRUE(learnBack.dataSets.empty());
}

TEST_F(Store, BooleansAndProbabilityAreStoredAsText) {
    typOutputSetting out;
    out.useLogFile = true;
    saveOutputSetting(out);
    typLearnDataSet ds = dataSetWith(workDir() + "/ds", {"car"});
    ds.minimumProbability = 0.5;
    ASSERT_TRUE(saveLearnDataSetSetting("cars", ds));

    // QSettings reads the file on its own, so the checks see the stored text and not what the load
    // functions make of it.
    QSettings raw(QString::fromStdString(storeFile()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("OUTPUT_DEF/OUTPUT_USE_LOGFILE").toString(), "1");
    // The probability is written with six decimals, so 0.5 becomes "0.500000".
    EXPECT_EQ(raw.value("LEARN_DEF/cars/MINIMUM_PROBABILITY").toString(), "0.500000");
    EXPECT_EQ(raw.value("LEARN_DEF/cars/0/CLASS_NAME_LEANDATA").toString(), "car");

    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_DOUBLE_EQ(learn.dataSets.at("cars").minimumProbability, 0.5);
}

TEST_F(Store, DataSetsReadBackInClassNumberOrder) {
    std::vector<std::string> names;
    // Twelve classes bring in the two-digit numbers 10 and 11. Sorted as text these would come
    // before 2, and the names would no longer match their positions.
    for (int i = 0; i < 12; ++i) names.push_back("c" + std::to_string(i));
    typLearnDataSet ds = dataSetWith(workDir() + "/twelve", names);
    // Marks the last class, so that its colours are seen to travel with its number and not just
    // its name.
    ds.classes[11].color[0] = 200;
    ds.classes[11].stringColor[1] = 7;
    ASSERT_TRUE(saveLearnDataSetSetting("twelve", ds));

    typLearnSetting learn;
    loadLearnSetting(learn);
    const typLearnDataSet& back = learn.dataSets.at("twelve");
    // The name comes from the store key: ds.name was left at its default when it was saved.
    EXPECT_EQ(back.name, "twelve");
    EXPECT_EQ(back.directory, workDir() + "/twelve");
    ASSERT_EQ(back.classes.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(back.classes[i].name, names[i]);
    EXPECT_EQ(back.classes[11].color[0], 200);
    EXPECT_EQ(back.classes[11].stringColor[1], 7);

    // The folders of the data set and of every class are created.
    EXPECT_TRUE(fs::is_directory(workDir() + "/twelve/c11"));
}

TEST_F(Store, SavingFewerClassesLeavesNoStaleSections) {
    typLearnDataSet five = dataSetWith(workDir() + "/v", {"a", "b", "c", "d", "e"});
    saveLearnDataSetSetting("v", five);
    typLearnDataSet three = dataSetWith(workDir() + "/v", {"x", "y", "z"});
    // The first save wrote sections 0 to 4 and this one writes 0 to 2. If 3 and 4 stayed behind,
    // the load would give five classes, with "d" and "e" at the end.
    saveLearnDataSetSetting("v", three);

    typLearnSetting learn;
    loadLearnSetting(learn);
    const auto& classes = learn.dataSets.at("v").classes;
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes[0].name, "x");
    EXPECT_EQ(classes[2].name, "z");
}

TEST_F(Store, DeleteKeepsSelectionAndFolders) {
    typLearnDataSet ds = dataSetWith(workDir() + "/gone", {"k"});
    saveLearnDataSetSetting("gone", ds);
    typLearnSetting learn;
    learn.selectDataSetName = "gone";
    saveMainLearnSetting(learn);

    ASSERT_TRUE(deleteLearnDataSetSetting("gone"));
    typLearnSetting back;
    loadLearnSetting(back);
    // The selection may therefore name a data set that no longer exists, and code reading it has
    // to allow for that.
    EXPECT_EQ(back.selectDataSetName, "gone");
    EXPECT_EQ(back.dataSets.count("gone"), 0u);
    EXPECT_TRUE(fs::is_directory(workDir() + "/gone/k"));
}

TEST_F(Store, NamesThatAddressOtherSectionsAreRefused) {
    typLearnDataSet keep = dataSetWith(workDir() + "/keep", {"a"});
    saveLearnDataSetSetting("keep", keep);
    // Slashes and backslashes would reach into other sections, and the two dot names would lead to
    // other folders. Control characters are refused as well, and so are the last two names, whose
    // bytes are not valid UTF-8.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../up", "a\tb", "a\nb", "a\rb",
                            "del\x7f", "caf\xe9", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        typLearnDataSet ds = dataSetWith(workDir() + "/bad", {"ok"});
        EXPECT_FALSE(saveLearnDataSetSetting(bad, ds));
        typLearnDataSet badClass = dataSetWith(workDir() + "/bad2", {"ok", bad});
        // The empty string is tried as a data set name but not as a class name.
        if (*bad) {
            EXPECT_FALSE(saveLearnDataSetSetting("fine", badClass));
        }
        EXPECT_FALSE(deleteLearnDataSetSetting(bad));
    }
    // A refused save must leave no folder behind, so the name has to be checked before any folder
    // is made.
    EXPECT_FALSE(fs::exists(workDir() + "/bad"));
    typLearnSetting learn;
    loadLearnSetting(learn);
    // "fine" is missing too: one bad class name refuses the whole data set, even though its first
    // class "ok" is acceptable.
    EXPECT_EQ(learn.dataSets.size(), 1u);
    EXPECT_EQ(learn.dataSets.count("keep"), 1u);
}

TEST_F(Store, GarbageValuesConvertByTheCRules) {
    // A backslash inside a key separates the levels below the section header, so
    // d\0\CLASS_NAME_LEANDATA is the name of class 0 in data set d.
    writeRawStore(storeFile(),
                  "[INPUT_DEF]\nINPUT_MAX_IMAGE=lots\nINPUT_MAX_OBJ_DETECT= 12\n"
                  "[OUTPUT_DEF]\nOUTPUT_USE_LOGFILE=maybe\nOUTPUT_FPS=2x\n"
                  "[LEARN_DEF]\nIS_REBUILD_LEANDATA=7\n"
                  "d\\MINIMUM_PROBABILITY=abc\n"
                  "d\\0\\CLASS_COLOR_R_LEANDATA=300\nd\\0\\CLASS_NAME_LEANDATA=a,b\n"
                  "[STANDARD]\nWIN_LEFT=left\n");
    typInputSetting in;
    loadInputSetting(in);
    EXPECT_EQ(in.maxImage, 32);  // integer kind: not a number gives the default
    EXPECT_EQ(in.maxObjDetect, 12);
    typOutputSetting out;
    loadOutputSetting(out);
    EXPECT_TRUE(out.useLogFile);
    // Trailing text makes the whole value unusable for this kind, so "2x" gives the default 30 and
    // not 2.
    EXPECT_EQ(out.fps, 30);
    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_TRUE(learn.isRebuildLeanData);
    ASSERT_EQ(learn.dataSets.count("d"), 1u);
    // The value is present but not a number, which gives 0.0. The constructor's 0.6 is not used as
    // a fallback here.
    EXPECT_DOUBLE_EQ(learn.dataSets["d"].minimumProbability, 0.0);
    ASSERT_EQ(learn.dataSets["d"].classes.size(), 1u);
    // A colour keeps the low byte of the stored number: 300 - 256 = 44.
    EXPECT_EQ(learn.dataSets["d"].classes[0].color[0], 300 & 0xFF);
    // An unquoted comma stays part of the name. QSettings would read the same line as a list of
    // two strings.
    EXPECT_EQ(learn.dataSets["d"].classes[0].name, "a,b");
}

TEST_F(Store, UnreadableOrBinaryFileStillLoadsDefaults) {
    // The length is passed because the text begins with a zero byte, where a plain C string would
    // end.
    writeRawStore(storeFile(), std::string("\x00\xff[[[=\n\x01garbage", 16));
    typOutputSetting out;
    EXPECT_TRUE(loadOutputSetting(out));
    EXPECT_EQ(out.logFileName, "mrvn.log");
    typLearnSetting learn;
    EXPECT_TRUE(loadLearnSetting(learn));

    // With all permissions taken away, a load still reports success and fills in the defaults.
    QFile::setPermissions(QString::fromStdString(storeFile()), QFileDevice::Permissions());
    typInputSetting in;
    EXPECT_TRUE(loadInputSetting(in));
    EXPECT_EQ(in.maxImage, 32);
}

TEST_F(Store, WindowPositions) {
    writeRawStore(storeFile(), "[STANDARD]\nWIN_LEFT=left\nWIN_TOP=-15\nWINLEFT_CLASS_SETTING=4z\n");
    // Width and height are not among the stored values used here and have to come through
    // unchanged.
    QRect main(100, 200, 640, 480);
    setMainFormPosition(main);
    EXPECT_EQ(main, QRect(0, -15, 640, 480));  // not a number gives 0; missing keeps

    QPoint cls(9, 9);
    setClassSettingFormPosition(cls);
    // "4z" gives 4, as reading stops at the first character that is no digit. There is no stored
    // top value, so y keeps its 9.
    EXPECT_EQ(cls, QPoint(4, 9));

    saveNewLearnDataSetFormPosition(QPoint(31, 32));
    QSettings raw(QString::fromStdString(storeFile()), QSettings::IniFormat);
    // The two keys are not named alike: the x value has the WINLEFT_ prefix, while the y value is
    // stored under the bare name.
    EXPECT_EQ(raw.value("STANDARD/WINLEFT_NEW_DATA_SET_SETTING").toString(), "31");
    EXPECT_EQ(raw.value("STANDARD/NEW_DATA_SET_SETTING").toString(), "32");
    QPoint back;
    setNewLearnDataSetFormPosition(back);
    EXPECT_EQ(back, QPoint(31, 32));
}

TEST_F(Store, SaveThatCannotBeWrittenThrows) {
    // The store's folder is taken by a file: nothing can be written there.
    const fs::path folder = fs::path(storeFile()).parent_path();
    // Creates the levels above the store's folder, so that a plain file can then take the folder's
    // own name.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder.string()) << "not a folder";
    typOutputSetting out;
    EXPECT_THROW(saveOutputSetting(out), StoreError);
    typLearnDataSet ds = dataSetWith(workDir() + "/ds", {"a"});
    // A try block is used instead of EXPECT_THROW because the message itself is checked.
    try {
        saveLearnDataSetSetting("ds", ds);
        ADD_FAILURE() << "the save did not fail";
    } catch (const StoreError& e) {
        // Says what happened, not that another program holds the file.
        EXPECT_EQ(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(workDir() + "/ds")) << "folders made for a data set never stored";
    // Loading does not depend on being able to write: it still returns true in the same situation.
    typOutputSetting back;
    EXPECT_TRUE(loadOutputSetting(back));
}

TEST_F(Store, FolderThatIsNotUtf8IsRefused) {
    const std::string folder = workDir() + "/caf\xe9";
    typLearnDataSet ds = dataSetWith(folder, {"Unknown"});
    // The single byte E9 is not valid UTF-8, while C3 A9 is the UTF-8 form of the same letter.
    EXPECT_FALSE(isStorableText(folder));
    EXPECT_TRUE(isStorableText(workDir() + "/caf\xc3\xa9"));
    // The key "cafe" is acceptable, so the refusal comes from the folder text alone. The next line
    // shows that no folder was made for it.
    EXPECT_FALSE(saveLearnDataSetSetting("cafe", ds));
    EXPECT_FALSE(fs::exists(folder));
    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_EQ(learn.dataSets.count("cafe"), 0u);
}

TEST_F(Store, AddingANameThatExistsWritesNothing) {
    typLearnDataSet first = dataSetWith(workDir() + "/first", {"Unknown", "a"});
    ASSERT_TRUE(addLearnDataSetSetting("S", first));
    const std::string before = readFile(storeFile());
    typLearnDataSet second = dataSetWith(workDir() + "/second", {"Unknown", "b"});
    // Adding differs from saving: saveLearnDataSetSetting replaces a data set of the same name,
    // while this throws and leaves both the file and the disk untouched.
    EXPECT_THROW(addLearnDataSetSetting("S", second), StoreConflict);
    EXPECT_EQ(readFile(storeFile()), before);
    EXPECT_FALSE(fs::exists(workDir() + "/second"));
}

// Two programs that read the store before either saved: the check and the erasing
// of old classes happen on the file as it is when written, not as it was read.
TEST_F(Store, ChecksAndErasesAreMadeOnTheFileAsItIsWhenWritten) {
    TRegistryIniFile early(INI_DEF_LEARN);  // read before the other program saved
    typLearnDataSet other = dataSetWith(workDir() + "/other", {"Unknown", "A1", "A2", "A3"});
    ASSERT_TRUE(saveLearnDataSetSetting("S", other));

    // The condition is recorded here and tested in Commit. Tested at once against what early has
    // read, it would hold, since "S" was saved only afterwards.
    early.RequireNoSection("S");
    early.WriteString("S", INI_DIRCTORY_LEANDATA, "mine");
    EXPECT_THROW(early.Commit(), StoreConflict);
    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_EQ(learn.dataSets.at("S").directory, workDir() + "/other");

    TRegistryIniFile stale(INI_DEF_LEARN);
    // Opened on stale with "S" as its root, so section "0" below means class 0 of that data set.
    // Its changes are written by the Commit of stale.
    TRegistryIniFile staleClasses(stale, "S");
    ASSERT_TRUE(saveLearnDataSetSetting("S", other));  // saved again meanwhile
    staleClasses.EraseAllSections();
    staleClasses.WriteString("0", INI_CLASS_NAME_LEANDATA, "B0");
    stale.Commit();
    loadLearnSetting(learn);
    // The other save left four classes, Unknown and A1 to A3. Erasing at write time removes them
    // all before B0 is stored, which leaves one.
    ASSERT_EQ(learn.dataSets.at("S").classes.size(), 1u) << "classes of the other save are mixed in";
    EXPECT_EQ(learn.dataSets.at("S").classes[0].name, "B0");
}

TEST_F(Store, FailedSaveLeavesTheOldFileAndNothingPending) {
    typOutputSetting out;
    out.outputDir = "first";
    saveOutputSetting(out);
    {
        // Another program holds the store's lock for longer than a save waits.
        QLockFile other(QString::fromStdString(storeFile()) + ".lock");
        other.setStaleLockTime(0);
        // Takes the lock without waiting. It is released at the end of the block, which the later
        // saves depend on.
        ASSERT_TRUE(other.tryLock(0));
        out.outputDir = "second";
        try {
            saveOutputSetting(out);
            ADD_FAILURE() << "the save did not fail";
        } catch (const StoreError& e) {
            // This wording is kept for a lock held elsewhere; a folder that cannot be written must
            // give a message without "locked".
            EXPECT_NE(std::string(e.what()).find("locked by another program"), std::string::npos)
                << e.what();
        }
        // Loading works while another program holds the lock and sees the last complete save.
        typOutputSetting during;
        loadOutputSetting(during);
        EXPECT_EQ(during.outputDir, "first");
    }
    // With the lock gone, the failed value "second" must not turn up late, neither from memory nor
    // from a later write.
    typOutputSetting after;
    loadOutputSetting(after);
    EXPECT_EQ(after.outputDir, "first");
    out.outputDir = "third";
    saveOutputSetting(out);
    loadOutputSetting(after);
    EXPECT_EQ(after.outputDir, "third");
}

TEST_F(Store, InputSaveWritesOnlyItsFourValues) {
    typInputSetting in;
    saveInputSetting(in);
    std::ifstream f(storeFile());
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("INPUT_MAX_IMAGE=32"), std::string::npos);
    EXPECT_NE(text.find("INPUT_LAST_SELECTION="), std::string::npos);
    int lines = 0;
    for (char c : text) lines += c == '\n';
    // Options that are written only when changed, such as the capture source, add no line here
    // because the record holds its defaults. A new value that is written every time would raise
    // this count.
    EXPECT_EQ(lines, 5) << text;  // section header + four values
}

// "Skip unchanged frames" is on unless the store says "0"; only the switched-off
// state is written, so a store saved with the default looks as it always did.
TEST_F(Store, SkipUnchangedFramesIsStoredOnlyWhenOff) {
    typInputSetting in;
    loadInputSetting(in);
    EXPECT_TRUE(in.skipUnchangedFrames);
    // Goes off, on and off again, so the line has to be added, removed and added once more.
    for (const bool skip : {false, true, false}) {
        in.skipUnchangedFrames = skip;
        saveInputSetting(in);
        typInputSetting back;
        // Preset to the opposite, so a load that left the field alone would fail the check.
        back.skipUnchangedFrames = !skip;
        loadInputSetting(back);
        EXPECT_EQ(back.skipUnchangedFrames, skip);
        EXPECT_EQ(readFile(storeFile()).find("INPUT_SKIP_UNCHANGED_FRAMES=0") != std::string::npos,
                  !skip);
        // Searches without "=0" as well, so that a line holding some other value would also be
        // noticed when the option is on.
        EXPECT_EQ(readFile(storeFile()).find("INPUT_SKIP_UNCHANGED_FRAMES") != std::string::npos,
                  !skip);
    }
}

// The log rotation and the once-per-object export are stored only where they
// differ from their defaults (16 MB, 3 older files, on), so that a store keeping
// the defaults has the text it always had; they read back as saved.
TEST_F(Store, LogRotationAndExportOnceAreStoredOnlyWhenChanged) {
    typOutputLimits out;
    loadOutputLimits(out);
    EXPECT_EQ(out.logLimitMegabytes, 16);
    EXPECT_EQ(out.logKeptFiles, 3);
    EXPECT_TRUE(out.learnImagesOncePerObject);
    typOutputSetting output;
    saveOutputSetting(output);
    // Taken before the limits are saved for the first time. Saving them at their defaults must
    // then add nothing to the text.
    const std::string defaults = readFile(storeFile());
    saveOutputLimits(out);
    EXPECT_EQ(readFile(storeFile()), defaults);

    // Each row goes back to the default for what the row before it changed, so the old line has to
    // disappear as the new one comes. The last row leaves none of the three.
    const struct {
        int limit;
        int kept;
        bool once;
        const char* stored;  // what the store then holds of the three
    } cases[] = {{0, 3, true, "OUTPUT_LOG_LIMIT_MB=0\n"},
                 {16, 9, true, "OUTPUT_LOG_KEPT_FILES=9\n"},
                 {16, 3, false, "OUTPUT_LEARN_ONCE_PER_OBJECT=0\n"},
                 {16, 3, true, ""}};
    for (const auto& c : cases) {
        out.logLimitMegabytes = c.limit;
        out.logKeptFiles = c.kept;
        out.learnImagesOncePerObject = c.once;
        ASSERT_TRUE(saveOutputLimits(out));
        typOutputLimits back;
        loadOutputLimits(back);
        EXPECT_EQ(back.logLimitMegabytes, c.limit);
        EXPECT_EQ(back.logKeptFiles, c.kept);
        EXPECT_EQ(back.learnImagesOncePerObject, c.once);
        std::string held;
        for (const std::string key :
             {"OUTPUT_LOG_LIMIT_MB", "OUTPUT_LOG_KEPT_FILES", "OUTPUT_LEARN_ONCE_PER_OBJECT"}) {
            const std::string text = readFile(storeFile());
            const std::size_t at = text.find(key + "=");
            // Cuts out the whole line with its newline: from the start of the key up to and
            // including the next line end.
            if (at != std::string::npos) held += text.substr(at, text.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(held, c.stored);
    }
    EXPECT_EQ(readFile(storeFile()), defaults);

    // A negative stored value reads as 0.
    writeRawStore(storeFile(), "[OUTPUT_DEF]\nOUTPUT_LOG_LIMIT_MB=-5\nOUTPUT_LOG_KEPT_FILES=-1\n");
    loadOutputLimits(out);
    EXPECT_EQ(out.logLimitMegabytes, 0);
    EXPECT_EQ(out.logKeptFiles, 0);
}

// The choice of Unknown labels is written only when it is not the mode's own, so a
// store keeping the defaults has the text it always had; an "auto" left by an
// earlier save still reads as the mode's own.
TEST_F(Store, UnknownLabelsAreStoredOnlyWhenNotByMode) {
    // No store has been written yet, so this is the answer for a missing value.
    EXPECT_EQ(loadUnknownLabels(), UnknownLabels::ByMode);
    typOutputSetting output;
    saveOutputSetting(output);
    const std::string defaults = readFile(storeFile());
    const struct {
        UnknownLabels choice;
        const char* stored;  // the line the store then holds, or "" for none
    } cases[] = {{UnknownLabels::ByMode, ""},
                 {UnknownLabels::Shown, "OUTPUT_SHOW_UNKNOWN_LABELS=shown\n"},
                 {UnknownLabels::Hidden, "OUTPUT_SHOW_UNKNOWN_LABELS=hidden\n"},
                 {UnknownLabels::ByMode, ""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(saveUnknownLabels(c.choice));
        EXPECT_EQ(loadUnknownLabels(), c.choice);
        const std::string text = readFile(storeFile());
        const std::size_t at = text.find("OUTPUT_SHOW_UNKNOWN_LABELS=");
        // A missing line is turned into an empty string, so that one comparison covers rows with
        // and without stored text.
        EXPECT_EQ(at == std::string::npos ? std::string()
                                          : text.substr(at, text.find('\n', at) + 1 - at),
                  c.stored);
    }
    EXPECT_EQ(readFile(storeFile()), defaults);

    writeRawStore(storeFile(), "[OUTPUT_DEF]\nOUTPUT_SHOW_UNKNOWN_LABELS=auto\n");
    EXPECT_EQ(loadUnknownLabels(), UnknownLabels::ByMode);
    // Saving the default also clears away the old "auto" line, instead of leaving it because it
    // means the same.
    saveUnknownLabels(UnknownLabels::ByMode);
    EXPECT_EQ(readFile(storeFile()).find("OUTPUT_SHOW_UNKNOWN_LABELS"), std::string::npos);
}

// The capture source is written only when it is not "auto", so a default store
// keeps its old text; an unknown stored text reads as "auto".
TEST_F(Store, CaptureSourceIsStoredOnlyWhenNotAuto) {
    typInputSetting in;
    loadInputSetting(in);
    EXPECT_EQ(in.captureSource, CaptureSource::Auto);
    // CaptureSource::Null is a real choice stored as the text "null". The null pointer in the last
    // row means that no line is expected.
    const struct {
        CaptureSource source;
        const char* stored;  // the value's text, or null for no value
    } cases[] = {{CaptureSource::Portal, "portal"},
                 {CaptureSource::X11, "x11"},
                 {CaptureSource::Null, "null"},
                 {CaptureSource::Auto, nullptr}};
    for (const auto& c : cases) {
        in.captureSource = c.source;
        saveInputSetting(in);
        typInputSetting back;
        loadInputSetting(back);
        EXPECT_EQ(back.captureSource, c.source);
        const std::string text = readFile(storeFile());
        EXPECT_EQ(text.find("INPUT_CAPTURE_SOURCE") != std::string::npos, c.stored != nullptr)
            << text;
        if (c.stored) {
            EXPECT_NE(text.find(std::string("INPUT_CAPTURE_SOURCE=") + c.stored),
                      std::string::npos)
                << text;
        }
    }
    {
        // Goes below saveInputSetting to store a text that matches none of the choices. Nothing
        // reaches the file before Commit.
        MRVNRegIni ini;
        ini.WriteString(INI_DEF_INPUT, INI_INPUT_CAPTURE_SOURCE, QStringLiteral("wayland"));
        ini.Commit();
    }
    // Set to something other than Auto first, so the Auto checked below must come from the load.
    in.captureSource = CaptureSource::X11;
    loadInputSetting(in);
    EXPECT_EQ(in.captureSource, CaptureSource::Auto);
}

// The portal's restore token survives in the store; an empty one removes it.
TEST_F(Store, PortalRestoreTokenIsKeptAndRemoved) {
    EXPECT_TRUE(loadPortalRestoreToken().isEmpty());
    savePortalRestoreToken(QStringLiteral("0b7c5a9e-token"));
    EXPECT_EQ(loadPortalRestoreToken(), QStringLiteral("0b7c5a9e-token"));
    savePortalRestoreToken(QString());
    EXPECT_TRUE(loadPortalRestoreToken().isEmpty());
    // The key itself has to be gone, not merely left with an empty value.
    EXPECT_EQ(readFile(storeFile()).find("INPUT_PORTAL_RESTORE_TOKEN"), std::string::npos);
}

// Folders are made with every missing parent; what cannot be made is said.
TEST_F(Store, FoldersAreMadeWithTheirParentsOrSayWhyNot) {
    const std::string base = workDir();
    std::ofstream(base + "/file") << "a plain file";
    // makeFolder reports a failure as text, and an empty string means success. The last two rows
    // fail because a plain file stands where a folder is needed, once as the target and once as
    // its parent.
    struct Case {
        std::string path;
        bool made;
    } cases[] = {
        {base + "/a/b/c", true},
        {base + "/a/b/c", true},  // already there
        {"", true},               // the working folder
        {base + "/file", false},
        {base + "/file/below", false},
    };
    for (const Case& c : cases) {
        const std::string reason = makeFolder(c.path);
        EXPECT_EQ(reason.empty(), c.made) << c.path << ": " << reason;
        if (c.made && !c.path.empty()) {
            EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
        }
    }

    typLearnDataSet ds = dataSetWith(base + "/sets/new/mine", {"Unknown", "Star"});
    EXPECT_EQ(makeDataSetFolders(ds), "");
    EXPECT_TRUE(fs::is_directory(base + "/sets/new/mine/Star"));
    ds.directory = base + "/file/mine";
    const std::string problem = makeDataSetFolders(ds);
    // rfind with position 0 tests for a prefix: the message must begin with the folder in square
    // brackets, and the system-dependent rest is left open.
    EXPECT_EQ(problem.rfind("[" + ds.directory + "]: ", 0), 0u) << problem;
    // Saving makes the folders with their parents too, and never fails for them.
    ds.directory = base + "/saved/deeper";
    EXPECT_TRUE(saveLearnDataSetSetting("saved", ds));
    EXPECT_TRUE(fs::is_directory(base + "/saved/deeper/Unknown"));
    ds.directory = base + "/file/x";
    // The folder lies below a plain file and cannot be made, yet the save succeeds. A store that
    // cannot be written throws instead.
    EXPECT_TRUE(saveLearnDataSetSetting("unmade", ds));
}

TEST(StoreText, ConversionRules) {
    struct IntCase { const char* text; int value; };
    // Leading blanks are skipped and reading stops at the first character that does not fit, so "
    // 42abc" gives 42. Numbers too large for int stop at its limits instead of wrapping round.
    for (IntCase c : std::vector<IntCase>{{"  42abc", 42}, {"-7", -7}, {"+3", 3}, {"abc", 0},
                                          {"", 0}, {"99999999999", 2147483647},
                                          {"-99999999999", -2147483647 - 1}}) {
        EXPECT_EQ(wtoiRules(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    struct RealCase { const char* text; double value; };
    // The longest usable beginning counts: "1e" has no exponent digits and gives 1.0, and a lone
    // "." has no digits at all and gives 0.0.
    for (RealCase c : std::vector<RealCase>{{"0.600000", 0.6}, {" .5x", 0.5}, {"-1e2", -100.0},
                                            {"3.", 3.0}, {"1e", 1.0}, {"abc", 0.0}, {".", 0.0},
                                            {"", 0.0}}) {
        EXPECT_DOUBLE_EQ(wtofRules(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(formatFixed6(0.5), "0.500000");
    EXPECT_EQ(formatFixed6(0.6), "0.600000");
}

TEST(StoreText, FileVersionRules) {
    // The fourth number becomes the build number in brackets. The four texts below lack a number
    // on one side of a dot or have no dot, and give the fixed text "Version 0.10".
    EXPECT_EQ(FormatFileVersion("0.1.0.10"), "Version 0.1.0 Build(10)");
    EXPECT_EQ(FormatFileVersion("1"), "Version 0.10");
    EXPECT_EQ(FormatFileVersion(""), "Version 0.10");
    EXPECT_EQ(FormatFileVersion("1."), "Version 0.10");
    EXPECT_EQ(FormatFileVersion(".5"), "Version 0.10");
    EXPECT_EQ(GetFileVer(), "Version 0.1.0 Build(10)");
}

// The recognition mode is an addition: a classic data set is stored exactly as
// before (no value for the mode), a refined one carries RECOGNITION_MODE=refined,
// and switching back removes it again.
TEST_F(Store, RecognitionModeIsStoredOnlyForRefinedDataSets) {
    typLearnDataSet set;
    set.name = "toys";
    set.directory = workDir() + "/toys";
    set.classes.resize(2);
    set.classes[1].name = "Duck";
    ASSERT_TRUE(saveLearnDataSetSetting("toys", set));
    // Kept as the reference: after the switch to refined and back, the file must match it byte for
    // byte.
    const std::string classic = readFile(storeFile());
    EXPECT_EQ(classic.find("RECOGNITION_MODE"), std::string::npos);

    set.recognitionMode = RecognitionMode::Refined;
    ASSERT_TRUE(saveLearnDataSetSetting("toys", set));
    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_EQ(learn.dataSets["toys"].recognitionMode, RecognitionMode::Refined);
    QSettings raw(QString::fromStdString(storeFile()), QSettings::IniFormat);
    EXPECT_EQ(raw.value("LEARN_DEF/toys/RECOGNITION_MODE").toString(), QStringLiteral("refined"));

    set.recognitionMode = RecognitionMode::Classic;
    ASSERT_TRUE(saveLearnDataSetSetting("toys", set));
    EXPECT_EQ(readFile(storeFile()), classic);

    // A data set stored without a mode (as every data set was before the modes) and
    // one with a mode this version does not know read as classic.
    const struct {
        const char* stored;  // the RECOGNITION_MODE line, or none
        RecognitionMode mode;
    } cases[] = {{"", RecognitionMode::Classic},
                 {"toys\\RECOGNITION_MODE=fancy\n", RecognitionMode::Classic},
                 {"toys\\RECOGNITION_MODE=classic\n", RecognitionMode::Classic},
                 {"toys\\RECOGNITION_MODE=refined\n", RecognitionMode::Refined}};
    // learn is reused and holds the refined mode from the load above, so the first row also shows
    // that a missing value resets the mode to classic.
    for (const auto& c : cases) {
        writeRawStore(storeFile(),
                      std::string("[LEARN_DEF]\ntoys\\DIRCTORY_LEANDATA=/x\n") + c.stored);
        loadLearnSetting(learn);
        EXPECT_EQ(learn.dataSets["toys"].recognitionMode, c.mode) << c.stored;
    }
}

// Changing the mode of a stored data set writes that one value and nothing else.
TEST_F(Store, RecognitionModeAloneIsSaved) {
    typLearnDataSet set;
    set.name = "toys";
    set.directory = workDir() + "/toys";
    set.minimumProbability = 0.123456789;
    set.classes.resize(2);
    set.classes[1].name = "Duck";
    ASSERT_TRUE(saveLearnDataSetSetting("toys", set));
    const std::string before = readFile(storeFile());
    // Removes the folders made by the full save. Were the mode stored through that same path, they
    // would appear again.
    fs::remove_all(workDir() + "/toys");

    ASSERT_TRUE(saveRecognitionMode("toys", RecognitionMode::Refined));
    typLearnSetting learn;
    loadLearnSetting(learn);
    EXPECT_EQ(learn.dataSets["toys"].recognitionMode, RecognitionMode::Refined);
    EXPECT_FALSE(fs::exists(workDir() + "/toys"));  // no folders made
    ASSERT_TRUE(saveRecognitionMode("toys", RecognitionMode::Classic));
    EXPECT_EQ(readFile(storeFile()), before);

    // A mode is not stored for a data set that does not exist, so no section with nothing but a
    // mode comes into being. The path-like name is refused too, and neither call changes the file.
    EXPECT_FALSE(saveRecognitionMode("missing", RecognitionMode::Refined));
    EXPECT_FALSE(saveRecognitionMode("../toys", RecognitionMode::Refined));
    EXPECT_EQ(readFile(storeFile()), before);
}
