// The icon scenes as morvane-iconset-gen writes them: the COCO and YOLO truth of
// every set describe the same boxes, every box lies inside its scene, and the ICONS
// data set holds examples of every class.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Only SetUpTestSuite uses this path: without its 48x48 folder nothing is generated and the tests
// skip. It is not passed to the generator.
const char kTheme[] = "/usr/share/icons/Adwaita";
// The generator's default wallpapers; without them it leaves out the wallpaper scenes.
const char kWallpapers[] = "/usr/share/backgrounds/gnome";

// A truth box: class number and whole-pixel box.
using Box = std::tuple<int, int, int, int, int>;

// Runs the generator into outDir with a store of its own; returns its exit code.
int runGenerator(const QString& outDir, const QString& configDir) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child process only, so the test's own environment stays as it was. Runs given
    // the same configDir share one store.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MORVANE_ICONSET_GEN_PATH), {outDir});
    // Ten seconds to start, five minutes to finish. A generator that fails either is killed and
    // waited for, so that it no longer writes into outDir. The result -1 also covers a crash,
    // because QProcess::exitCode() means something only after a normal exit.
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Binary mode keeps every byte, which the file comparison of the repeat test needs. A file that
// cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last line counts with or without its line end: "a\nb" and "a\nb\n" both give {a, b}. An
// unreadable file gives no lines.
std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    std::istringstream in(readText(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The generator is slow, so its output is static and shared by the tests of a suite, which only
// read it. GoogleTest treats the instantiated TEST_P tests and the TEST_F test as two suites, so a
// full run generates once for each. The TEST_F test must not call GetParam().
class IconSetTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        // Leaving `out` null is the sign by which SetUp knows that it has to skip.
        if (!fs::is_directory(fs::path(kTheme) / "48x48")) return;
        out = std::make_unique<QTemporaryDir>();
        config = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(out->isValid() && config->isValid());
        exitCode = runGenerator(out->path(), config->path());
    }
    static void TearDownTestSuite() {
        // Deletes the generated files and makes the pointer null again, so the next suite on this
        // fixture starts afresh.
        out.reset();
        config.reset();
    }
    void SetUp() override {
        // Must come before the exit code check: exitCode is still -1 when the generator was not
        // run, and that would fail instead of skip.
        if (!out) GTEST_SKIP() << "the Adwaita icon theme is not installed";
        ASSERT_EQ(exitCode, 0);
    }
    // Dereferences `out`, so it may be called only once SetUp has let the test through.
    static fs::path icons() { return fs::path(out->path().toStdString()) / "icons"; }

    static std::unique_ptr<QTemporaryDir> out;
    static std::unique_ptr<QTemporaryDir> config;
    static int exitCode;
};

std::unique_ptr<QTemporaryDir> IconSetTest::out;
std::unique_ptr<QTemporaryDir> IconSetTest::config;
int IconSetTest::exitCode = -1;

TEST_P(IconSetTest, CocoAndYoloGiveTheSameBoxesInsideTheirScenes) {
    const fs::path folder = icons() / GetParam();
    const std::string kind = GetParam();
    // Only these two sets depend on the wallpapers; a missing truth.json in another set is a
    // failure.
    if ((kind == "wallpaper" || kind == "val-wallpaper") && !fs::is_directory(kWallpapers))
        GTEST_SKIP() << "no wallpapers: the package gnome-backgrounds is not installed";
    QFile file(QString::fromStdString((folder / "truth.json").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject coco = QJsonDocument::fromJson(file.readAll()).object();
    const std::vector<std::string> classes = lines(folder / "yolo" / "classes.txt");
    ASSERT_GT(classes.size(), 1u);
    EXPECT_EQ(classes[0], "Unknown");

    // Categories are the data set's classes 1 and up, with the YOLO class numbers.
    const QJsonArray categories = coco["categories"].toArray();
    // "Unknown" has no category: a classes.txt of 5 lines goes with 4 categories, numbered 1 to 4.
    ASSERT_EQ(static_cast<std::size_t>(categories.size()), classes.size() - 1);
    for (const QJsonValue& c : categories) {
        const int id = c["id"].toInt();
        ASSERT_TRUE(id >= 1 && id < static_cast<int>(classes.size())) << id;
        EXPECT_EQ(c["name"].toString().toStdString(), classes[static_cast<std::size_t>(id)]);
    }

    struct Image {
        std::string file;
        int width = 0, height = 0;
        std::vector<Box> boxes;
    };
    std::map<int, Image> images;
    for (const QJsonValue& v : coco["images"].toArray())
        images[v["id"].toInt()] = {
            v["file_name"].toString().toStdString(), v["width"].toInt(), v["height"].toInt(), {}};
    ASSERT_GE(images.size(), 20u);
    int annotations = 0;
    for (const QJsonValue& a : coco["annotations"].toArray()) {
        // Checked first because images[] would otherwise quietly add an empty image for an unknown
        // id.
        ASSERT_EQ(images.count(a["image_id"].toInt()), 1u);
        const QJsonArray b = a["bbox"].toArray();
        ASSERT_EQ(b.size(), 4);
        // COCO order: left, top, width, height. QJsonValue::toInt() gives 0 for a number that is
        // not whole, so a fractional width or height fails the w > 0 check below.
        images[a["image_id"].toInt()].boxes.emplace_back(a["category_id"].toInt(), b[0].toInt(),
                                                         b[1].toInt(), b[2].toInt(), b[3].toInt());
        ++annotations;
    }
    // An average over the set, not a minimum for each scene: 20 images need 160 annotations.
    EXPECT_GE(annotations, 8 * static_cast<int>(images.size()));

    for (auto& [id, image] : images) {
        SCOPED_TRACE(image.file);
        const cv::Mat scene = cv::imread((folder / image.file).string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(scene.empty());
        EXPECT_EQ(scene.cols, image.width);
        EXPECT_EQ(scene.rows, image.height);
        for (const auto& [cls, x, y, w, h] : image.boxes) {
            EXPECT_TRUE(cls >= 1 && cls < static_cast<int>(classes.size())) << cls;
            // x + w is the first column past the box, so it may equal the width: x = 592 with w =
            // 48 just fits a scene 640 wide.
            EXPECT_TRUE(w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= image.width &&
                        y + h <= image.height)
                << x << "," << y << " " << w << "x" << h;
        }

        std::vector<Box> yolo;
        for (const std::string& line :
             lines(folder / "yolo" / fs::path(image.file).replace_extension(".txt"))) {
            std::istringstream in(line);
            int cls = -1;
            double cx = 0, cy = 0, w = 0, h = 0;
            ASSERT_TRUE(in >> cls >> cx >> cy >> w >> h) << line;
            // YOLO stores the centre and size as fractions of the picture. In a scene 640 wide, cx
            // = 0.19375 and w = 0.075 give pw = 48 and a left edge of 124 - 24 = 100. Rounding
            // takes up what the decimal text lost.
            const double pw = w * image.width, ph = h * image.height;
            yolo.emplace_back(cls, static_cast<int>(std::lround(cx * image.width - pw / 2)),
                              static_cast<int>(std::lround(cy * image.height - ph / 2)),
                              static_cast<int>(std::lround(pw)), static_cast<int>(std::lround(ph)));
        }
        // The two formats need not list the boxes in the same order, so both lists are sorted
        // before they are compared.
        std::sort(image.boxes.begin(), image.boxes.end());
        std::sort(yolo.begin(), yolo.end());
        EXPECT_EQ(yolo, image.boxes);

        // Icons never overlap: every labelled object is whole and alone.
        for (std::size_t i = 0; i < image.boxes.size(); ++i)
            for (std::size_t j = i + 1; j < image.boxes.size(); ++j) {
                const auto& [c1, x1, y1, w1, h1] = image.boxes[i];
                const auto& [c2, x2, y2, w2, h2] = image.boxes[j];
                // Two boxes are apart when one ends before the other begins, across or down.
                // Touching is allowed: x1 = 10 with w1 = 48 ends at 58, and x2 = 58 passes.
                EXPECT_TRUE(x1 + w1 <= x2 || x2 + w2 <= x1 || y1 + h1 <= y2 || y2 + h2 <= y1)
                    << x1 << "," << y1 << " and " << x2 << "," << y2;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, IconSetTest,
                         ::testing::Values("flat-light", "flat-dark", "gradient", "validation",
                                           "train", "wallpaper", "busy", "windows",
                                           "val-wallpaper", "val-busy", "val-windows"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest takes no hyphen in a parameter name, so "val-busy" runs
                             // as "valbusy". Set names must still differ without their hyphens.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Every class of the data set has cut-outs (white on black) and its learned data,
// and a second run writes the same files.
TEST_F(IconSetTest, DataSetHoldsEveryClassAndRunsRepeat) {
    // The list includes "Unknown", so that class needs a folder with examples and learned data
    // too.
    const std::vector<std::string> classes = lines(icons() / "train" / "yolo" / "classes.txt");
    for (const std::string& cls : classes) {
        SCOPED_TRACE(cls);
        const fs::path folder = icons() / "ICONS" / cls;
        int examples = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".png") continue;
            // Read as stored: a conversion to grey would hide a cut-out saved in colour or with an
            // alpha channel.
            const cv::Mat image = cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED);
            ASSERT_EQ(image.type(), CV_8UC1);
            EXPECT_EQ(cv::countNonZero(image == 0) + cv::countNonZero(image == 255),
                      image.rows * image.cols);
            ++examples;
        }
        EXPECT_GE(examples, 5);
        EXPECT_TRUE(fs::is_regular_file(folder / (cls + ".mrvn")));
    }

    QTemporaryDir again;
    // A new output folder but the same store, so whatever the first run left in its settings must
    // not change the result.
    ASSERT_EQ(runGenerator(again.path(), config->path()), 0);
    const fs::path other = fs::path(again.path().toStdString()) / "icons";
    for (const auto& entry : fs::recursive_directory_iterator(icons())) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), icons());
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the bytes of two
        // files.
        EXPECT_TRUE(readText(entry.path()) == readText(other / rel)) << rel;
    }
}

}  // namespace
