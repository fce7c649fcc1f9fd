// Bad inputs, broken files and hostile surroundings for morvane-cli: each must end
// in a clear message and the exit status the README promises, and nothing the user
// had before may be lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "common/Wait.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every test runs against a store of its own with the sample data set, and has a
// small data set "D" of its own, classic: Unknown (no examples) and Star (six examples),
// whose learned data has been built.
class CliRobustnessTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
        ASSERT_EQ(runCli({"data-set", "add", "D", file("D"), "Unknown", "Star"}).exitCode, 0);
        ASSERT_EQ(runCli({"data-set", "mode", "D", "classic"}).exitCode, 0);
        for (int k = 0; k < 6; ++k)
            cv::imwrite(file("D/Star/star_" + std::to_string(k) + ".png"),
                        sample::exampleImage(sample::Shape::Star, k));
        const CliResult learn = runCli({"learn", "--data-set", "D"});
        ASSERT_EQ(learn.exitCode, 0) << learn.err;
        ASSERT_TRUE(fs::is_regular_file(starData()));
        // A picture with one object in it.
        cv::Mat picture(150, 200, CV_8UC3, cv::Scalar(90, 50, 20));
        sample::drawShape(picture, sample::Shape::Star, cv::Rect(50, 30, 90, 90), 0,
                          cv::Scalar(240, 240, 240));
        cv::imwrite(file("one.png"), picture);
    }

    std::string file(const std::string& name) const { return (fs::path(workDir()) / name).string(); }
    std::string starData() const { return file("D/Star/Star.mrvn"); }
    std::string movie() const {
        return (fs::path(sampleDataDir()) / sample::kMoviesDir / sample::movies()[0].fileName)
            .string();
    }
    // The folders of the test and its store open to everyone, for an unprivileged run.
    void openToEveryone() {
        for (const std::string& root : {workDir(), configDir.path().toStdString()}) {
            fs::permissions(root, fs::perms::all, fs::perm_options::add);
            for (const auto& entry : fs::recursive_directory_iterator(root))
                fs::permissions(entry.path(),
                                entry.is_directory() ? fs::perms::all
                                                     : fs::perms::owner_read |
                                                           fs::perms::group_read |
                                                           fs::perms::others_read,
                                fs::perm_options::add);
        }
    }
    // Writes one value of the store as a user's editor would.
    void storeText(const QString& key, const QString& section, const QString& name,
                   const QString& value) {
        MRVN::TRegistryIniFile ini(key);
        ini.WriteString(section, name, value);
        ini.Commit();
    }
};

class CliBadInputTest;

CliRun command(std::vector<std::string> args) {
    CliRun run;
    run.args = std::move(args);
    return run;
}

// One bad input: how to set it up (the command to run), what must come of it, and
// what must still be there afterwards.
struct BadInput {
    const char* name;
    std::function<CliRun(CliBadInputTest&)> prepare;
    int exitCode;
    const char* message;  // on standard error
    std::function<void(CliBadInputTest&, const CliResult&)> nothingLost;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class CliBadInputTest : public CliRobustnessTest,
                        public ::testing::WithParamInterface<BadInput> {
public:
    // The fixture's helpers for the table below.
    using CliRobustnessTest::file;
    using CliRobustnessTest::movie;
    using CliRobustnessTest::openToEveryone;
    using CliRobustnessTest::starData;
    using CliRobustnessTest::storeFile;
    using CliRobustnessTest::storeText;
    using CliRobustnessTest::workDir;
    // Kept by prepare for nothingLost.
    std::string before;
    std::string other;
};

TEST_P(CliBadInputTest, EndsClearlyAndLosesNothing) {
    const BadInput& c = GetParam();
    CliRun run = c.prepare(*this);
    if (run.args.empty() && run.wrapper.empty()) GTEST_SKIP() << other;
    const CliResult r = runCli(run);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("OpenCV("), std::string::npos) << "a raw library message: " << r.err;
    if (c.nothingLost) c.nothingLost(*this, r);
}

// A tmpfs of 64 KiB in a mount namespace of its own is the export folder's disk; what
// the command left there is copied out to `out` once it has ended.
CliRun onAFullDisk(CliBadInputTest& t, const std::string& mount, const std::string& out,
                   std::vector<std::string> args) {
    fs::create_directories(mount);
    fs::create_directories(out);
    CliRun run;
    run.wrapper = {"unshare", "-rm", "sh", "-c",
                   "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; m=$1; o=$2; shift 2; "
                   "\"$@\"; rc=$?; cp -a \"$m\"/. \"$o\"/; exit $rc",
                   "sh", mount, out};
    run.args = std::move(args);
    // Whether this system lets us mount one at all.
    QProcess check;
    check.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh",
                            QString::fromStdString(mount)});
    if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit ||
        check.exitCode() != 0) {
        t.other = "no tmpfs can be mounted here (unshare -rm)";
        return CliRun{};
    }
    return run;
}

const BadInput kBadInputs[] = {
    {"FullDiskDuringExport",
     [](CliBadInputTest& t) {
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--log", t.file("full.log"), "--export",
                             t.file("disk/exp"), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         int images = 0;
         for (const auto& entry : fs::recursive_directory_iterator(t.file("left"))) {
             if (!entry.is_regular_file()) continue;
             const std::string name = entry.path().filename().string();
             EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
             EXPECT_GT(entry.file_size(), 0u) << name;
             EXPECT_FALSE(cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED).empty())
                 << "a partial image: " << name;
             ++images;
         }
         EXPECT_GT(images, 0) << "the disk took some images before it was full";
         EXPECT_FALSE(parseLog(readAll(t.file("full.log"))).empty());
     }},
    {"FullDiskDuringYoloOutput",
     [](CliBadInputTest& t) {
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--format", "yolo", "--out", t.file("disk/yolo"),
                             t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         int files = 0;
         for (const auto& entry : fs::recursive_directory_iterator(t.file("left"))) {
             if (!entry.is_regular_file()) continue;
             const std::string name = entry.path().filename().string();
             EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
             // Every label line whole: five numbers and a score.
             std::ifstream in(entry.path());
             for (std::string line; std::getline(in, line);) {
                 if (name != "classes.txt") {
                     EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 5) << name << ": " << line;
                 }
             }
             ++files;
         }
         EXPECT_GT(files, 0) << "the disk took some files before it was full";
     }},
    {"FullDiskDuringEvaluateReport",
     [](CliBadInputTest& t) {
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"evaluate", "--truth", t.movie() + ".truth.json", "--report",
                             t.file("disk/report"), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         for (const auto& entry : fs::recursive_directory_iterator(t.file("left"))) {
             if (!entry.is_regular_file()) continue;
             const std::string name = entry.path().filename().string();
             EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
             EXPECT_GT(entry.file_size(), 0u) << name;
             if (entry.path().extension() == ".png") {
                 EXPECT_FALSE(cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED).empty())
                     << "a partial image: " << name;
             }
         }
     }},
    {"BmpBesideADifferentPngOfItsName",
     [](CliBadInputTest& t) {
         t.before = readAll(t.file("D/Star/star_0.png"));
         cv::Mat other = cv::Mat::zeros(50, 50, CV_8UC1);
         cv::circle(other, cv::Point(25, 25), 18, 255, cv::FILLED);
         cv::imwrite(t.file("D/Star/star_0.bmp"), other);
         return command({"learn", "--data-set", "D", "--rebuild"});
     },
     0, "star_0.bmp",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("D/Star/star_0.png")), t.before) << "the PNG was overwritten";
         // The BMP's picture is kept under a name of its own, or left as it was.
         const cv::Mat bmp = cv::imread(t.file("D/Star/star_0.bmp"), cv::IMREAD_UNCHANGED);
         ASSERT_FALSE(bmp.empty());
     }},
    {"StoredLearningImageNameWithAHugeFieldWidth",
     [](CliBadInputTest& t) {
         t.storeText(QString(), INI_DEF_LEARN, INI_SAVE_FILE_NAME_LEANDATA,
                     QStringLiteral("%2147483647d_%02d.png"));
         t.before = readAll(t.storeFile());
         return command({"detect", "--log", t.file("w.log"), "--export", t.file("exp"),
                        t.file("one.png")});
     },
     1, "field width",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         EXPECT_TRUE(!fs::exists(t.file("exp")) || fs::is_empty(t.file("exp")));
     }},
    {"LearnWithAFifoForTheLearnedDataFile",
     [](CliBadInputTest& t) {
         fs::remove(t.starData());
         EXPECT_EQ(mkfifo(t.starData().c_str(), 0644), 0);
         CliRun run = command({"learn", "--data-set", "D"});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(fs::status(t.starData()).type(), fs::file_type::fifo);
     }},
    {"DetectWithAFifoForTheLearnedDataFile",
     [](CliBadInputTest& t) {
         fs::remove(t.starData());
         EXPECT_EQ(mkfifo(t.starData().c_str(), 0644), 0);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("f.log"), t.file("one.png")});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file", nullptr},
    {"EvaluateWithAFifoForTheTruth",
     [](CliBadInputTest& t) {
         EXPECT_EQ(mkfifo(t.file("truth.json").c_str(), 0644), 0);
         CliRun run = command({"evaluate", "--data-set", "D", "--truth", t.file("truth.json"),
                               t.file("one.png")});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file", nullptr},
    {"RefinedDetectWithAFifoForTheRefinedData",
     [](CliBadInputTest& t) {
         EXPECT_EQ(runCli({"data-set", "mode", "D", "refined"}).exitCode, 0);
         EXPECT_EQ(runCli({"learn", "--data-set", "D"}).exitCode, 0);
         const std::string refined = t.file("D/Star/Star.mrvx");
         fs::remove(refined);
         EXPECT_EQ(mkfifo(refined.c_str(), 0644), 0);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("r.log"),
                               t.file("one.png")});
         run.timeoutMs = 60000;
         return run;
     },
     // The refined data is a cache of the examples: it is made anew, never waited on.
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(parseLog(readAll(t.file("r.log"))).size(), 1u);
     }},
    {"ExportFolderOf254Characters",
     [](CliBadInputTest& t) {
         std::string folder = t.workDir() + "/" + std::string(200, 'd') + "/";
         folder += std::string(254 - folder.size(), 'e');
         t.other = folder;
         return command({"detect", "--log", t.file("e.log"), "--export", folder, t.file("one.png")});
     },
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         ASSERT_EQ(t.other.size(), 254u);
         EXPECT_FALSE(fs::is_empty(t.other)) << "no learning image was written";
     }},
    {"FolderNameThatIsNotUtf8",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         t.other = t.workDir() + "/caf\xe9";
         // Through a shell: an argument list of the test's own would carry text, and
         // the byte 0xE9 alone is none.
         CliRun run;
         run.wrapper = {"sh", "-c",
                        "exec \"$2\" data-set add N \"$(printf '%s/caf\\351' \"$1\")\" Unknown",
                        "sh", t.workDir()};
         return run;
     },
     1, "UTF-8",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         EXPECT_FALSE(fs::exists(t.other));
     }},
    {"ImageTooFlatToScale",
     [](CliBadInputTest& t) {
         cv::imwrite(t.file("flat.png"), cv::Mat(1, 1281, CV_8UC3, cv::Scalar(0, 0, 255)));
         return command({"detect", "--log", t.file("flat.log"), t.file("one.png"), t.file("flat.png")});
     },
     1, "too flat",
     [](CliBadInputTest& t, const CliResult&) {
         // The frame before it was logged whole.
         const auto lines = parseLog(readAll(t.file("flat.log")));
         ASSERT_FALSE(lines.empty());
         EXPECT_EQ(lines.back().frame, 1);
     }},
    {"CaptureRectangleTooFlatToScale",
     [](CliBadInputTest&) { return command({"capture", "--rect", "0 0 1284 0", "--frames", "2"}); },
     2, "too flat", nullptr},
    {"DetectWithDamagedLearnedData",
     [](CliBadInputTest& t) {
         t.before = readAll(t.starData()).substr(0, 1000);
         writeAll(t.starData(), t.before);
         return command({"detect", "--data-set", "D", "--log", t.file("d.log"), t.file("one.png")});
     },
     1, "damaged",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(readAll(t.starData()), t.before);
         EXPECT_FALSE(fs::exists(t.file("d.log")) && !readAll(t.file("d.log")).empty());
         EXPECT_NE(r.err.find("--allow-missing-classes"), std::string::npos) << r.err;
     }},
    {"DetectWithDamagedLearnedDataAllowed",
     [](CliBadInputTest& t) {
         t.before = readAll(t.starData()).substr(0, 1000);
         writeAll(t.starData(), t.before);
         return command({"detect", "--allow-missing-classes", "--data-set", "D", "--log",
                        t.file("d.log"), t.file("one.png")});
     },
     0, "damaged",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.starData()), t.before);
         EXPECT_FALSE(parseLog(readAll(t.file("d.log"))).empty());
     }},
    {"DetectWithUnreadableLearnedData",
     [](CliBadInputTest& t) {
         t.before = readAll(t.starData());
         t.openToEveryone();
         fs::permissions(t.starData(), fs::perms::none);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("u.log"), t.file("one.png")});
         run.unprivileged = true;
         return run;
     },
     1, "Permission denied",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
         fs::permissions(t.starData(), fs::perms::owner_read | fs::perms::owner_write);
         EXPECT_EQ(readAll(t.starData()), t.before);
     }},
    {"LearnWithoutTheDataSetFolder",
     [](CliBadInputTest& t) {
         fs::remove_all(t.file("D"));
         return command({"learn", "--data-set", "D"});
     },
     1, "does not exist", nullptr},
    {"ClassNameFromTheStoreThatLeavesTheFolder",
     [](CliBadInputTest& t) {
         // D/../../esc is a folder above the data set's; its file would be two more up.
         fs::create_directories(t.file("a/b"));
         fs::rename(t.file("D"), t.file("a/b/D"));
         t.storeText(INI_DEF_LEARN, "D", INI_DIRCTORY_LEANDATA,
                     QString::fromStdString(t.file("a/b/D")));
         t.storeText(INI_DEF_LEARN + "\\D", "1", INI_CLASS_NAME_LEANDATA, "../../esc");
         fs::create_directories(t.file("a/esc"));
         cv::imwrite(t.file("a/esc/x.png"), sample::exampleImage(sample::Shape::Star, 0));
         return command({"learn", "--data-set", "D", "--rebuild"});
     },
     1, "'../../esc'",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_FALSE(fs::exists(t.file("esc.mrvn"))) << "written outside the data set";
         EXPECT_FALSE(fs::exists(t.file("esc.mrvx")));
     }},
    {"UnreadableExampleImage",
     [](CliBadInputTest& t) {
         writeAll(t.file("D/Star/zz_bad.png"), "this is text, not a picture");
         t.before = readAll(t.starData());
         return command({"learn", "--data-set", "D", "--rebuild"});
     },
     0, "zz_bad.png",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_NE(r.out.find("Star: built"), std::string::npos) << r.out;
         // Learned from the six good examples: the same file as before.
         EXPECT_EQ(readAll(t.starData()), t.before);
         EXPECT_TRUE(fs::exists(t.file("D/Star/zz_bad.png")));
     }},
    {"ReadOnlySettingsFolder",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         t.openToEveryone();
         fs::permissions(fs::path(t.storeFile()).parent_path(),
                         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
         CliRun run = command({"data-set", "add", "RO", t.file("ro"), "Unknown", "Owl"});
         run.unprivileged = true;
         return run;
     },
     1, "Permission denied",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(r.err.find("locked by another program"), std::string::npos) << r.err;
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         EXPECT_FALSE(fs::exists(t.file("ro"))) << "folders made for a data set never stored";
         fs::permissions(fs::path(t.storeFile()).parent_path(), fs::perms::owner_all,
                         fs::perm_options::add);
     }},
    {"DataSetNameWithATab",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         return command({"data-set", "add", "a\tb", t.file("tab"), "Unknown"});
     },
     2, "cannot name a data set",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.storeFile()), t.before); }},
    {"ClassNameWithANewline",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         return command({"data-set", "add", "nl", t.file("nl"), "Unknown", "Owl\nWren"});
     },
     2, "cannot name a class",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.storeFile()), t.before); }},
    {"LogCutByAnEarlierCrash",
     [](CliBadInputTest& t) {
         t.before = "2024/01/31 23:59:59:999,1,0,0,Unknown,1,2,3,4\r\n2024/01/31 23:59:59:999,93,14,2,S";
         writeAll(t.file("cut.log"), t.before);
         return command({"detect", "--log", t.file("cut.log"), t.file("one.png")});
     },
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         const std::string log = readAll(t.file("cut.log"));
         ASSERT_EQ(log.compare(0, t.before.size(), t.before), 0) << "the old lines were changed";
         const std::string added = log.substr(t.before.size());
         ASSERT_EQ(added.compare(0, 2, "\r\n"), 0) << "glued onto the cut line";
         EXPECT_FALSE(parseLog(added.substr(2)).empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliBadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return std::string(info.param.name);
                         });

// Two programs add a data set of the same name at the same moment: exactly one of
// them stores it, whole; the other says it exists.
TEST_F(CliRobustnessTest, ConcurrentAddsOfOneNameLeaveOneWhole) {
    for (int trial = 0; trial < 30; ++trial) {
        const std::string name = "S" + std::to_string(trial);
        const std::vector<std::vector<std::string>> adds = {
            {"data-set", "add", name, file("a" + name), "Unknown", "A1", "A2", "A3"},
            {"data-set", "add", name, file("b" + name), "Unknown", "B1"}};
        QProcess first;
        QProcess second;
        QProcess* processes[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            QStringList list;
            for (const auto& a : adds[static_cast<std::size_t>(i)]) list << QString::fromStdString(a);
            processes[i]->start(QStringLiteral(MORVANE_CLI_PATH), list);
        }
        int winners = 0;
        int winner = -1;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(processes[i]->waitForFinished(60000));
            const int code = processes[i]->exitCode();
            const std::string err = processes[i]->readAllStandardError().toStdString();
            if (code == 0) {
                ++winners;
                winner = i;
            } else {
                EXPECT_EQ(code, 1) << err;
                EXPECT_NE(err.find("already exists"), std::string::npos) << err;
            }
        }
        ASSERT_EQ(winners, 1) << "trial " << trial;
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        ASSERT_EQ(learn.dataSets.count(name), 1u);
        const auto& stored = learn.dataSets.at(name);
        const auto& args = adds[static_cast<std::size_t>(winner)];
        EXPECT_EQ(stored.directory, args[3]) << "trial " << trial;
        ASSERT_EQ(stored.classes.size(), args.size() - 4) << "trial " << trial;
        for (std::size_t c = 0; c < stored.classes.size(); ++c)
            EXPECT_EQ(stored.classes[c].name, args[c + 4]) << "trial " << trial;
    }
}

// An interrupted detect stops after the frame it is on: every line of the log is
// whole, and it exits with 128 + the signal's number.
struct Interruption {
    int signal;
    bool toStandardOutput;
    bool jsonl = false;     // --format jsonl instead of the csv log
    bool evaluate = false;  // evaluate (which logs only to a file) instead of detect
};

void PrintTo(const Interruption& c, std::ostream* out) {
    *out << (c.evaluate ? "evaluate" : "detect") << (c.jsonl ? " jsonl" : "") << ", signal "
         << c.signal << (c.toStandardOutput ? " to standard output" : " to a file");
}

// The lines of a jsonl log, each checked to be one whole object.
std::vector<std::string> jsonLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(!line.empty() && line.front() == '{' && line.back() == '}') << line;
        lines.push_back(line);
    }
    return lines;
}

class CliInterruptTest : public CliRobustnessTest,
                         public ::testing::WithParamInterface<Interruption> {};

TEST_P(CliInterruptTest, StopsAfterTheCurrentFrameWithWholeLines) {
    const Interruption c = GetParam();
    const std::string log = file("app.log");
    QStringList args = {c.evaluate ? "evaluate" : "detect"};
    if (c.evaluate) args << "--truth" << QString::fromStdString(movie() + ".truth.json");
    if (c.jsonl) args << "--format" << "jsonl";
    if (!c.toStandardOutput) args << "--log" << QString::fromStdString(log);
    for (int i = 0; i < 3; ++i) args << QString::fromStdString(movie());
    QProcess process;
    if (c.toStandardOutput) process.setStandardOutputFile(QString::fromStdString(log));
    process.start(QStringLiteral(MORVANE_CLI_PATH), args);
    ASSERT_TRUE(process.waitForStarted(10000));
    // Under way: some frames logged.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(log) && fs::file_size(log) > 5000; },
                                       std::chrono::minutes(2)));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + c.signal);
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;

    const std::string text = readAll(log);
    ASSERT_FALSE(text.empty());
    if (c.jsonl) {
        EXPECT_EQ(text.back(), '\n') << "the log ends inside a line";
        const auto lines = jsonLines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_LT(lines.size(), 3u * sample::movies()[0].frames) << "it was not interrupted";
        const CliResult again =
            runCli({"detect", "--format", "jsonl", "--log", log, file("one.png")});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(jsonLines(readAll(log)).size(), lines.size() + 1);
        return;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the log ends inside a line";
    const auto lines = parseLog(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.back().frame, 3 * sample::movies()[0].frames) << "it was not interrupted";

    // The next run appends whole lines after it.
    const CliResult again = runCli({"detect", "--log", log, file("one.png")});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(parseLog(readAll(log)).size(), lines.size() + 1);
}

std::string interruptionName(const ::testing::TestParamInfo<Interruption>& info) {
    const std::string signal = info.param.signal == SIGINT    ? "Int"
                               : info.param.signal == SIGTERM ? "Term"
                                                              : "Hup";
    return std::string(info.param.evaluate ? "Evaluate" : "") + (info.param.jsonl ? "Jsonl" : "") +
           signal + (info.param.toStandardOutput ? "ToStandardOutput" : "ToLogFile");
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest,
                         ::testing::Values(Interruption{SIGINT, false}, Interruption{SIGTERM, false},
                                           Interruption{SIGHUP, false}, Interruption{SIGINT, true},
                                           Interruption{SIGTERM, true}, Interruption{SIGHUP, true},
                                           Interruption{SIGINT, false, true},
                                           Interruption{SIGTERM, true, true},
                                           Interruption{SIGTERM, false, false, true}),
                         interruptionName);

}  // namespace
