// data-set import: labelled icon scenes in each truth format become a data set that
// names held-out scenes of the same kind; refused imports write nothing; objects
// off the picture are reported and not filed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "iconset/IconSet.h"
#include "iconset/Truth.h"

namespace fs = std::filesystem;

namespace {

// Each test builds its IconTheme from this folder, so the icons under it must be installed on the
// machine that runs the tests.
const char kTheme[] = "/usr/share/icons/Adwaita";

// The helpers are steps of one path: writeScenes puts pictures and their truth into a folder from
// file(), the test runs the command on that folder, and tree, pngFiles or precisionRecall turn
// what the command left or printed into values that can be compared.
class CliImportTest : public TempStoreTest {
protected:
    // Keeping every path under workDir() matters to the refusal test: it snapshots that folder, so
    // a stray file written beside any of these paths shows up.
    std::string file(const std::string& name) const { return (fs::path(workDir()) / name).string(); }

    // Writes scenes made by makeOne into folder with their truth: truth.json (COCO)
    // and yolo/ as the icon scenes' generator writes them, and voc/ (one .xml each).
    static void writeScenes(const std::string& folder, const std::vector<iconset::Scene>& scenes) {
        // This makes the picture folder along with voc/ below it; cv::imwrite creates no folders,
        // so it has to come before the first picture is written.
        fs::create_directories(folder + "/voc");
        std::vector<iconset::TruthImage> truth;
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            char name[32];
            // Index 0 becomes scene_000 and index 12 becomes scene_012. Other tests spell out
            // names such as pics/scene_000.png, so the pattern and the start at zero must stay.
            std::snprintf(name, sizeof name, "scene_%03zu", i);
            const iconset::Scene& scene = scenes[i];
            // A failed ASSERT returns from the function it stands in, which therefore has to
            // return void.
            ASSERT_TRUE(cv::imwrite(folder + "/" + name + ".png", scene.image));
            // Image numbers start at 1, one above the index. The boxes are taken from the scene as
            // they are now, so a test that moves a box before calling this gets the moved box in
            // every format.
            truth.push_back({static_cast<int>(i) + 1, std::string(name) + ".png", scene.image.cols,
                             scene.image.rows, scene.kind, scene.icons, scene.wallpaper});
            std::ofstream voc(folder + "/voc/" + name + ".xml");
            voc << "<annotation><filename>" << name << ".png</filename><size><width>"
                << scene.image.cols << "</width><height>" << scene.image.rows
                << "</height><depth>3</depth></size>\n";
            // VOC corners count pixels from 1 and include the last one. A box with x 10 and width
            // 20 covers pixels 10 to 29 counted from 0, so xmin is 11 and xmax is br().x, which is
            // 30 with no further correction. Class numbers also start at 1, hence the minus 1 for
            // the table index.
            for (const iconset::PlacedIcon& icon : scene.icons)
                voc << "<object><name>"
                    << iconset::iconClasses()[static_cast<std::size_t>(icon.classNo - 1)].name
                    << "</name><bndbox><xmin>" << icon.box.x + 1 << "</xmin><ymin>"
                    << icon.box.y + 1 << "</ymin><xmax>" << icon.box.br().x << "</xmax><ymax>"
                    << icon.box.br().y << "</ymax></bndbox></object>\n";
            voc << "</annotation>\n";
        }
        iconset::writeTruth(folder, truth);
    }

    // Every path below the folders with its size, for before/after comparisons.
    static std::map<std::string, std::uintmax_t> tree(const std::vector<std::string>& folders) {
        // Folders are entered with size 0, so even a new empty folder makes two snapshots differ.
        // The map orders by path, which makes the comparison independent of the order in which the
        // file system lists entries.
        std::map<std::string, std::uintmax_t> out;
        for (const std::string& folder : folders) {
            // A folder that does not exist adds nothing; the iterator would throw on it.
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                out[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
        }
        return out;
    }

    // The numbers come from the last "overall:" line of the output: "overall: precision 0.95
    // recall 0.88 F1 0.91" gives {0.95, 0.88}. The checks here are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    static std::pair<double, double> precisionRecall(const CliResult& r) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::size_t at = r.out.rfind("overall: precision ");
        EXPECT_NE(at, std::string::npos) << r.out;
        // With no summary line these zeros are returned, so a caller's lower limits fail too
        // instead of reading leftover numbers.
        double p = 0, rec = 0, f1 = 0;
        if (at != std::string::npos)
            std::sscanf(r.out.c_str() + at, "overall: precision %lf recall %lf F1 %lf", &p, &rec,
                        &f1);
        return {p, rec};
    }

    // Only the folder itself is counted, not its subfolders: the pictures in a class folder's
    // look/ must not be added to the masks, or every count would be too high. The folder has to
    // exist, since the iterator throws otherwise.
    static int pngFiles(const std::string& folder) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.is_regular_file() && entry.path().extension() == ".png";
        return n;
    }
};

// Each truth format: the training scenes go into a new data set, which then names
// test scenes of the same kinds (another pseudo-random sequence) in the refined
// mode, and is measured against the same data set in the classic mode.
TEST_F(CliImportTest, EachTruthFormatTeachesANewDataSet) {
    const iconset::IconTheme theme(kTheme);
    std::vector<iconset::Scene> train, heldOut;
    for (int i = 0; i < iconset::kTrainScenes; ++i)
        train.push_back(iconset::makeScene(theme, iconset::Purpose::Train, i));
    // Eight scenes for each background, so that the held-out measurement does not rest on one kind
    // of background.
    for (const iconset::Background kind : iconset::kBackgrounds)
        for (int i = 0; i < 8; ++i)
            heldOut.push_back(iconset::makeScene(theme, iconset::Purpose::Test, i, kind));
    writeScenes(file("train"), train);
    writeScenes(file("held"), heldOut);
    // All three cases import the same training scenes, so this one total is the expected number of
    // objects for each format.
    std::size_t objects = 0;
    for (const iconset::Scene& scene : train) objects += scene.icons.size();

    // Each format gets its own data set name and folder, so every import starts without examples
    // from the case before.
    const struct {
        const char* format;  // as the import names it
        const char* name;    // of the data set
        std::string truth;
    } cases[] = {
        {"COCO", "icons-coco", file("train/truth.json")},
        {"YOLO", "icons-yolo", file("train/yolo")},
        {"Pascal VOC", "icons-voc", file("train/voc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string name = c.name;
        const std::string dir = file(name);
        const CliResult r = runCli(
            {"data-set", "import", name, "--truth", c.truth, "--dir", dir, file("train")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::printf("%s import:\n%s", c.format, r.out.c_str());
        // The recognised format is announced on stderr, while the results checked below are on
        // stdout.
        EXPECT_NE(r.err.find(std::string("truth: ") + c.format), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("data set " + name + " made in " + dir), std::string::npos) << r.out;

        // The store holds the data set with Unknown first and every class of the
        // truth; each class line counts what went into its folder.
        const CliResult list = runCli({"data-set", "list"});
        // The fields of a list line are separated by tabs and the classes by commas; "\tUnknown,"
        // therefore matches only where Unknown opens its field and another class follows.
        EXPECT_NE(list.out.find(name + "\t" + dir + "\t"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("\tUnknown,"), std::string::npos) << list.out;
        std::smatch total;
        // The leading and trailing line breaks make the pattern cover the whole line. The fixed 0
        // is part of the check: no training object may be reported as off its picture.
        ASSERT_TRUE(std::regex_search(
            r.out, total,
            std::regex("\ntotal: (\\d+) filed, (\\d+) without a candidate, 0 off the picture\n")))
            << r.out;
        const int filed = std::stoi(total[1]);
        // Every object of the truth must be accounted for, either filed or without a candidate.
        // With 200 objects, 170 filed requires 30 without, and the next check asks for at least
        // 160 filed.
        EXPECT_EQ(filed + std::stoi(total[2]), static_cast<int>(objects));
        EXPECT_GE(filed, static_cast<int>(objects * 8 / 10)) << "most objects have a candidate";
        int inFolders = 0;
        for (const iconset::IconClass& cls : iconset::iconClasses()) {
            std::smatch line;
            // The class name must start a line, so that a name ending in another class's name is
            // not mistaken for it. That anchor is group 1, which is why the count is read from
            // group 2.
            ASSERT_TRUE(std::regex_search(
                r.out, line, std::regex(std::string("(^|\n)") + cls.name + ": (\\d+) filed, ")))
                << cls.name;
            const std::string folder = dir + "/" + cls.name;
            EXPECT_EQ(pngFiles(folder), std::stoi(line[2])) << cls.name;
            // Every example keeps its look, under the mask's own name.
            for (const auto& entry : fs::directory_iterator(folder)) {
                // The class folder also holds the look/ subfolder and the .mrvn file, which have
                // no look of their own.
                if (entry.path().extension() != ".png") continue;
                EXPECT_TRUE(
                    fs::is_regular_file(fs::path(folder) / "look" / entry.path().filename()))
                    << entry.path();
            }
            // The learned-data file is there without a separate learn command, so the import has
            // to leave the data set ready for the evaluation below.
            EXPECT_TRUE(fs::is_regular_file(folder + "/" + cls.name + ".mrvn")) << cls.name;
            inFolders += pngFiles(folder);
        }
        // The folders of the known classes together hold everything the total line claims, so no
        // object was filed under some other class.
        EXPECT_EQ(inFolders, filed);

        // The mode is kept with the data set between runs, so it is set before each evaluation.
        // Both evaluations use the same examples and the same held-out scenes, and only the mode
        // differs.
        ASSERT_EQ(runCli({"data-set", "mode", name, "refined"}).exitCode, 0);
        const auto refined = precisionRecall(runCli(
            {"evaluate", "--data-set", name, "--truth", file("held/truth.json"), file("held")}));
        ASSERT_EQ(runCli({"data-set", "mode", name, "classic"}).exitCode, 0);
        const auto classic = precisionRecall(runCli(
            {"evaluate", "--data-set", name, "--truth", file("held/truth.json"), file("held")}));
        std::printf("%s held-out: refined precision %.3f recall %.3f; classic precision %.3f "
                    "recall %.3f\n",
                    c.format, refined.first, refined.second, classic.first, classic.second);
        // Only the refined mode has limits to meet; the classic figures are printed for
        // comparison.
        EXPECT_GE(refined.first, 0.9);
        EXPECT_GE(refined.second, 0.8);
    }
}

// A refused import says why and writes nothing: no data set in the store, no folder,
// no file.
TEST_F(CliImportTest, RefusedImportsWriteNothing) {
    const iconset::IconTheme theme(kTheme);
    // This scene is kept in a variable because its size and icons are needed again for the truth
    // with the comma names.
    const iconset::Scene first = iconset::makeScene(theme, iconset::Purpose::Train, 0);
    writeScenes(file("pics"), {first, iconset::makeScene(theme, iconset::Purpose::Train, 1)});
    // The same picture's truth with class names that hold a comma.
    std::vector<std::string> commaNames;
    for (const iconset::IconClass& cls : iconset::iconClasses())
        commaNames.push_back(std::string(cls.name) + ", small");
    fs::create_directories(file("commas"));
    // The entry names a picture that exists in pics/ and gives its true size and boxes, so the
    // class names are the only thing left to refuse.
    iconset::writeTruth(file("commas"),
                        {{1, "scene_000.png", first.image.cols, first.image.rows, first.kind,
                          first.icons, first.wallpaper}},
                        &commaNames);
    // An existing data set whose class folder holds learned data.
    ASSERT_EQ(runCli({"data-set", "add", "kept", file("kept"), "Unknown", "Bell"}).exitCode, 0);
    // One example is enough for learn to produce Bell.mrvn, which the hard link below needs:
    // linking to a file that does not exist throws.
    fs::copy_file(file("pics/scene_000.png"), file("kept/Bell/example_0001.png"));
    ASSERT_EQ(runCli({"learn", "--data-set", "kept"}).exitCode, 0);
    fs::create_directories(file("linked"));
    // A hard link is the same file under another path, so the refusal cannot come from comparing
    // paths or the .mrvn ending. The link takes a picture name that the truth lists, so it is not
    // simply an input without truth.
    fs::create_hard_link(file("kept/Bell/Bell.mrvn"), file("linked/scene_000.png"));
    fs::create_directory_symlink(file("kept/Bell"), file("bell-link"));
    fs::create_directories(file("strange"));
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // any command reads it.
    std::ofstream(file("strange/notes.csv")) << "a,b\n";
    std::ofstream(file("odd.json")) << "not json at all\n";
    fs::create_directories(file("other"));
    // A proper picture, but under a name that truth.json does not contain.
    fs::copy_file(file("pics/scene_000.png"), file("other/unlisted.png"));

    // The exit code separates two kinds of refusal: 2 where the arguments or the places they point
    // to do not fit together, 1 where the truth cannot be used or does not match the inputs. The
    // message is a fragment that must appear on stderr.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a folder of no truth format",
         {"fresh", "--truth", file("strange"), "--dir", file("fresh"), file("pics")}, 1,
         "holds no YOLO .txt or Pascal VOC .xml files"},
        {"a file of no truth format",
         {"fresh", "--truth", file("odd.json"), "--dir", file("fresh"), file("pics")}, 1,
         "odd.json"},
        {"the truth folder as the data set folder",
         {"fresh", "--truth", file("pics/yolo"), "--dir", file("pics/yolo"), file("pics")}, 2,
         "overlap"},
        {"the data set folder inside the truth folder",
         {"fresh", "--truth", file("pics/voc"), "--dir", file("pics/voc/set"), file("pics")}, 2,
         "overlap"},
        {"the truth inside the data set folder",
         {"fresh", "--truth", file("pics/truth.json"), "--dir", file("."), file("pics")}, 2,
         "overlap"},
        {"an input that is a class folder",
         {"kept", "--truth", file("pics/truth.json"), file("kept/Bell")}, 2,
         "lies in the folder of class 'Bell'"},
        {"an input that links to a class folder",
         {"kept", "--truth", file("pics/truth.json"), file("bell-link")}, 2,
         "lies in the folder of class 'Bell'"},
        {"an input that is a learned-data file",
         {"kept", "--truth", file("pics/truth.json"), file("pics/scene_001.png"),
          file("linked/scene_000.png")},
         2, "is the learned-data file"},
        {"another folder for a data set that exists",
         {"kept", "--truth", file("pics/truth.json"), "--dir", file("elsewhere"), file("pics")}, 2,
         "keeps its folder"},
        {"inputs the truth does not cover",
         {"fresh", "--truth", file("pics/truth.json"), "--dir", file("fresh"), file("other")}, 1,
         "covers none of the inputs"},
        {"no truth", {"fresh", "--dir", file("fresh"), file("pics")}, 2, "needs --truth"},
        {"a class name with a comma",
         {"fresh", "--truth", file("commas/truth.json"), "--dir", file("fresh"), file("pics")}, 1,
         "cannot name a class: the detection log separates its fields with commas"},
    };
    const std::vector<std::string> watched = {workDir(), configDir.path().toStdString()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot is taken anew for each case, so a case that writes something fails by
        // itself and does not make the later ones fail with it.
        const auto before = tree(watched);
        std::vector<std::string> args = {"data-set", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(tree(watched), before);
    }
}

// An object whose box reaches outside its picture, and one wholly outside it, are
// reported and not filed; the others of the picture are filed as usual, into an existing data set that gains the
// classes it lacked.
TEST_F(CliImportTest, AnObjectOffThePictureIsReportedNotFiled) {
    const iconset::IconTheme theme(kTheme);
    iconset::Scene scene = iconset::makeScene(theme, iconset::Purpose::Train, 2);
    // Two objects are moved off the picture below; a third is needed so that something is left to
    // file.
    ASSERT_GE(scene.icons.size(), 3u);
    const int offClass = scene.icons[0].classNo;
    const std::string offName = iconset::iconClasses()[static_cast<std::size_t>(offClass - 1)].name;
    // A copy, taken before the box is moved: the width is used to place it, and y stays as it was
    // for the expected message.
    const cv::Rect onPicture = scene.icons[0].box;
    // In a picture 640 wide, a box 48 wide moves to x 616 and ends at 664, so 24 of its columns
    // lie outside.
    scene.icons[0].box.x = scene.image.cols - onPicture.width / 2;  // half of it outside
    scene.icons[1].box.y = scene.image.rows + 10;                    // below the picture
    const std::string belowName =
        iconset::iconClasses()[static_cast<std::size_t>(scene.icons[1].classNo - 1)].name;
    // The scenes are written only after the boxes were moved, so the truth holds the new positions
    // while the picture still shows the icons at the old ones.
    writeScenes(file("pics"), {scene});
    // The data set starts with only Unknown and the first object's class, so the import must add
    // the other classes itself.
    ASSERT_EQ(runCli({"data-set", "add", "kept", file("kept"), "Unknown", offName}).exitCode, 0);

    const CliResult r =
        runCli({"data-set", "import", "kept", "--truth", file("pics/truth.json"), file("pics")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::printf("%s", r.out.c_str());
    EXPECT_NE(r.out.find("off the picture: " + offName + " at " +
                         std::to_string(scene.icons[0].box.x) + "," +
                         std::to_string(onPicture.y) + " "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("off the picture: " + belowName + " at " +
                         std::to_string(scene.icons[1].box.x) + "," +
                         std::to_string(scene.icons[1].box.y) + " "),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\ntotal: \\d+ filed, \\d+ without a candidate, 2 off the picture\n")))
        << r.out;
    EXPECT_EQ(r.out.find("data set kept made"), std::string::npos) << r.out;
    // A set, because a class with several objects is added once. Counting starts at 1: the object
    // below the picture is not filed, yet its class is still expected among the added ones. The
    // first object's class is left out, as the data set already had it.
    std::set<int> others;
    for (std::size_t k = 1; k < scene.icons.size(); ++k)
        if (scene.icons[k].classNo != offClass) others.insert(scene.icons[k].classNo);
    for (const int c : others)
        EXPECT_NE(r.out.find(std::string("class ") +
                             iconset::iconClasses()[static_cast<std::size_t>(c - 1)].name +
                             " added\n"),
                  std::string::npos)
            << r.out;
    // The objects off the picture are in no class folder; the truth's others are.
    int filedOfOffClass = 0;
    // Objects 0 and 1 are the two off the picture, so the count starts at 2. The result is an
    // upper limit and not an exact number, since an object without a candidate is not filed
    // either.
    for (std::size_t k = 2; k < scene.icons.size(); ++k)
        filedOfOffClass += scene.icons[k].classNo == offClass;
    EXPECT_LE(pngFiles(file("kept/" + offName)), filedOfOffClass);
    const CliResult list = runCli({"data-set", "list"});
    EXPECT_NE(list.out.find("kept\t" + file("kept") + "\t"), std::string::npos) << list.out;
    // The classes the data set had keep their places at the front; the comma after offName shows
    // that at least one added class follows.
    EXPECT_NE(list.out.find("\tUnknown," + offName + ","), std::string::npos) << list.out;
}

}  // namespace
