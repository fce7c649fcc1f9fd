/*
 * Runs morvane-cli as a child process and checks what a user can observe: the exit code, the two
 * output streams, the files written and the settings store. The fixture prepares a store holding
 * the sample settings, and the child finds it through the inherited environment. A change saved by
 * the test is therefore seen by the program, and the other way round. Log text goes through
 * parseLog, then either to withoutTimes, to compare two runs, or to matchLog, to compare with the
 * shapes drawn. Exit code 0 stands for success, 2 for a malformed command line, and 1 for a
 * well-formed command that could not be carried out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <regex>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

// Every test runs the program against a store of its own, set up as the install
// step sets it up for a new user.
class CliTest : public TempStoreTest {
protected:
    void SetUp() override {
        // The base class goes first, because the sample settings have to land in the store that it
        // prepares for this test.
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
    }
    // Here m counts from 0 and must be a valid index into sample::movies(), while the frames in
    // the log count from 1.
    std::string movie(int m) const {
        return (fs::path(sampleDataDir()) / sample::kMoviesDir /
                sample::movies()[static_cast<std::size_t>(m)].fileName)
            .string();
    }
    // Builds a path and creates nothing. The name may contain subfolders but must be relative,
    // since joining an absolute path would drop the work folder.
    std::string file(const std::string& name) const { return (fs::path(workDir()) / name).string(); }
    static std::string readAll(const std::string& path) {
        // Binary mode hands over the bytes unchanged, including the CR before each LF that
        // parseLog insists on. A file that cannot be opened yields an empty string, so callers
        // check for content where it matters.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The log without its time stamps.
    static std::vector<std::string> withoutTimes(const std::vector<LogLine>& lines) {
        std::vector<std::string> out;
        // Writes the box as its corners again, as in the log, undoing the subtraction in parseLog:
        // columns 20,30,70,80 became a box at 20,30 of size 50 x 50, and br() gives back 70,80.
        for (const auto& l : lines)
            out.push_back(std::to_string(l.frame) + "," + std::to_string(l.ordinal) + "," +
                          std::to_string(l.classNo) + "," + l.className + "," +
                          std::to_string(l.box.x) + "," + std::to_string(l.box.y) + "," +
                          std::to_string(l.box.br().x) + "," + std::to_string(l.box.br().y));
        return out;
    }
};

TEST_F(CliTest, HelpAndVersionSucceed) {
    const CliResult help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Phrases such as "data-set list" must appear in the help text as one piece, with a single
    // space.
    for (const char* word :
         {"detect", "evaluate", "capture", "learn", "data-set list", "data-set add", "setup"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // Asking for a command's help must succeed without the INPUT that a plain "detect" is refused
    // for.
    EXPECT_EQ(runCli({"detect", "--help"}).exitCode, 0);
    const CliResult version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compares the whole output, so an additional line or a missing line end fails as well.
    EXPECT_EQ(version.out, std::string("morvane-cli ") + MORVANE_VERSION + "\n");
}

// A command line and a piece of the text expected on standard error. The message is searched for,
// not compared in full, so the wording around it may change.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    // Names such as x.png need not exist: code 2, not the 1 given for a missing file, shows that
    // the arguments are judged before any file is looked at. The values probe edges of the
    // parsing: "0 0 99" is one number short, "10 0 11 99" is far too narrow, and "2x" must be
    // refused as a whole instead of being read as 2.
    const std::vector<UsageCase> cases = {
        {{}, "Usage"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"detect"}, "needs at least one INPUT"},
        {{"detect", "--colour", "red", "x.png"}, "unknown option '--colour'"},
        {{"detect", "x.png", "--log"}, "'--log' needs a value"},
        {{"detect", "--log", "a", "--log", "b", "x.png"}, "given twice"},
        {{"evaluate", "x.png"}, "needs --truth"},
        {{"evaluate", "--truth", "t"}, "needs at least one INPUT"},
        {{"capture", "--frames", "3"}, "needs --rect"},
        {{"capture", "--rect", "0 0 99 99"}, "needs --frames"},
        {{"capture", "--rect", "0 0 99", "--frames", "3"}, "four whole numbers"},
        {{"capture", "--rect", "10 0 11 99", "--frames", "3"}, "narrower than 4"},
        {{"capture", "--rect", "0 0 99 99", "--frames", "0"}, "--frames must be"},
        {{"capture", "--rect", "0 0 99 99", "--frames", "2x"}, "--frames must be"},
        {{"data-set"}, "needs 'list' or 'add'"},
        {{"data-set", "remove", "x"}, "unknown data-set action"},
        {{"data-set", "add", "birds", "/tmp/b"}, "NAME DIR CLASS"},
        {{"data-set", "add", "a/b", "/tmp/b", "Unknown"}, "cannot name a data set"},
        {{"data-set", "add", "birds", "/tmp/b", "Unknown", ".."}, "cannot name a class"},
        {{"data-set", "add", "birds", "/tmp/b", "Unknown", "Owl", "Owl"}, "given twice"},
        {{"learn", "extra"}, "takes no INPUT"},
        {{"data-set", "mode", "SAMPLE"}, "needs NAME and classic|refined"},
        {{"data-set", "mode", "SAMPLE", "fancy"}, "no recognition mode"},
    };
    for (const auto& c : cases) {
        const CliResult r = runCli(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, 2) << joined;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
        // Complaints belong on standard error alone, because standard output is where detect
        // writes its log and a reader would take the message for a log line.
        EXPECT_TRUE(r.out.empty()) << joined;
    }
}

TEST_F(CliTest, BadInputsExitWithOneAndAClearMessage) {
    {
        // The inner block closes the stream, which writes the text out before the child process
        // opens the file. The name promises a picture, so the failure has to come from reading the
        // content and not from the file's extension.
        std::ofstream text(file("notes.png"));
        text << "this is not a picture\n";
    }
    {
        std::ofstream text(file("clip.avi"));
        text << "nor is this a movie\n";
    }
    fs::create_directory(file("empty"));
    // Cases that need an input use a real movie where the input is not the subject, so the unknown
    // data set or the missing log folder is the one thing wrong. The log's parent folders are not
    // created for the user, unlike those of a report.
    const std::vector<UsageCase> cases = {
        {{"detect", file("missing.png")}, "no such file or folder"},
        {{"detect", file("notes.png")}, "cannot read the image"},
        {{"detect", file("clip.avi")}, "cannot read the movie"},
        {{"detect", file("empty")}, "holds no images"},
        {{"detect", "--data-set", "nothing-like-it", movie(0)}, "unknown data set 'nothing-like-it'"},
        {{"learn", "--data-set", "nothing-like-it"}, "unknown data set"},
        {{"detect", "--log", file("no/such/folder/log.txt"), movie(0)}, "cannot open the log file"},
    };
    for (const auto& c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(CliTest, CaptureWithoutAnXDisplayExitsWithOne) {
    const char* old = std::getenv("DISPLAY");
    // Copied before the loop, since setenv and unsetenv may invalidate the text that getenv points
    // to. Afterwards the old pointer is used just to tell "was not set" from "was set".
    const std::string saved = old ? old : "";
    // A null display means that the variable is removed altogether, which must give a different
    // message from a display that is named but does not answer.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {nullptr, "DISPLAY is not set"}, {":4711", "cannot open the X display ':4711'"}};
    for (const auto& [display, message] : cases) {
        // Changes the environment of the test process itself, which the child inherits when it
        // starts.
        if (display) ::setenv("DISPLAY", display, 1);
        else ::unsetenv("DISPLAY");
        const CliResult r = runCli({"capture", "--rect", "0 0 99 99", "--frames", "2"});
        // These checks must not be ASSERTs: leaving the test early would skip the restoring of
        // DISPLAY below and affect later tests in the same process.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    if (old) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

TEST_F(CliTest, DetectOnASampleMovieGivesTheSameLogTwice) {
    const CliResult first = runCli({"detect", movie(0)});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The first run logs to standard output and this one to a file, so the comparison covers both
    // repeatability and the two ways of writing the log.
    const CliResult second = runCli({"detect", "--log", file("second.log"), movie(0)});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(second.out.empty());

    const auto a = parseLog(first.out);
    const auto b = parseLog(readAll(file("second.log")));
    // Without this, two empty logs would count as equal and front() below would have no element to
    // return.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(withoutTimes(a), withoutTimes(b));

    // Every frame of the movie is there, numbered from 1, objects counted from 0.
    const int frames = sample::movies()[0].frames;
    EXPECT_EQ(a.front().frame, 1);
    EXPECT_EQ(a.back().frame, frames);
    int frame = 0, ordinal = 0;
    for (const auto& l : a) {
        if (l.frame != frame) {
            EXPECT_EQ(l.frame, frame + 1);
            frame = l.frame;
            ordinal = 0;
        }
        EXPECT_EQ(l.ordinal, ordinal++);
        // Compares the length with that of a sample stamp, 23 characters; the digits themselves
        // are not checked.
        EXPECT_EQ(l.time.size(), std::string("2024/01/31 23:59:59:999").size()) << l.time;
    }

    // The log counts frames from 1 and movieFrame from 0, hence f - 1. The call is made for its
    // list of drawn objects; the picture it returns is not used.
    const MatchStats stats = matchLog(a, [](int f) {
        std::vector<sample::SceneObject> objects;
        sample::movieFrame(0, f - 1, &objects);
        return objects;
    });
    std::printf("detect on %s: %d objects, %d on shapes, %d of them named right (%.1f %%)\n",
                sample::movies()[0].fileName, stats.objects, stats.onShapes, stats.matching,
                100.0 * stats.share());
    // Asks for three different shapes named correctly at least once, a floor that leaves room for
    // some wrong labels.
    EXPECT_GE(stats.namedShapes.size(), 3u);
}

TEST_F(CliTest, DetectNumbersFramesOverAllInputsInNameOrder) {
    // Three small pictures in a folder, listed out of order, then one more file.
    fs::create_directory(file("pics"));
    for (int i : {2, 0, 1}) {
        cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(90, 50, 20));
        // The left edge tells the pictures apart: 20, 50 and 80 for p0, p1 and p2. Frames 1 to 3
        // must show them in that order although p2 is written first.
        sample::drawShape(picture, sample::Shape::Square, cv::Rect(20 + 30 * i, 30, 50, 50), 0,
                          cv::Scalar(40, 40, 230));
        cv::imwrite(file("pics/p" + std::to_string(i) + ".png"), picture);
    }
    // At 2560 pixels this is twice the working width, so the square's left edge 1000 and width 120
    // should be logged as 500 and 60.
    cv::Mat wide(200, 2560, CV_8UC3, cv::Scalar(90, 50, 20));
    sample::drawShape(wide, sample::Shape::Square, cv::Rect(1000, 40, 120, 120), 0,
                      cv::Scalar(40, 40, 230));
    cv::imwrite(file("wide.png"), wide);

    const CliResult r = runCli({"detect", "--log", file("log.txt"), file("pics"), file("wide.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = parseLog(readAll(file("log.txt")));
    // Keeps one box per frame and skips boxes up to 20 pixels wide, which are too small to be the
    // squares. The size check then demands one find in each of the four pictures.
    std::map<int, cv::Rect> squares;
    for (const auto& l : lines)
        if (l.box.width > 20) squares[l.frame] = l.box;
    ASSERT_EQ(squares.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(squares[i + 1].x, 20 + 30 * i, 2) << i;
    // The wide picture is scaled to 1280 pixels wide, as the live frames are.
    EXPECT_NEAR(squares[4].x, 500, 2);
    EXPECT_NEAR(squares[4].width, 60, 2);
}

// The labels are drawn in the colours of the data set in use: the selected one,
// or the one --data-set names (here a copy of SAMPLE with other colours).
TEST_F(CliTest, AnnotatedFramesShowTheBoxesInTheClassColours) {
    cv::Mat picture(200, 300, CV_8UC3, cv::Scalar(90, 50, 20));
    sample::drawShape(picture, sample::Shape::Square, cv::Rect(60, 60, 70, 70), 0,
                      cv::Scalar(40, 40, 230));
    cv::imwrite(file("one.png"), picture);
    cv::imwrite(file("two.png"), picture);

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet recoloured = learn.dataSets.at("SAMPLE");
    const uint8_t otherRgb[3] = {17, 201, 99};
    // All classes get the same colour, so a drawn label is recognised by it whatever class was
    // detected.
    for (auto& cls : recoloured.classes) std::copy(otherRgb, otherRgb + 3, cls.color);
    ASSERT_TRUE(MRVN::saveLearnDataSetSetting("recoloured", recoloured));

    const auto& sampleRgb = sample::classInfo(static_cast<int>(sample::Shape::Square)).boxRgb;
    // An empty dataSet leaves the choice to the selected data set. The two colours swap roles
    // between the cases, so each run also proves that the other set's colour was not used.
    struct Case {
        std::vector<std::string> dataSet;
        const uint8_t* drawn;
        const uint8_t* notDrawn;
    } cases[] = {{{}, sampleRgb.data(), otherRgb},
                 {{"--data-set", "recoloured"}, otherRgb, sampleRgb.data()}};
    for (const Case& c : cases) {
        // Gives each case a folder of its own from the number of additional arguments: drawn0 for
        // the selected set and drawn2 for "--data-set recoloured".
        const std::string dir = file("drawn" + std::to_string(c.dataSet.size()));
        std::vector<std::string> args = {"detect", "--log", file("log.txt"), "--annotate", dir};
        args.insert(args.end(), c.dataSet.begin(), c.dataSet.end());
        args.insert(args.end(), {file("one.png"), file("two.png")});
        const CliResult r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The sample colour looked for below belongs to the class Square, so its absence would
        // prove nothing unless a Square had been detected.
        bool squareLogged = false;
        for (const auto& l : parseLog(readAll(file("log.txt"))))
            squareLogged |= l.className == "Square";
        ASSERT_TRUE(squareLogged);

        const auto pixelsOf = [](const cv::Mat& image, const uint8_t* rgb) {
            // Red, green, blue in BGR order.
            const cv::Scalar bgr(rgb[2], rgb[1], rgb[0]);
            cv::Mat found;
            // Equal lower and upper bounds count exact matches of the colour. This works because
            // PNG is lossless and returns the drawn values unchanged.
            cv::inRange(image, bgr, bgr, found);
            return cv::countNonZero(found);
        };
        for (const char* name : {"annotated_000001.png", "annotated_000002.png"}) {
            const cv::Mat drawn = cv::imread(dir + "/" + name);
            // Also catches a missing file, for which imread returns an empty picture instead of
            // failing.
            ASSERT_EQ(drawn.size(), picture.size()) << name;
            EXPECT_GT(pixelsOf(drawn, c.drawn), 100) << dir << "/" << name;
            EXPECT_EQ(pixelsOf(drawn, c.notDrawn), 0) << dir << "/" << name;
        }
        EXPECT_FALSE(fs::exists(dir + "/annotated_000003.png"));
        EXPECT_EQ(r.err.find("selected data set"), std::string::npos) << r.err;
    }
}

// White shapes on black in two pictures with YOLO truth, and a third picture the
// truth does not mention.
TEST_F(CliTest, EvaluateScoresDetectionsAgainstGroundTruth) {
    using sample::Shape;
    struct Placed {
        Shape shape;
        cv::Rect box;
    };
    const std::vector<std::vector<Placed>> scenes = {
        {{Shape::Circle, cv::Rect(40, 40, 70, 70)}, {Shape::Square, cv::Rect(180, 50, 60, 60)}},
        {{Shape::Triangle, cv::Rect(50, 60, 80, 80)}, {Shape::Star, cv::Rect(190, 40, 90, 90)}},
        {{Shape::Arrow, cv::Rect(100, 80, 90, 60)}},
    };
    const cv::Size size(320, 240);
    fs::create_directory(file("pics"));
    fs::create_directory(file("truth"));
    {
        // The position of a name in this file is the class number used in the truth lines, so the
        // names are written in the order of the Shape values.
        std::ofstream names(file("truth/classes.txt"));
        for (int c = 0; c < sample::kClassCount; ++c) names << sample::classInfo(c).name << "\n";
    }
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        cv::Mat picture(size, CV_8UC3, cv::Scalar(0, 0, 0));
        const std::string stem = "scene_" + std::to_string(i + 1);
        std::ofstream truth;
        // For the third picture the stream stays closed: writing to it below just sets its error
        // state and no truth file appears.
        if (i < 2) truth.open(file("truth/" + stem + ".txt"));
        for (const Placed& p : scenes[i]) {
            sample::drawShape(picture, p.shape, p.box, 0, cv::Scalar(255, 255, 255));
            // A YOLO line holds the class, the box centre and the box size, as fractions of the
            // picture. The circle at 40,40 of size 70 x 70 in 320 x 240 gives 0.234375 0.3125
            // 0.21875 0.291667. Dividing by 2.0 and the casts keep whole-number division from
            // cutting these to 0.
            truth << static_cast<int>(p.shape) << " "
                  << (p.box.x + p.box.width / 2.0) / size.width << " "
                  << (p.box.y + p.box.height / 2.0) / size.height << " "
                  << static_cast<double>(p.box.width) / size.width << " "
                  << static_cast<double>(p.box.height) / size.height << "\n";
        }
        cv::imwrite(file("pics/" + stem + ".png"), picture);
    }

    // Neither report nor report/a exists yet, so the program has to make both. The --log option
    // keeps the log away from the scores on standard output.
    const CliResult r = runCli({"evaluate", "--truth", file("truth"), "--report", file("report/a"),
                                "--log", file("evaluate.log"), file("pics")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::printf("%s", r.out.c_str());
    // Log lines end in CR LF and the score text in plain LF, so a single CR would reveal a log
    // line in the wrong place.
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "log lines on standard output";
    EXPECT_NE(r.out.find("confusion"), std::string::npos);
    EXPECT_NE(r.err.find("1 frame(s) not in the truth"), std::string::npos) << r.err;
    ASSERT_FALSE(r.out.empty());
    ASSERT_EQ(r.out.back(), '\n');
    // Searches backwards from just before the final line end to find where the last line begins.
    // If there is no earlier line end, npos + 1 wraps to 0 and the whole output is taken.
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(
        last, std::regex("overall: precision [01]\\.\\d{3} recall [01]\\.\\d{3} F1 [01]\\.\\d{3}\n")))
        << last;
    // The misses and false labels by cause, just before the overall line.
    EXPECT_TRUE(std::regex_search(
        r.out,
        std::regex("\nmisses: not boxed \\d+, boxed but Unknown \\d+, wrong class \\d+\n"
                   "false labels: background \\d+, duplicate \\d+, wrong class \\d+\n\n"
                   "overall: ")))
        << r.out;
    for (const char* name : {"confusion.png", "false_labels.png", "misses.png", "summary.json"})
        EXPECT_TRUE(fs::is_regular_file(file(std::string("report/a/") + name))) << name;
    EXPECT_FALSE(cv::imread(file("report/a/confusion.png")).empty());
    // Two of the three pictures count: the one without truth is reported on standard error and
    // left out of the score.
    EXPECT_NE(readAll(file("report/a/summary.json")).find("\"framesScored\": 2"), std::string::npos);
    for (const char* key :
         {"\"notBoxed\"", "\"boxedButUnknown\"", "\"duplicate\"", "\"background\""})
        EXPECT_NE(readAll(file("report/a/summary.json")).find(key), std::string::npos) << key;

    // The same detection as detect's, frame by frame.
    const CliResult detect = runCli({"detect", "--log", file("detect.log"), file("pics")});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    const auto logged = parseLog(readAll(file("evaluate.log")));
    EXPECT_FALSE(logged.empty());
    EXPECT_EQ(withoutTimes(logged), withoutTimes(parseLog(readAll(file("detect.log")))));

    // Truth classes the data set does not have are all named, before any frame is read.
    fs::create_directory(file("strange"));
    {
        std::ofstream names(file("strange/classes.txt"));
        names << "Circle\nHexagon\nOwl\n";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the program runs. Classes 1 and 2 are Hexagon and Owl, which SAMPLE lacks, and class 0
        // is the known Circle, which must not be complained about.
        std::ofstream(file("strange/scene_1.txt")) << "1 0.5 0.5 0.1 0.1\n2 0.2 0.2 0.1 0.1\n"
                                                   << "0 0.7 0.7 0.1 0.1\n";
    }
    const CliResult strange = runCli({"evaluate", "--truth", file("strange"), file("pics")});
    EXPECT_EQ(strange.exitCode, 1);
    EXPECT_NE(strange.err.find("'Hexagon', 'Owl'"), std::string::npos) << strange.err;
    EXPECT_TRUE(strange.out.empty()) << strange.out;
}

TEST_F(CliTest, DataSetsAreAddedAndListedThroughTheStore) {
    const CliResult add = runCli({"data-set", "add", "birds", file("birds"), "Unknown", "Owl", "Wren"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_TRUE(fs::is_directory(file("birds/Owl")));

    // Reads the store in the test process, which shows that the child really saved the data set
    // and did not merely report success.
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    ASSERT_EQ(learn.dataSets.count("birds"), 1u);
    const auto& birds = learn.dataSets.at("birds");
    EXPECT_EQ(birds.directory, file("birds"));
    ASSERT_EQ(birds.classes.size(), 3u);
    EXPECT_EQ(birds.classes[0].name, "Unknown");
    EXPECT_EQ(birds.classes[2].name, "Wren");
    // Copied into vectors because comparing the arrays directly would compare their addresses. Two
    // classes added together must get different colours.
    EXPECT_NE(std::vector<uint8_t>(birds.classes[1].color, birds.classes[1].color + 3),
              std::vector<uint8_t>(birds.classes[2].color, birds.classes[2].color + 3));
    EXPECT_EQ(learn.selectDataSetName, "SAMPLE");  // adding does not select

    // The name alone decides: a different folder does not make a second "birds" acceptable.
    const CliResult again = runCli({"data-set", "add", "birds", file("other"), "Unknown"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);

    // The listing is compared to the last character. Its columns are separated by tabs, and a data
    // set that is not selected keeps an empty column, hence the two tabs in a row before its mode.
    const CliResult list = runCli({"data-set", "list"});
    ASSERT_EQ(list.exitCode, 0);
    // Both made now, both refined.
    EXPECT_EQ(list.out, "SAMPLE\t" + sampleDataDir() + "/sample\t0.600000\t"
                        "Unknown,Circle,Square,Triangle,Star,Arrow\tselected\trefined\n"
                        "birds\t" + file("birds") + "\t0.600000\tUnknown,Owl,Wren\t\trefined\n");
}

// A data set's folders are made with every missing parent; where that cannot be
// done, the command fails with a message and stores nothing.
TEST_F(CliTest, DataSetAddMakesItsFoldersOrFails) {
    // A folder cannot be made below a plain file, even by root, so this failure does not depend on
    // the user running the test as a permission would.
    std::ofstream(file("blocker")) << "a plain file";
    struct Case {
        const char* name;
        const char* dir;
        int exitCode;
    } cases[] = {{"deep", "not/yet/there", 0}, {"blocked", "blocker/sets", 1}};
    for (const Case& c : cases) {
        const CliResult r = runCli({"data-set", "add", c.name, file(c.dir), "Unknown", "Star"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        // Loaded afresh in each round, after the command has ended, so that it shows what that
        // command stored or left out.
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        if (c.exitCode == 0) {
            EXPECT_TRUE(fs::is_directory(file(std::string(c.dir) + "/Star"))) << c.dir;
            EXPECT_EQ(learn.dataSets.count(c.name), 1u);
        } else {
            // The message must name both the data set and the folder. What follows the last colon
            // is left unchecked.
            EXPECT_NE(r.err.find("cannot create the folders of data set '" + std::string(c.name) +
                                 "': [" + file(c.dir) + "]: "),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(learn.dataSets.count(c.name), 0u);
        }
    }
}

// The five-minute walk-through on the command line: export the objects of a
// movie as learning images, sort some into a new data set, learn it, detect with it.
TEST_F(CliTest, ANewClassIsTaughtFromExportedLearningImages) {
    const CliResult exported =
        runCli({"detect", "--log", file("log.txt"), "--export", file("exported"), movie(0)});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto lines = parseLog(readAll(file("log.txt")));

    // Has to come before the copying below, since it creates the folder mine/Star and copy_file
    // does not make missing folders.
    ASSERT_EQ(runCli({"data-set", "add", "mine", file("mine"), "Unknown", "Star"}).exitCode, 0);
    int copied = 0;
    for (const auto& l : lines) {
        if (l.className != "Star" || copied >= 20) continue;
        char name[64];
        // Exported images are named after the log's frame and ordinal: object 3 of frame 12 is
        // learn_0012_03.png. This is how a log line leads to its picture.
        std::snprintf(name, sizeof name, "learn_%04d_%02d.png", l.frame, l.ordinal);
        const fs::path from = fs::path(file("exported")) / name;
        ASSERT_TRUE(fs::exists(from)) << from;
        fs::copy_file(from, fs::path(file("mine/Star")) / name);
        ++copied;
    }
    // Fewer than six examples would make the learning steps below a weak test, so the run stops
    // here.
    ASSERT_GT(copied, 5);

    // The class Unknown was given no images. That earns a message on standard error but must not
    // make the command fail.
    const CliResult learn = runCli({"learn", "--data-set", "mine"});
    EXPECT_EQ(learn.exitCode, 0) << learn.err;
    EXPECT_NE(learn.out.find("Star: built"), std::string::npos) << learn.out;
    EXPECT_NE(learn.err.find("'Unknown' has no example images"), std::string::npos) << learn.err;
    EXPECT_TRUE(fs::exists(file("mine/Star/Star.mrvn")));
    // The first run left Star.mrvn beside the images, and the second must load it instead of
    // building it again.
    const CliResult again = runCli({"learn", "--data-set", "mine"});
    EXPECT_NE(again.out.find("Star: loaded"), std::string::npos) << again.out;

    const CliResult detect = runCli({"detect", "--data-set", "mine", movie(0)});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    int stars = 0;
    for (const auto& l : parseLog(detect.out)) stars += l.className == "Star";
    EXPECT_GT(stars, 0);
}

}  // namespace

// The refined mode is chosen per data set, listed, and used by detect and evaluate;
// on the shipped movie it names the shapes that the classic mode drowns in false
// labels.
TEST_F(CliTest, RecognitionModeIsStoredListedAndUsed) {
    // The command is well formed and the store lacks the name, so the code is 1 and not the 2 of a
    // usage error.
    const CliResult unknown = runCli({"data-set", "mode", "nothing-like-it", "refined"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("does not exist"), std::string::npos) << unknown.err;

    // The truth for a movie is a JSON file beside it, while the pictures above used a folder of
    // YOLO text files.
    const std::string truth = movie(0) + ".truth.json";
    // Takes the F1 value from the last "overall" line. The checks inside are EXPECTs because an
    // ASSERT returns without a value and cannot stand in a function that returns one.
    const auto overall = [&](const CliResult& r) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::size_t at = r.out.rfind("overall: precision ");
        EXPECT_NE(at, std::string::npos) << r.out;
        double p = 0, rec = 0, f1 = 0;
        std::sscanf(r.out.c_str() + at, "overall: precision %lf recall %lf F1 %lf", &p, &rec, &f1);
        return f1;
    };
    // Sets classic explicitly, because the sample data set starts out as refined. The mode lives
    // in the store, so it applies to the separate evaluate process that follows.
    ASSERT_EQ(runCli({"data-set", "mode", "SAMPLE", "classic"}).exitCode, 0);
    EXPECT_EQ(runCli({"data-set", "list"}).out.find("refined"), std::string::npos);
    const double classic = overall(runCli({"evaluate", "--truth", truth, movie(0)}));

    const CliResult set = runCli({"data-set", "mode", "SAMPLE", "refined"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "SAMPLE\trefined\n");
    const CliResult list = runCli({"data-set", "list"});
    EXPECT_NE(list.out.find("\tselected\trefined\n"), std::string::npos) << list.out;
    const double refined = overall(runCli({"evaluate", "--truth", truth, movie(0)}));
    EXPECT_GE(refined, 0.95);
    // As F1 cannot exceed 1, this also requires classic to stay below 0.8 on this movie.
    EXPECT_GT(refined, classic + 0.2);

    // Back to classic: the log is the classic one again, byte for byte but the times.
    const CliResult refinedLog = runCli({"detect", movie(0)});
    ASSERT_EQ(runCli({"data-set", "mode", "SAMPLE", "classic"}).exitCode, 0);
    const CliResult classicLog = runCli({"detect", movie(0)});
    // The two logs must differ, which shows that detect follows the stored mode too and not just
    // evaluate.
    EXPECT_NE(withoutTimes(parseLog(refinedLog.out)), withoutTimes(parseLog(classicLog.out)));
    EXPECT_EQ(runCli({"data-set", "list"}).out.find("refined"), std::string::npos);
}
