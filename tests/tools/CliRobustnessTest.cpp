// Bad inputs, broken files and hostile surroundings for morvane-cli: each must end
// in a clear message and the exit status the README promises, and nothing the user
// had before may be lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>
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

// Reads in binary, so the CR LF line ends that several checks look for arrive unchanged. A path
// that cannot be opened gives an empty string, the same as an empty file: a check for "empty"
// therefore also passes when the file was never made, and a comparison with an earlier content
// means something only if that content was not empty.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the path held. The stream is a temporary that is closed at the end of the
// statement, so the bytes are in the file before the next line can start a command that reads it.
// The length comes from the string, so zero bytes inside the text are written too.
void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every test runs against a store of its own with the sample data set, and has a
// small data set "D" of its own, classic: Unknown (no examples) and Star (six examples),
// whose learned data has been built.
class CliRobustnessTest : public TempStoreTest {
protected:
    // The order matters. The sample settings go in before the first command uses the store, the
    // data set is added before the examples are written because nothing here makes the folder
    // D/Star and imwrite does not either, and learn comes last because it reads those examples. A
    // failed ASSERT here keeps the test body from running, so no case starts from a half-built
    // data set.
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
        // Many cases cut this file short, replace it or compare its bytes afterwards. Checking it
        // once here keeps a failure to learn from showing up later as a confusing failure of one
        // of them.
        ASSERT_TRUE(fs::is_regular_file(starData()));
        // A picture with one object in it.
        cv::Mat picture(150, 200, CV_8UC3, cv::Scalar(90, 50, 20));
        // The numbers reappear as truth further down. In a picture 200 wide and 150 high, the box
        // at (50, 30) of 90 by 90 has its centre at 95/200 = 0.475 and 75/150 = 0.5, and its size
        // is 90/200 = 0.45 by 90/150 = 0.6. That is the YOLO label "1 0.475 0.5 0.45 0.6". Moving
        // the star here means changing those label files too.
        sample::drawShape(picture, sample::Shape::Star, cv::Rect(50, 30, 90, 90), 0,
                          cv::Scalar(240, 240, 240));
        cv::imwrite(file("one.png"), picture);
    }

    std::string file(const std::string& name) const { return (fs::path(workDir()) / name).string(); }
    // A class keeps its learned data in its own folder under its own name: D/Star/Star.mrvn. The
    // refined data lies beside it as Star.mrvx.
    std::string starData() const { return file("D/Star/Star.mrvn"); }
    // The first sample movie. Callers reach its truth by adding ".truth.json" to this path, so the
    // two must stay side by side.
    std::string movie() const {
        return (fs::path(sampleDataDir()) / sample::kMoviesDir / sample::movies()[0].fileName)
            .string();
    }
    // The folders of the test and its store open to everyone, for an unprivileged run.
    void openToEveryone() {
        // Bits are only added, never taken away. A case that wants a file or folder closed must
        // therefore call this first and remove the bits afterwards; the other way round this would
        // open it again. Folders get every right, files only read, so an unprivileged command can
        // still be refused when it writes to an existing file.
        for (const std::string& root : {workDir(), configDir.path().toStdString()}) {
            fs::permissions(root, fs::perms::all, fs::perm_options::add);
            // The recursive iterator gives what lies below the root but not the root itself, which
            // is why the root had its rights set just before.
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
        // Goes straight to the store, past the checks the command line makes on its arguments, so
        // a case can plant a value that "data-set add" would refuse. An empty key means the top of
        // the store; the classes of D are reached with the key INI_DEF_LEARN + "\\D". Commit is
        // called before the command under test is run, as that command reads the store for itself.
        MRVN::TRegistryIniFile ini(key);
        ini.WriteString(section, name, value);
        ini.Commit();
    }
};

// BadInput holds functions that take this class by reference, while the class itself derives from
// a template over BadInput. Declaring the name first breaks the circle; a reference in a
// function's signature needs no more than that.
class CliBadInputTest;

// A plain run of the program: only the arguments are set and the other fields keep their defaults.
// Cases that need a longer leash or fewer rights change timeoutMs or unprivileged on the result.
CliRun command(std::vector<std::string> args) {
    CliRun run;
    run.args = std::move(args);
    return run;
}

// One bad input: how to set it up (the command to run), what must come of it, and
// what must still be there afterwards.
struct BadInput {
    // Doubles as the test's name in the suite, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Runs inside the test body, after SetUp, and may run commands of its own first. It returns a
    // value, so ASSERT macros cannot be used in it and setup steps are checked with EXPECT. A
    // result with neither arguments nor wrapper asks for the test to be skipped.
    std::function<CliRun(CliBadInputTest&)> prepare;
    // The rows use 2 for an argument whose value is refused as given, 1 for a run that fails on
    // what it finds, and 0 for a run that finishes in spite of the bad input. Even a row with 0
    // must name a message, which is looked for as a part of the error output.
    int exitCode;
    const char* message;  // on standard error
    // May be null when the exit status and message say it all. It returns nothing, so ASSERT may
    // be used in it, but a failed ASSERT also skips the lines after it, including any that give
    // permissions back.
    std::function<void(CliBadInputTest&, const CliResult&)> nothingLost;
};

// googletest finds this by argument lookup when it prints the parameter. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

// The table's lambdas are not members of the fixture, so they cannot reach its protected helpers.
// The using declarations make those names public in this class alone; a helper that a new row
// needs has to be listed here as well.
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
    // A second string for the row's own use: a path or folder that nothingLost looks at again.
    // When prepare asks for a skip, it holds the reason shown.
    std::string other;
};

// One body for every row: prepare sets the scene and gives the run, the run is made once, and its
// status, message and aftermath are checked in turn.
TEST_P(CliBadInputTest, EndsClearlyAndLosesNothing) {
    const BadInput& c = GetParam();
    CliRun run = c.prepare(*this);
    // Both lists have to be empty. A run with a wrapper and no arguments is a real one: the case
    // of the folder name that is not UTF-8 puts the whole command line into its shell text.
    if (run.args.empty() && run.wrapper.empty()) GTEST_SKIP() << other;
    const CliResult r = runCli(run);
    // EXPECT rather than ASSERT, so that nothingLost still runs after a wrong status. That shows
    // in one go whether data was harmed too, and lets the rows that closed a file or folder open
    // it again.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // OpenCV starts the text of its exceptions with "OpenCV(" and its version. Finding that in the
    // output means an exception was passed on as it came instead of being told in the program's
    // own words.
    EXPECT_EQ(r.err.find("OpenCV("), std::string::npos) << "a raw library message: " << r.err;
    if (c.nothingLost) c.nothingLost(*this, r);
}

// A tmpfs of 64 KiB in a mount namespace of its own is the export folder's disk; what
// the command left there is copied out to `out` once it has ended.
CliRun onAFullDisk(CliBadInputTest& t, const std::string& mount, const std::string& out,
                   std::vector<std::string> args) {
    // The mount point has to exist before the mount. The folder for the copies must lie outside
    // it, since the tmpfs can be seen only inside the new namespace and is gone once the last
    // process there has ended.
    fs::create_directories(mount);
    fs::create_directories(out);
    CliRun run;
    // The words after the script are $0 (sh), $1 (the mount) and $2 (the copies), and the program
    // with its arguments follows. "shift 2" leaves just that command in "$@". Its status is saved
    // in rc before cp runs, because cp would replace $?. Copying "$m"/. takes names that start
    // with a dot too, which is how a forgotten temporary file is seen. A failed mount ends with
    // 99, a status no row expects.
    run.wrapper = {"unshare", "-rm", "sh", "-c",
                   "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; m=$1; o=$2; shift 2; "
                   "\"$@\"; rc=$?; cp -a \"$m\"/. \"$o\"/; exit $rc",
                   "sh", mount, out};
    run.args = std::move(args);
    // Whether this system lets us mount one at all.
    QProcess check;
    // Tries the same mount alone, in a namespace of its own that vanishes with it, so the real run
    // starts with a fresh tmpfs. waitForFinished is also false when unshare cannot be started,
    // which covers a system without it.
    check.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh",
                            QString::fromStdString(mount)});
    if (!check.waitForFinished(10000) || check.exitStatus() != QProcess::NormalExit ||
        check.exitCode() != 0) {
        // The empty run returned next is the signal to skip, and this text becomes the reason in
        // the test report.
        t.other = "no tmpfs can be mounted here (unshare -rm)";
        return CliRun{};
    }
    return run;
}

const BadInput kBadInputs[] = {
    {"FullDiskDuringExport",
     [](CliBadInputTest& t) {
         // Only the export goes to the small disk. The log is written to the ordinary one, so it
         // can be read afterwards to show that frames were logged although the export failed.
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--log", t.file("full.log"), "--export",
                             t.file("disk/exp"), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         // Counts the files looked at. The checks in the loop would all pass on an empty folder,
         // so the count is what proves that some images were written before the space ran out.
         int images = 0;
         for (const auto& entry : fs::recursive_directory_iterator(t.file("left"))) {
             if (!entry.is_regular_file()) continue;
             const std::string name = entry.path().filename().string();
             EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
             EXPECT_GT(entry.file_size(), 0u) << name;
             // A size above zero does not prove a whole picture. Decoding it does more: imread
             // gives an empty matrix for a file it cannot read.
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
                 // classes.txt holds names and not labels, so it is left out. A label such as "1
                 // 0.475 0.5 0.45 0.6 0.98" has six fields and so five spaces; a line cut by the
                 // full disk would as a rule have fewer.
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
     [](CliBadInputTest& t, const CliResult& r) {
         // The scores go to standard output, which is not on the full disk. They must be printed
         // even though the report could not be stored, or the whole run would have been for
         // nothing.
         EXPECT_NE(r.out.find("overall"), std::string::npos) << "the scores were lost: " << r.out;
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
         // The PNG's bytes are kept because the BMP put beside it has the same stem and another
         // picture, a disc of radius 18 on 50 by 50. If learning turned the BMP into star_0.png,
         // it would wipe out one of the six examples. The run must end well and still name the
         // BMP.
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
         // 2147483647 is the largest 32-bit int. As a field width it would make one file name of
         // about two thousand million characters, so the pattern has to be refused before it is
         // used to format anything.
         t.storeText(QString(), INI_DEF_LEARN, INI_SAVE_FILE_NAME_LEANDATA,
                     QStringLiteral("%2147483647d_%02d.png"));
         // Read after storeText, so the stored text that must survive includes the bad value
         // itself: the command may complain about it but not repair or drop it.
         t.before = readAll(t.storeFile());
         return command({"detect", "--log", t.file("w.log"), "--export", t.file("exp"),
                        t.file("one.png")});
     },
     1, "field width",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         // An export folder that was never made and one that was made but left empty are both
         // accepted; a picture in it is not.
         EXPECT_TRUE(!fs::exists(t.file("exp")) || fs::is_empty(t.file("exp")));
     }},
    {"LearnWithAFifoForTheLearnedDataFile",
     [](CliBadInputTest& t) {
         // The real file has to go first, as mkfifo fails on a path that exists.
         fs::remove(t.starData());
         EXPECT_EQ(mkfifo(t.starData().c_str(), 0644), 0);
         CliRun run = command({"learn", "--data-set", "D"});
         // Opening a FIFO to read waits until some program opens it to write, and here none does.
         // A command that did not check the file's type would hang, so the run has a limit of 60
         // seconds and fails instead of blocking the whole suite. The other FIFO cases do the
         // same.
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file",
     [](CliBadInputTest& t, const CliResult&) {
         // Refusing is not enough: learn must not have put a regular file in the FIFO's place
         // either.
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
         // The truth goes through a reader of its own, apart from the learned data, and so needs
         // its own check for the type of file.
         EXPECT_EQ(mkfifo(t.file("truth.json").c_str(), 0644), 0);
         CliRun run = command({"evaluate", "--data-set", "D", "--truth", t.file("truth.json"),
                               t.file("one.png")});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file", nullptr},
    {"RefinedDetectWithAFifoForTheRefinedData",
     [](CliBadInputTest& t) {
         // The mode is changed before learn so that learn writes the refined file, which is then
         // swapped for a FIFO. Unlike the classic cases the run has to succeed.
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
         // one.png shows one star and the log has a line for each object found, so one picture
         // gives one line.
         EXPECT_EQ(parseLog(readAll(t.file("r.log"))).size(), 1u);
     }},
    {"ExportFolderOf254Characters",
     [](CliBadInputTest& t) {
         // Builds a path of exactly 254 characters. With a work folder of 20 characters the first
         // part is 20 + 1 + 200 + 1 = 222 long and 32 letters e follow. The work folder's own path
         // may have at most 52 characters: the subtraction is unsigned and would wrap round below
         // zero. Neither of the two levels exists yet, so the export has to make both.
         std::string folder = t.workDir() + "/" + std::string(200, 'd') + "/";
         folder += std::string(254 - folder.size(), 'e');
         t.other = folder;
         return command({"detect", "--log", t.file("e.log"), "--export", folder, t.file("one.png")});
     },
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         ASSERT_EQ(t.other.size(), 254u);
         // The export must really hold a file: a folder made at this length is of little use if
         // the longer paths of the images in it could not be written.
         EXPECT_FALSE(fs::is_empty(t.other)) << "no learning image was written";
     }},
    {"FolderNameThatIsNotUtf8",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         t.other = t.workDir() + "/caf\xe9";
         // Through a shell: an argument list of the test's own would carry text, and
         // the byte 0xE9 alone is none.
         CliRun run;
         // The program's path comes after the wrapper's words, so it is $2 here, behind the work
         // folder in $1. The octal \351 is 3*64 + 5*8 + 1 = 233, the same byte as the \xe9 in the
         // name that nothingLost looks for. With exec the shell is replaced by the program, so the
         // status seen is the program's own.
         run.wrapper = {"sh", "-c",
                        "exec \"$2\" data-set add N \"$(printf '%s/caf\\351' \"$1\")\" Unknown",
                        "sh", t.workDir()};
         return run;
     },
     1, "UTF-8",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         // The folder must not have been made under the raw bytes: the name has to be refused
         // before anything is created.
         EXPECT_FALSE(fs::exists(t.other));
     }},
    {"ImageTooFlatToScale",
     [](CliBadInputTest& t) {
         // Mat takes rows first, so this picture is one pixel high and 1281 wide. It is given
         // second, so one.png is frame 1 and the failure comes after a frame that went well.
         cv::imwrite(t.file("flat.png"), cv::Mat(1, 1281, CV_8UC3, cv::Scalar(0, 0, 255)));
         return command({"detect", "--log", t.file("flat.log"), t.file("one.png"), t.file("flat.png")});
     },
     1, "too flat",
     [](CliBadInputTest& t, const CliResult&) {
         // The frame before it was logged whole.
         const auto lines = parseLog(readAll(t.file("flat.log")));
         ASSERT_FALSE(lines.empty());
         // Ending at frame 1 shows both that the good picture's lines were kept and that nothing
         // was logged for the flat one.
         EXPECT_EQ(lines.back().frame, 1);
     }},
    {"CaptureRectangleTooFlatToScale",
     [](CliBadInputTest&) { return command({"capture", "--rect", "0 0 1284 0", "--frames", "2"}); },
     2, "too flat", nullptr},
    {"DetectWithDamagedLearnedData",
     [](CliBadInputTest& t) {
         // Keeps the first 1000 bytes and writes them back as the whole file. "before" is thus the
         // damaged content, and the later comparison shows that detect left it alone and did not
         // replace or remove it.
         t.before = readAll(t.starData()).substr(0, 1000);
         writeAll(t.starData(), t.before);
         return command({"detect", "--data-set", "D", "--log", t.file("d.log"), t.file("one.png")});
     },
     1, "damaged",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(readAll(t.starData()), t.before);
         // Passes for a log that was never made and for one that is empty. What it rules out is a
         // logged frame: the damage must be found before detection starts.
         EXPECT_FALSE(fs::exists(t.file("d.log")) && !readAll(t.file("d.log")).empty());
         // The error has to tell the user the way out, which is the option the next case tries.
         EXPECT_NE(r.err.find("--allow-missing-classes"), std::string::npos) << r.err;
     }},
    {"DetectWithDamagedLearnedDataAllowed",
     [](CliBadInputTest& t) {
         // The same damage as before, now with the option. The run succeeds and the log has lines,
         // but the damage is still reported, so going on without a class never happens silently.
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
         // The content is read while that is still possible. Then the folders are opened and only
         // after that is this one file closed, because openToEveryone would give it back its read
         // bits.
         t.before = readAll(t.starData());
         t.openToEveryone();
         fs::permissions(t.starData(), fs::perms::none);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("u.log"), t.file("one.png")});
         // Permission bits do not hold back root, and tests are often run as root in containers.
         // Without dropping the rights the file would be read and the case would prove nothing.
         run.unprivileged = true;
         return run;
     },
     1, "Permission denied",
     [](CliBadInputTest& t, const CliResult& r) {
         // A file that may not be read is not a broken one. Calling it damaged could lead the user
         // to throw away good data when only its permissions are wrong.
         EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
         // The rights come back before the comparison, since readAll gives an empty string for a
         // file it may not open.
         fs::permissions(t.starData(), fs::perms::owner_read | fs::perms::owner_write);
         EXPECT_EQ(readAll(t.starData()), t.before);
     }},
    {"LearnWithoutTheDataSetFolder",
     [](CliBadInputTest& t) {
         // The store still names the folder, so the command gets as far as looking for it on the
         // disk.
         fs::remove_all(t.file("D"));
         return command({"learn", "--data-set", "D"});
     },
     1, "does not exist", nullptr},
    {"ClassNameFromTheStoreThatLeavesTheFolder",
     [](CliBadInputTest& t) {
         // D/../../esc is a folder above the data set's; its file would be two more up.
         fs::create_directories(t.file("a/b"));
         // The extra levels a/b keep every path inside the work folder. The class folder
         // a/b/D/../../esc is a/esc, and the learned file's path adds the class name once more:
         // a/esc/../../esc.mrvn is esc.mrvn in the work folder itself, which is where nothingLost
         // looks.
         fs::rename(t.file("D"), t.file("a/b/D"));
         // The data set was moved, so the store must be told its new folder; otherwise learn would
         // stop because the folder is missing and never come to the class name.
         t.storeText(INI_DEF_LEARN, "D", INI_DIRCTORY_LEANDATA,
                     QString::fromStdString(t.file("a/b/D")));
         t.storeText(INI_DEF_LEARN + "\\D", "1", INI_CLASS_NAME_LEANDATA, "../../esc");
         fs::create_directories(t.file("a/esc"));
         // A real example at the place the name leads to. If the name were accepted, there would
         // be something to learn from and a file would be written outside, so the case cannot pass
         // just for lack of examples.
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
         // This is the learned data SetUp built from the six good examples. The rebuild has to
         // give the same bytes, which also relies on learning from the same pictures giving the
         // same file each time.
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
         // Without an option, permissions are replaced and not added to. Reading and entering stay
         // allowed for everyone and writing for no one, so the store can be read but no file can
         // be made or renamed in its folder. It has to follow openToEveryone, which would undo it.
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
         // A folder that may not be written must not be mistaken for a lock held by someone else:
         // waiting or closing other programs would not help the user.
         EXPECT_EQ(r.err.find("locked by another program"), std::string::npos) << r.err;
         EXPECT_EQ(readAll(t.storeFile()), t.before);
         // A data set's folders must not stay behind when storing it fails, or a later look at the
         // disk would suggest a data set that the store does not know.
         EXPECT_FALSE(fs::exists(t.file("ro"))) << "folders made for a data set never stored";
         // Gives the owner the right to write again, without which the temporary folder could not
         // be emptied after the test.
         fs::permissions(fs::path(t.storeFile()).parent_path(), fs::perms::owner_all,
                         fs::perm_options::add);
     }},
    {"DataSetNameWithATab",
     [](CliBadInputTest& t) {
         // The whole store is compared byte by byte, so even a rewrite with the same meaning would
         // fail. The same check serves the other refused names: a bad name must be turned down
         // before the store is touched.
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
         // The second line stops in the middle of a class name and has no CR LF. If the next run
         // simply appended, its first line would be joined to "S" and both records would be
         // spoilt.
         t.before = "2024/01/31 23:59:59:999,1,0,0,Unknown,1,2,3,4\r\n2024/01/31 23:59:59:999,93,14,2,S";
         writeAll(t.file("cut.log"), t.before);
         return command({"detect", "--log", t.file("cut.log"), t.file("one.png")});
     },
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         const std::string log = readAll(t.file("cut.log"));
         ASSERT_EQ(log.compare(0, t.before.size(), t.before), 0) << "the old lines were changed";
         const std::string added = log.substr(t.before.size());
         // The cut line is closed with a line end of its own and otherwise left as it was, so the
         // file is the old bytes, then CR LF, then the new lines. The two characters are skipped
         // before parsing so that only the new run's lines are counted.
         ASSERT_EQ(added.compare(0, 2, "\r\n"), 0) << "glued onto the cut line";
         EXPECT_FALSE(parseLog(added.substr(2)).empty());
     }},
    // Outputs that are an input or the truth: refused before any work, by device
    // and inode (a link or another spelling of the name is the same file).
    {"CocoOutputIsTheTruth",
     [](CliBadInputTest& t) {
         // A copy is used, so that a failure harms only this test's file. The output is then given
         // as "/./t.json": the text differs from the truth's path but the file is the same, which
         // a comparison of names alone would not notice.
         fs::copy_file(t.movie() + ".truth.json", t.file("t.json"));
         t.before = readAll(t.file("t.json"));
         return command({"evaluate", "--truth", t.file("t.json"), "--format", "coco", "--out",
                         t.workDir() + "/./t.json", t.movie()});
     },
     1, "is the truth",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(readAll(t.file("t.json")), t.before);
         // The count of scored frames must be absent. That shows the clash was found before the
         // work and not when the output was about to be written.
         EXPECT_EQ(r.err.find("frame(s) scored"), std::string::npos) << r.err;
     }},
    {"CocoOutputIsTheInputPicture",
     [](CliBadInputTest& t) {
         // COCO output is one file, so naming the input as output would replace the picture with
         // JSON text.
         t.before = readAll(t.file("one.png"));
         return command({"detect", "--format", "coco", "--out", t.file("one.png"),
                         t.file("one.png")});
     },
     1, "is the input",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.file("one.png")), t.before); }},
    {"LogIsALinkToTheInputMovie",
     [](CliBadInputTest& t) {
         fs::copy_file(t.movie(), t.file("m.avi"));
         // A log is opened through the link, so lines meant for m.log would end up inside the
         // movie. The copy of the movie keeps the sample itself out of reach.
         fs::create_symlink(t.file("m.avi"), t.file("m.log"));
         t.before = readAll(t.file("m.avi"));
         return command({"detect", "--log", t.file("m.log"), t.file("m.avi")});
     },
     1, "is the input",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.file("m.avi")), t.before); }},
    {"JsonlLogIsTheInputMovie",
     [](CliBadInputTest& t) {
         fs::copy_file(t.movie(), t.file("m.avi"));
         t.before = readAll(t.file("m.avi"));
         return command({"detect", "--format", "jsonl", "--log", t.file("m.avi"), t.file("m.avi")});
     },
     1, "is the input",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.file("m.avi")), t.before); }},
    {"YoloOutputIntoTheTruthFolder",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // The picture and its label lie in the same folder, as is usual for YOLO data. The label
         // file for one.png would be lab/one.txt, which is the very truth the run is scored
         // against.
         fs::copy_file(t.file("one.png"), t.file("lab/one.png"));
         writeAll(t.file("lab/classes.txt"), "Unknown\nStar\n");
         writeAll(t.file("lab/one.txt"), "1 0.475 0.5 0.45 0.6\n");
         t.before = readAll(t.file("lab/one.txt"));
         return command({"evaluate", "--data-set", "D", "--truth", t.file("lab"), "--format",
                         "yolo", "--out", t.file("lab"), t.file("lab/one.png")});
     },
     1, "is the truth",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("lab/one.txt")), t.before);
         EXPECT_EQ(readAll(t.file("lab/classes.txt")), "Unknown\nStar\n");
     }},
    {"YoloOutputIntoAFolderWhoseClassesDiffer",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // Labels name a class by its place in this list. Here 2 is Star, while in D Star is 1.
         // Replacing the list would leave old.txt pointing past its end, and keeping it would make
         // new labels of 1 mean Circle, so the run has to be refused.
         writeAll(t.file("lab/classes.txt"), "Unknown\nCircle\nStar\n");
         writeAll(t.file("lab/old.txt"), "2 0.5 0.5 0.2 0.2\n");
         return command({"detect", "--data-set", "D", "--format", "yolo", "--out",
                         t.file("lab"), t.file("one.png")});
     },
     1, "classes.txt",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("lab/classes.txt")), "Unknown\nCircle\nStar\n");
         EXPECT_FALSE(fs::exists(t.file("lab/one.txt")));
     }},
    {"AnnotationFolderHoldsTheInput",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("ann"));
         // One folder is both the input and the place for the annotated pictures, and the input
         // has the name of an annotated picture. The message speaks of the folder holding the
         // input, not of one file being it.
         fs::copy_file(t.file("one.png"), t.file("ann/annotated_000001.png"));
         t.before = readAll(t.file("ann/annotated_000001.png"));
         return command({"detect", "--data-set", "D", "--annotate", t.file("ann"),
                         t.file("ann")});
     },
     1, "holds the input",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("ann/annotated_000001.png")), t.before);
     }},
    {"ExportFolderHoldsALinkToTheInput",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("ex"));
         // A hard link is a second name for the same data, with nothing in the name or type to
         // tell it from an ordinary file. Writing to ex/learn_0001_00.png in place would change
         // one.png, so only device and inode show the clash.
         fs::create_hard_link(t.file("one.png"), t.file("ex/learn_0001_00.png"));
         t.before = readAll(t.file("one.png"));
         return command({"detect", "--data-set", "D", "--export", t.file("ex"),
                         t.file("one.png")});
     },
     1, "holds the input",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("one.png")), t.before);
         // Counts the entries: the link alone is left, so no image was exported before the
         // refusal.
         EXPECT_EQ(std::distance(fs::directory_iterator(t.file("ex")), {}), 1);
     }},
    {"ReportFolderHoldsTheTruth",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("rep"));
         // The truth is given a name that belongs among the report's files, so writing the report
         // into this folder could replace it.
         fs::copy_file(t.movie() + ".truth.json", t.file("rep/summary.json"));
         t.before = readAll(t.file("rep/summary.json"));
         return command({"evaluate", "--truth", t.file("rep/summary.json"), "--report",
                         t.file("rep"), t.movie()});
     },
     1, "holds the truth",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(readAll(t.file("rep/summary.json")), t.before);
         EXPECT_EQ(r.err.find("frame(s) scored"), std::string::npos) << r.err;
     }},
    // A YOLO folder keeps what its labels mean: no classes.txt beside another class
    // list, no label file replaced; a class list read as the same names is kept.
    {"YoloOutputIntoAFolderNamingItsClassesInObjNames",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // The class list may also be called obj.names, and there is no classes.txt here. Writing
         // one would give the folder two lists that disagree, with old.txt made for the longer
         // one.
         writeAll(t.file("lab/obj.names"), "Unknown\nCircle\nStar\n");
         writeAll(t.file("lab/old.txt"), "2 0.5 0.5 0.2 0.2\n");
         return command({"detect", "--data-set", "D", "--format", "yolo", "--out",
                         t.file("lab"), t.file("one.png")});
     },
     1, "the class list obj.names",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_FALSE(fs::exists(t.file("lab/classes.txt")));
         EXPECT_FALSE(fs::exists(t.file("lab/one.txt")));
     }},
    {"YoloOutputWouldReplaceALabelFile",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         writeAll(t.file("lab/classes.txt"), "Unknown\nStar\n");
         // The class list fits this time, so the refusal can only be about the label. Its box
         // differs from the one detect would find, which makes any rewriting show in the
         // comparison.
         writeAll(t.file("lab/one.txt"), "1 0.1 0.1 0.05 0.05\n");
         return command({"detect", "--data-set", "D", "--format", "yolo", "--out",
                         t.file("lab"), t.file("one.png")});
     },
     1, "the label file 'one.txt'",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("lab/one.txt")), "1 0.1 0.1 0.05 0.05\n");
     }},
    {"YoloClassesFileInOtherLineEnds",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // The names match once the CR before each LF is dropped. The folder is accepted and the
         // label is written, but the list keeps its own line ends.
         writeAll(t.file("lab/classes.txt"), "Unknown\r\nStar\r\n");
         return command({"detect", "--data-set", "D", "--format", "yolo", "--out",
                         t.file("lab"), t.file("one.png")});
     },
     0, "1 frame(s)",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_EQ(readAll(t.file("lab/classes.txt")), "Unknown\r\nStar\r\n");
         EXPECT_TRUE(fs::is_regular_file(t.file("lab/one.txt")));
     }},
    {"YoloClassesFileThatIsAFolder",
     [](CliBadInputTest& t) {
         // create_directories makes every part of the path, so classes.txt itself becomes a folder
         // here.
         fs::create_directories(t.file("lab/classes.txt"));
         return command({"detect", "--data-set", "D", "--format", "yolo", "--out",
                         t.file("lab"), t.file("one.png")});
     },
     1, "a classes.txt that is not a regular file",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_FALSE(fs::exists(t.file("lab/one.txt")));
     }},
    // A full disk: the message of the system, whole lines, no half file.
    {"FullDiskDuringCocoOutput",
     [](CliBadInputTest& t) {
         // Six passes over the movie make the output outgrow the 64 KiB disk. A COCO file is a
         // single JSON document, useless when cut, so nothing of it may stay behind; logs, in
         // contrast, keep their finished lines.
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--format", "coco", "--out", t.file("disk/o.json"),
                             t.movie(), t.movie(), t.movie(), t.movie(), t.movie(), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_TRUE(fs::is_empty(t.file("left"))) << "a part of the COCO file was left";
     }},
    {"FullDiskDuringCsvLog",
     [](CliBadInputTest& t) {
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--log", t.file("disk/app.log"), t.movie(), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         const std::string log = readAll(t.file("left/app.log"));
         // Guards the next line, where size() - 2 is unsigned and would wrap for a shorter text.
         ASSERT_GT(log.size(), 2u);
         EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "the log ends inside a line";
         EXPECT_FALSE(parseLog(log).empty());
     }},
    {"FullDiskDuringJsonlLog",
     [](CliBadInputTest& t) {
         return onAFullDisk(t, t.file("disk"), t.file("left"),
                            {"detect", "--format", "jsonl", "--log", t.file("disk/app.jsonl"),
                             t.movie(), t.movie()});
     },
     1, "No space left on device",
     [](CliBadInputTest& t, const CliResult&) {
         // JSON lines end in a bare LF, where the csv log has CR LF, so the last character alone
         // is checked.
         const std::string log = readAll(t.file("left/app.jsonl"));
         ASSERT_FALSE(log.empty());
         EXPECT_EQ(log.back(), '\n') << "the log ends inside a line";
     }},
    // A movie cut in half says so; its frames keep their numbers.
    {"MovieCutInHalf",
     [](CliBadInputTest& t) {
         // Half of the bytes leaves the start of the movie readable. Evaluation goes on with the
         // frames there are and exits with 0, and the message tells the user that the rest is
         // missing.
         const std::string whole = readAll(t.movie());
         writeAll(t.file("half.avi"), whole.substr(0, whole.size() / 2));
         return command({"evaluate", "--truth", t.movie() + ".truth.json", t.file("half.avi")});
     },
     0, "could be read", nullptr},
    // Two images of one name in two folders, told apart by the truth's paths.
    {"TwoInputsOfOneNameToldApartByTheTruthsPaths",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("a"));
         fs::create_directories(t.file("b"));
         fs::copy_file(t.file("one.png"), t.file("a/x.png"));
         // The second star is drawn elsewhere on purpose. The boxes (50, 30, 90, 90) and (5, 5,
         // 80, 80) share 35 * 55 = 1925 pixels out of 12575 covered by either, about 0.15. If the
         // two pictures were matched to each other's truth, the boxes would not fit and F1 would
         // fall below 1.
         cv::Mat other(150, 200, CV_8UC3, cv::Scalar(20, 60, 20));
         sample::drawShape(other, sample::Shape::Star, cv::Rect(5, 5, 80, 80), 0,
                           cv::Scalar(240, 240, 240));
         cv::imwrite(t.file("b/x.png"), other);
         // The program's own findings become the truth, so a correct match has to score perfectly.
         // The file is written with the bare name x.png for both pictures, which the loop below
         // then tells apart.
         const CliResult made = runCli({"detect", "--data-set", "D", "--format", "coco", "--out",
                                        t.file("found.json"), t.file("a/x.png"), t.file("b/x.png")});
         EXPECT_EQ(made.exitCode, 0) << made.err;
         std::string truth = readAll(t.file("found.json"));
         for (const char* folder : {"a", "b"}) {
             // Each pass finds the first bare name that is left. The text searched for has 19
             // characters, the length used in replace, and once "a/" has been put in front the
             // entry no longer matches, so the second pass reaches the second picture.
             const std::size_t at = truth.find("\"file_name\":\"x.png\"");
             EXPECT_NE(at, std::string::npos) << truth;
             if (at != std::string::npos)
                 truth.replace(at, 19, std::string("\"file_name\":\"") + folder + "/x.png\"");
         }
         writeAll(t.file("dup.json"), truth);
         return command({"evaluate", "--data-set", "D", "--truth", t.file("dup.json"),
                         t.file("a/x.png"), t.file("b/x.png")});
     },
     0, "2 frame(s) scored",
     [](CliBadInputTest&, const CliResult& r) {
         EXPECT_NE(r.out.find("F1 1.000"), std::string::npos) << r.out;
         EXPECT_EQ(r.err.find("matched no frame"), std::string::npos) << r.err;
     }},
    {"TwoInputsOfOneNameThatTheTruthCannotTellApart",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("a"));
         fs::create_directories(t.file("b"));
         fs::copy_file(t.file("one.png"), t.file("a/x.png"));
         fs::copy_file(t.file("one.png"), t.file("b/x.png"));
         // One truth image and two inputs that both end in its name. Choosing either would be a
         // guess, so the run has to stop and say so.
         writeAll(t.file("t.json"),
                  R"({"images":[{"id":1,"file_name":"x.png"}],"annotations":[],)"
                  R"("categories":[{"id":1,"name":"Star"}]})");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("t.json"),
                         t.file("a/x.png"), t.file("b/x.png")});
     },
     1, "both match", nullptr},
    // Frame numbers in image names mean nothing without a movie.
    {"ASubsetOfTheTruthsImages",
     [](CliBadInputTest& t) {
         // cat_001 and dog_001 share a number, and bird_002 is the third picture of the truth but
         // the only input. Matching by the number in the name, or by position, would pair it
         // wrongly or find a clash where there is none.
         for (const char* name : {"cat_001", "dog_001", "bird_002"})
             fs::copy_file(t.file("one.png"), t.file(std::string(name) + ".png"));
         const CliResult made = runCli({"detect", "--data-set", "D", "--format", "coco", "--out",
                                        t.file("t.json"), t.file("cat_001.png"),
                                        t.file("dog_001.png"), t.file("bird_002.png")});
         EXPECT_EQ(made.exitCode, 0) << made.err;
         return command({"evaluate", "--data-set", "D", "--truth", t.file("t.json"),
                         t.file("bird_002.png")});
     },
     0, "1 frame(s) scored", nullptr},
    // Inputs that would block the reader.
    {"FifoAsAnInputPicture",
     [](CliBadInputTest& t) {
         // The name looks like a picture, so it is accepted by its extension, and only a check of
         // the file's type keeps the reader from waiting for data that never comes.
         EXPECT_EQ(mkfifo(t.file("x.png").c_str(), 0644), 0);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("x.log"), t.file("x.png")});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file", nullptr},
    {"FifoAsAnInputMovie",
     [](CliBadInputTest& t) {
         EXPECT_EQ(mkfifo(t.file("x.avi").c_str(), 0644), 0);
         CliRun run = command({"detect", "--data-set", "D", "--log", t.file("x.log"), t.file("x.avi")});
         run.timeoutMs = 60000;
         return run;
     },
     1, "not a regular file", nullptr},
    {"LinkToNothingInAnInputFolder",
     [](CliBadInputTest& t) {
         // The links sort before and after one.png, so the good picture is met between broken
         // entries.
         fs::create_directories(t.file("d"));
         fs::copy_file(t.file("one.png"), t.file("d/one.png"));
         for (const char* name : {"d/a.png", "d/latest.png", "d/z.png"})
             fs::create_symlink(t.file("no-such-file"), t.file(name));
         return command({"detect", "--data-set", "D", "--log", t.file("d.log"), t.file("d")});
     },
     0, "is a link to nothing",
     [](CliBadInputTest& t, const CliResult& r) {
         for (const char* name : {"d/a.png", "d/latest.png", "d/z.png"})
             EXPECT_NE(r.err.find(t.file(name) + "' is a link to nothing"), std::string::npos)
                 << r.err;
         const auto lines = parseLog(readAll(t.file("d.log")));
         ASSERT_FALSE(lines.empty());
         // one.png is still frame 1 although a.png and latest.png stand before and beside it: a
         // skipped link uses up no frame number.
         EXPECT_EQ(lines.back().frame, 1);
     }},
    {"LinkToNothingInATruthFolder",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         writeAll(t.file("lab/classes.txt"), "Unknown\nStar\n");
         writeAll(t.file("lab/one.txt"), "1 0.475 0.5 0.45 0.6\n");
         for (const char* name : {"lab/a.txt", "lab/z.txt"})
             fs::create_symlink(t.file("no-such-file"), t.file(name));
         return command({"evaluate", "--data-set", "D", "--truth", t.file("lab"), t.file("one.png")});
     },
     0, "1 frame(s) scored",
     [](CliBadInputTest& t, const CliResult& r) {
         for (const char* name : {"lab/a.txt", "lab/z.txt"})
             EXPECT_NE(r.err.find(t.file(name) + "' is a link to nothing"), std::string::npos)
                 << r.err;
     }},
    // Truth boxes that cannot be are named; one reaching off the picture is clipped.
    {"ImpossibleTruthBoxes",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("voc"));
         // Three boxes, given as x, y, width and height. The first has a width of -56 and so no
         // area. The second starts at (500, 500), outside the 200 by 150 picture. The third runs
         // from 50 to 350 across; cut at 200 it is 150 wide, while its lower edge at 30 + 90 = 120
         // fits, which gives [50, 30, 150, 90].
         writeAll(t.file("t.json"),
                  R"({"images":[{"id":1,"file_name":"one.png","width":200,"height":150}],)"
                  R"("annotations":[{"id":1,"image_id":1,"category_id":1,"bbox":[-1e9,-5,-56,51]},)"
                  R"({"id":2,"image_id":1,"category_id":1,"bbox":[500,500,20,20]},)"
                  R"({"id":3,"image_id":1,"category_id":1,"bbox":[50,30,300,90]}],)"
                  R"("categories":[{"id":1,"name":"Star"}]})");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("t.json"), t.file("one.png")});
     },
     0, "has no area",
     [](CliBadInputTest&, const CliResult& r) {
         EXPECT_NE(r.err.find("lies off the picture"), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("scored as clipped to [50, 30, 150, 90]"), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("1 object(s)"), std::string::npos) << r.err;
     }},
    {"ImpossibleVocBox",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("voc"));
         // VOC gives corners instead of a size. From xmin 90 to xmax 20 the width is negative,
         // although the height of 40 is fine, so one bad side has to be enough.
         writeAll(t.file("voc/one.xml"),
                  "<annotation><filename>one.png</filename><object><name>Star</name><bndbox>"
                  "<xmin>90</xmin><ymin>10</ymin><xmax>20</xmax><ymax>50</ymax></bndbox></object>"
                  "</annotation>");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("voc"), t.file("one.png")});
     },
     0, "has no area", nullptr},
    // The parser's own words, with the file and the line.
    {"VocEntityBomb",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("voc"));
         // Entity a is 100 characters and each of b to g stands for ten of the one before, so &g;
         // would grow to 100 * 10^6 = 100 million characters from a file of well under a kilobyte.
         // The parser has to stop at its limit instead of filling the memory.
         std::string entities = "<!ENTITY a \"" + std::string(100, 'a') + "\">";
         for (char e = 'b'; e <= 'g'; ++e) {
             entities += std::string("<!ENTITY ") + e + " \"";
             for (int k = 0; k < 10; ++k) entities += std::string("&") + char(e - 1) + ";";
             entities += "\">";
         }
         writeAll(t.file("voc/one.xml"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE annotation [" + entities +
                      "]>\n<annotation><filename>one.png</filename><object><name>&g;</name>"
                      "<bndbox><xmin>1</xmin><ymin>1</ymin><xmax>5</xmax><ymax>5</ymax></bndbox>"
                      "</object></annotation>\n");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("voc"), t.file("one.png")});
     },
     1, "expansion limit", nullptr},
    {"VocCutShort",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("voc"));
         writeAll(t.file("voc/one.xml"),
                  "<annotation>\n<filename>one.png</filename>\n<object><name>Star</name>"
                  "<bndbox><xmin>1");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("voc"), t.file("one.png")});
     },
     1, "line 3: Premature end of document", nullptr},
    {"Utf16ClassesFile",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // The text starts with the UTF-16 little-endian mark FF FE, and every letter is followed
         // by a zero byte. The length is therefore passed by hand: built from the pointer alone,
         // the string would end at the first zero. The 1 taken off is the terminator the compiler
         // adds.
         static const char kUtf16[] = "\xFF\xFEU\0n\0k\0n\0o\0w\0n\0\n\0S\0t\0a\0r\0\n\0";
         writeAll(t.file("lab/classes.txt"), std::string(kUtf16, sizeof kUtf16 - 1));
         writeAll(t.file("lab/one.txt"), "1 0.475 0.5 0.45 0.6\n");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("lab"), t.file("one.png")});
     },
     1, "UTF-16", nullptr},
    {"ClassesFileWithAByteOrderMark",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("lab"));
         // EF BB BF is the UTF-8 byte order mark. Left in place it would become part of the first
         // name, which then would not be "Star". This list has one class, so the label uses 0: the
         // numbers in a truth folder follow its own list and not the order of classes in D.
         writeAll(t.file("lab/classes.txt"), "\xEF\xBB\xBFStar\n");
         writeAll(t.file("lab/one.txt"), "0 0.475 0.5 0.45 0.6\n");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("lab"), t.file("one.png")});
     },
     0, "1 frame(s) scored", nullptr},
    {"CocoIdsThatAreNoWholeNumbers",
     [](CliBadInputTest& t) {
         // Both ids are valid JSON numbers but far beyond any 64-bit integer. Forced into one they
         // could no longer be told apart, so they are refused instead.
         writeAll(t.file("t.json"),
                  R"({"images":[{"id":1e300,"file_name":"one.png"},{"id":2e300,"file_name":"two.png"}],)"
                  R"("annotations":[],"categories":[{"id":1,"name":"Star"}]})");
         return command({"evaluate", "--data-set", "D", "--truth", t.file("t.json"), t.file("one.png")});
     },
     1, "is not a whole number", nullptr},
    {"TruthPathThatIsNotUtf8",
     [](CliBadInputTest& t) {
         writeAll(t.file("tru\xe9.json"),
                  R"({"images":[{"id":1,"file_name":"one.png"}],"annotations":[],)"
                  R"("categories":[{"id":1,"name":"Star"}]})");
         CliRun run;
         // Here $1 is the work folder, $2 the picture and $3 the program. A truth path is only
         // opened and never stored as text, so unlike the folder of a data set it may hold bytes
         // that are not UTF-8.
         run.wrapper = {"sh", "-c",
                        "exec \"$3\" evaluate --data-set D --truth \"$(printf '%s/tru\\351.json' "
                        "\"$1\")\" \"$2\"",
                        "sh", t.workDir(), t.file("one.png")};
         return run;
     },
     0, "1 frame(s) scored", nullptr},
    // The label file of classes.png cannot be classes.txt.
    {"YoloLabelsOfAPictureNamedClasses",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("in"));
         // Two names that differ only in case, so the case needs a file system that keeps them
         // apart. By the usual rule the label file of the second would be classes.txt, the name of
         // the class list.
         fs::copy_file(t.file("one.png"), t.file("in/CLASSES.png"));
         fs::copy_file(t.file("one.png"), t.file("in/classes.png"));
         const CliResult made = runCli({"detect", "--data-set", "D", "--format", "yolo", "--out",
                                        t.file("yolo"), t.file("in")});
         EXPECT_EQ(made.exitCode, 0) << made.err;
         // Reading the output back as truth shows that both label files can be found again under
         // whatever names they were given. The perfect score would be lost if one had replaced the
         // other or the class list.
         return command({"evaluate", "--data-set", "D", "--truth", t.file("yolo"), t.file("in")});
     },
     0, "2 frame(s) scored",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(readAll(t.file("yolo/classes.txt")), "Unknown\nStar\n");
         EXPECT_NE(r.out.find("F1 1.000"), std::string::npos) << r.out;
     }},
    // A report folder that cannot be written is found before the first frame.
    {"ReportFolderNotWritable",
     [](CliBadInputTest& t) {
         fs::create_directories(t.file("ro"));
         t.openToEveryone();
         // Closed after openToEveryone and run without privileges, for the same reasons as the
         // read-only settings folder. The report is to go into a new folder below it, which cannot
         // be made.
         fs::permissions(t.file("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
         CliRun run = command({"evaluate", "--truth", t.movie() + ".truth.json", "--report",
                               t.file("ro/rep"), t.movie()});
         run.unprivileged = true;
         return run;
     },
     1, "cannot create the report folder",
     [](CliBadInputTest& t, const CliResult& r) {
         EXPECT_EQ(r.err.find("frame(s) scored"), std::string::npos) << "frames run first: " << r.err;
         fs::permissions(t.file("ro"), fs::perms::owner_all, fs::perm_options::add);
     }},
    // Pictures past the pixel limit are refused before they are decoded.
    {"PictureOverThePixelLimit",
     [](CliBadInputTest& t) {
         // one.png has 200 * 150 = 30000 pixels, which is over this limit.
         t.storeText(QString(), INI_DEF_INPUT, INI_INPUT_MAX_PICTURE_PIXELS, "20000");
         return command({"detect", "--data-set", "D", "--log", t.file("p.log"), t.file("one.png")});
     },
     1, "200 x 150 pixels, more than the limit of 20000",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_TRUE(readAll(t.file("p.log")).empty()) << "a frame was read";
     }},
    {"ExampleOverThePixelLimit",
     [](CliBadInputTest& t) {
         // The limit of 50000 lies between the pictures: the new example has 300 * 300 = 90000
         // pixels. One example too large is reported and left out, so learning still succeeds,
         // whereas an input picture over the limit ends a detect run.
         t.storeText(QString(), INI_DEF_INPUT, INI_INPUT_MAX_PICTURE_PIXELS, "50000");
         cv::Mat big = cv::Mat::zeros(300, 300, CV_8UC1);
         cv::circle(big, cv::Point(150, 150), 120, 255, cv::FILLED);
         cv::imwrite(t.file("D/Star/big.png"), big);
         return command({"learn", "--data-set", "D", "--rebuild"});
     },
     0, "big.png",
     [](CliBadInputTest&, const CliResult& r) {
         EXPECT_NE(r.err.find("more than the limit of 50000"), std::string::npos) << r.err;
     }},
    {"RefinedExampleOverThePixelLimit",
     [](CliBadInputTest& t) {
         t.storeText(QString(), INI_DEF_INPUT, INI_INPUT_MAX_PICTURE_PIXELS, "50000");
         // The refined mode reads the examples in its own way, so the limit is tried there too.
         // The count of 6 in the output shows that only big.png was left out.
         EXPECT_EQ(runCli({"data-set", "mode", "D", "refined"}).exitCode, 0);
         cv::Mat big = cv::Mat::zeros(300, 300, CV_8UC1);
         cv::circle(big, cv::Point(150, 150), 120, 255, cv::FILLED);
         cv::imwrite(t.file("D/Star/big.png"), big);
         return command({"learn", "--data-set", "D", "--rebuild"});
     },
     0, "more than the limit of 50000",
     [](CliBadInputTest&, const CliResult& r) {
         EXPECT_NE(r.out.find("Star: refined data 6 example(s)"), std::string::npos) << r.out;
     }},
    {"TiffPictureOverThePixelLimit",
     [](CliBadInputTest& t) {
         t.storeText(QString(), INI_DEF_INPUT, INI_INPUT_MAX_PICTURE_PIXELS, "20000");
         // The same picture in two TIFF files, one with the default compression and one with it
         // set explicitly. OpenCV decodes them here in the test, where the limit in the store
         // plays no part. The expected message names the first.
         cv::imwrite(t.file("one.tif"), cv::imread(t.file("one.png")));
         cv::imwrite(t.file("one.tiff"), cv::imread(t.file("one.png")),
                     {cv::IMWRITE_TIFF_COMPRESSION, 1});
         return command({"detect", "--data-set", "D", "--log", t.file("p.log"), t.file("one.tif"),
                         t.file("one.tiff")});
     },
     1, "one.tif' is 200 x 150 pixels, more than the limit of 20000",
     [](CliBadInputTest& t, const CliResult&) {
         EXPECT_TRUE(readAll(t.file("p.log")).empty()) << "a frame was read";
     }},
    {"ClassNameWithAComma",
     [](CliBadInputTest& t) {
         t.before = readAll(t.storeFile());
         // The csv log puts the class name between commas, so a comma inside it would shift every
         // field after it.
         return command({"data-set", "add", "w", t.file("w"), "Unknown", "a,b"});
     },
     2, "cannot name a class",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.storeFile()), t.before); }},
    {"EmptyFolderName",
     [](CliBadInputTest& t) {
         // The empty string is a real argument and still counts, so the class names keep their
         // places and the folder itself has to be checked.
         t.before = readAll(t.storeFile());
         return command({"data-set", "add", "x", "", "Unknown", "A"});
     },
     2, "the folder is empty",
     [](CliBadInputTest& t, const CliResult&) { EXPECT_EQ(readAll(t.storeFile()), t.before); }},
};

// Makes one test per row and names it after the row instead of its index, so that a row can be run
// alone with a filter and keeps its name when others are added above it.
INSTANTIATE_TEST_SUITE_P(Cases, CliBadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return std::string(info.param.name);
                         });

// Two programs add a data set of the same name at the same moment: exactly one of
// them stores it, whole; the other says it exists.
TEST_F(CliRobustnessTest, ConcurrentAddsOfOneNameLeaveOneWhole) {
    // Whether the two programs truly meet depends on timing, so one round proves little and thirty
    // are run. Each has a name of its own, because a data set left by an earlier round would make
    // both adds fail.
    for (int trial = 0; trial < 30; ++trial) {
        const std::string name = "S" + std::to_string(trial);
        // The two adds differ in folder, class names and number of classes, so the stored entry
        // shows whose it is, and a mix of both would be noticed.
        const std::vector<std::vector<std::string>> adds = {
            {"data-set", "add", name, file("a" + name), "Unknown", "A1", "A2", "A3"},
            {"data-set", "add", name, file("b" + name), "Unknown", "B1"}};
        QProcess first;
        QProcess second;
        QProcess* processes[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            QStringList list;
            for (const auto& a : adds[static_cast<std::size_t>(i)]) list << QString::fromStdString(a);
            // start returns without waiting for the program to finish. Both are started before
            // either is waited for, which is what makes them overlap.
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
                // The loser has to fail in the ordinary way, with the message for a name that is
                // taken, and not with a lock error or a crash.
                EXPECT_EQ(code, 1) << err;
                EXPECT_NE(err.find("already exists"), std::string::npos) << err;
            }
        }
        // Two winners would mean that one add overwrote the other unnoticed, none that they
        // blocked each other. It is an ASSERT because winner is used as an index below and is
        // still -1 when nobody won.
        ASSERT_EQ(winners, 1) << "trial " << trial;
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        ASSERT_EQ(learn.dataSets.count(name), 1u);
        const auto& stored = learn.dataSets.at(name);
        const auto& args = adds[static_cast<std::size_t>(winner)];
        EXPECT_EQ(stored.directory, args[3]) << "trial " << trial;
        // The first four arguments are the two command words, the name and the folder, and the
        // classes start at index 4. The first add has 8 arguments and so 4 classes, the second 6
        // and so 2.
        ASSERT_EQ(stored.classes.size(), args.size() - 4) << "trial " << trial;
        for (std::size_t c = 0; c < stored.classes.size(); ++c)
            EXPECT_EQ(stored.classes[c].name, args[c + 4]) << "trial " << trial;
    }
}

// An interrupted detect stops after the frame it is on: every line of the log is
// whole, and it exits with 128 + the signal's number.
struct Interruption {
    int signal;
    // Chooses where the log goes: the program's standard output, sent to the file by the test, or
    // a file named with --log. Both end up at the same path, so the checks are shared.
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
    // Splits at each LF and checks every piece for an opening and a closing brace. Text after the
    // last LF is neither checked nor returned, so a caller that cares about a cut last line must
    // look at the end of the text itself.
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
    // The same movie three times gives the run enough work that the signal arrives well before the
    // end.
    for (int i = 0; i < 3; ++i) args << QString::fromStdString(movie());
    QProcess process;
    // Has to be set before start, as the redirection is made when the process is launched.
    if (c.toStandardOutput) process.setStandardOutputFile(QString::fromStdString(log));
    process.start(QStringLiteral(MORVANE_CLI_PATH), args);
    ASSERT_TRUE(process.waitForStarted(10000));
    // Under way: some frames logged.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(log) && fs::file_size(log) > 5000; },
                                       std::chrono::minutes(2)));
    // Sent only once the log has passed 5000 bytes, so the program is surely past its start and in
    // the middle of its frames.
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    // A process killed by the signal itself would be reported as CrashExit. NormalExit shows that
    // the signal was caught and the program ended by itself, with 130 for SIGINT, 143 for SIGTERM
    // or 129 for SIGHUP.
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
        // This format has one line per frame, so the number of lines can be held against the three
        // full passes. Fewer lines prove that the run was cut short and did not just finish before
        // the signal.
        EXPECT_LT(lines.size(), 3u * sample::movies()[0].frames) << "it was not interrupted";
        const CliResult again =
            runCli({"detect", "--format", "jsonl", "--log", log, file("one.png")});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // One more picture must add exactly one line. Had the log ended inside a line, the new one
        // would have been joined to it and the count would be wrong.
        EXPECT_EQ(jsonLines(readAll(log)).size(), lines.size() + 1);
        return;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the log ends inside a line";
    const auto lines = parseLog(text);
    ASSERT_FALSE(lines.empty());
    // The csv log has lines per object and not per frame, so the last frame number is compared
    // instead. Frames are numbered on across the inputs, so a complete run would reach three times
    // the movie's length.
    EXPECT_LT(lines.back().frame, 3 * sample::movies()[0].frames) << "it was not interrupted";

    // The next run appends whole lines after it.
    const CliResult again = runCli({"detect", "--log", log, file("one.png")});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(parseLog(readAll(log)).size(), lines.size() + 1);
}

// Joins the flags and the signal into a name, such as JsonlTermToStandardOutput or
// EvaluateTermToLogFile. Two rows with the same values would get the same name, which googletest
// does not accept. Any signal other than SIGINT and SIGTERM is called Hup, so another one needs a
// branch of its own.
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

// Every output format written for inputs with hostile names is valid text and reads
// back: the pre-label formats through evaluate, which finds every image again.
struct RoundTrip {
    // Used as the value of --format, as the ending of the output path and as the name of the test.
    const char* format;
    bool truth;  // evaluate reads it as truth
};

void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.format; }

class CliRoundTripTest : public CliRobustnessTest, public ::testing::WithParamInterface<RoundTrip> {};

// Decodes and encodes again, then compares. Bytes that are not UTF-8 become the replacement
// character on the way in and come out as EF BF BD, so "caf" with a lone E9 goes in as 4 bytes and
// returns as 6.
bool isUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8() ==
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TEST_P(CliRoundTripTest, HostileNamesWriteValidTextThatReadsBack) {
    const RoundTrip c = GetParam();
    // A class whose name XML and JSON must escape.
    const std::string hostileClass = "S\"t'a<&>r";
    // The name has both kinds of quotes, the ampersand and the angle brackets, but no comma, since
    // a class name with a comma is refused. It is also the name of a folder, where these
    // characters are allowed.
    ASSERT_EQ(runCli({"data-set", "add", "H", file("H"), "Unknown", hostileClass}).exitCode, 0);
    // Classic: six examples of one class name every star, so every frame has names.
    ASSERT_EQ(runCli({"data-set", "mode", "H", "classic"}).exitCode, 0);
    for (int k = 0; k < 6; ++k)
        cv::imwrite(file("H/" + hostileClass + "/star_" + std::to_string(k) + ".png"),
                    sample::exampleImage(sample::Shape::Star, k));
    const CliResult learned = runCli({"learn", "--data-set", "H"});
    ASSERT_EQ(learned.exitCode, 0) << learned.err;
    // The inputs, given as their folder: names that are UTF-8, bytes that are none,
    // a control character, quotes, a comma and XML's own characters.
    const std::vector<std::string> names = {"caf\xc3\xa9.png", "caf\xe9.png", "ctrl\x01x.png",
                                            "q\"u'o,te.png", "a<&>b.png", "tab\tx.png"};
    fs::create_directories(file("in"));
    // Every input is a copy of the same picture with one star, so the names are all that differs
    // and a wrong result must come from a name.
    for (const std::string& name : names) fs::copy_file(file("one.png"), file("in/" + name));
    const std::string out = file(std::string("out.") + c.format);
    // csv and jsonl are written as a log, one record after another, and take their path from
    // --log. The other formats take theirs from --out.
    const bool stream = std::string(c.format) == "csv" || std::string(c.format) == "jsonl";
    const CliResult made = runCli({"detect", "--data-set", "H", "--format", c.format,
                                   stream ? "--log" : "--out", out, file("in")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    std::vector<std::string> files;
    // Some formats write a folder of files and others one file. Collecting the paths first lets
    // one loop check them all, the class list of a YOLO folder included.
    if (fs::is_directory(out)) {
        for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path().string());
    } else {
        files.push_back(out);
    }
    for (const std::string& path : files) {
        const std::string text = readAll(path);
        EXPECT_TRUE(isUtf8(text)) << path;
        if (std::string(c.format) == "voc") {
            // QXmlStreamReader reports a fault only when it gets there, so the document is read to
            // its end before hasError is asked.
            QXmlStreamReader xml(QByteArray::fromStdString(text));
            while (!xml.atEnd()) xml.readNext();
            EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
        }
    }
    const std::string text = stream ? readAll(out) : std::string();
    if (std::string(c.format) == "jsonl") {
        std::size_t lines = 0;
        for (const std::string& line : jsonLines(text)) {
            QJsonParseError error;
            // Parsed for real here, as the braces that jsonLines looks at say nothing about the
            // escapes between them. A null document means the line was not valid JSON.
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_FALSE(doc.isNull()) << error.errorString().toStdString() << ": " << line;
            ++lines;
        }
        EXPECT_EQ(lines, names.size());
        // In JSON only the double quote of this name needs a backslash. The single quote, the
        // ampersand and the angle brackets are expected as they are.
        EXPECT_NE(text.find("S\\\"t'a<&>r"), std::string::npos) << "the class name";
    } else if (std::string(c.format) == "csv") {
        const auto lines = parseLog(text);
        ASSERT_FALSE(lines.empty());
        // The last of the six pictures has to carry the number 6: no name made a frame vanish or
        // broke a record so that the log could not be read to its end.
        EXPECT_EQ(lines.back().frame, static_cast<int>(names.size()));
    }
    if (!c.truth) return;
    // The output becomes the truth for the same pictures and the same data set, so any loss must
    // come from writing or reading the names. Each of the six must be found again and nothing may
    // be left over on either side; a perfect F1 then shows that the boxes and the class name came
    // through as well.
    const CliResult back =
        runCli({"evaluate", "--data-set", "H", "--truth", out, file("in")});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.err.find(std::to_string(names.size()) + " frame(s) scored"), std::string::npos)
        << back.err;
    EXPECT_EQ(back.err.find("matched no frame"), std::string::npos) << back.err;
    EXPECT_EQ(back.err.find("not in the truth"), std::string::npos) << back.err;
    EXPECT_NE(back.out.find("F1 1.000"), std::string::npos) << back.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, CliRoundTripTest,
                         ::testing::Values(RoundTrip{"csv", false}, RoundTrip{"jsonl", false},
                                           RoundTrip{"coco", true}, RoundTrip{"yolo", true},
                                           RoundTrip{"voc", true}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.format);
                         });

}  // namespace
