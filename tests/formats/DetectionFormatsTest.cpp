/*
 * Checks the texts written for a labelled frame: CSV log lines, JSON lines and YOLO, VOC and COCO
 * pre-labels. One sample frame feeds the first two tests, once against exact strings and once
 * through files that the project's truth readers load again. Changing the sample therefore means
 * changing the expected strings and the list of named objects too. The last test builds frames
 * from candidates and checks the range of their class numbers.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "formats/DetectionFormats.h"
#include "formats/GroundTruth.h"

namespace fs = std::filesystem;
using namespace formats;

namespace {

// A 200 x 100 frame of a movie with a named object, an unnamed one and one whose class
// name needs escaping in JSON and XML.
const std::vector<std::string> kNames = {"Unknown", "Circle", "Say \"<&>\""};

DetectedFrame sampleFrame() {
    DetectedFrame frame;
    frame.frameNo = 12;
    frame.source = "clips/demo.avi";
    frame.imageName = frameImageName(frame.source, true, frame.frameNo);
    frame.size = cv::Size(200, 100);
    frame.time = "2024/06/11 10:20:30:040";
    // The fields are object number, class, score, runner-up class, runner-up score, box and valid
    // flag. A runner-up class of -1 stands for none.
    frame.objects = {{0, 1, 0.875, 2, 0.5, cv::Rect(20, 10, 40, 30), true},
                     {1, 0, 0.25, -1, 0.0, cv::Rect(0, 0, 5, 5), false},
                     {2, 2, 0.9, 0, 0.125, cv::Rect(100, 50, 60, 40), true}};
    return frame;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed before a reader opens it. Binary mode
    // leaves the line ends alone.
    std::ofstream(path, std::ios::binary) << text;
}

// The named objects come back from the project's own reader as they were written.
void expectNamedObjects(const GroundTruth& truth) {
    ASSERT_EQ(truth.images.size(), 1u) << formatName(truth.format);
    const TruthImage& image = truth.images[0];
    EXPECT_EQ(trailingNumber(image.stem), 12) << formatName(truth.format);
    // Two of the three objects: the Unknown one is not written as a pre-label.
    ASSERT_EQ(image.objects.size(), 2u) << formatName(truth.format);
    const std::vector<std::pair<std::string, cv::Rect2d>> want = {
        {"Circle", cv::Rect2d(20, 10, 40, 30)}, {"Say \"<&>\"", cv::Rect2d(100, 50, 60, 40)}};
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(image.objects[k].className, want[k].first) << formatName(truth.format);
        // The tolerance covers YOLO's six decimals: half a unit in the last place is 0.0001 pixel
        // on a width of 200.
        const cv::Rect2d box = frameBox(image, image.objects[k], cv::Size(200, 100), 1.0);
        EXPECT_NEAR(box.x, want[k].second.x, 1e-3) << formatName(truth.format);
        EXPECT_NEAR(box.y, want[k].second.y, 1e-3) << formatName(truth.format);
        EXPECT_NEAR(box.width, want[k].second.width, 1e-3) << formatName(truth.format);
        EXPECT_NEAR(box.height, want[k].second.height, 1e-3) << formatName(truth.format);
    }
}

}  // namespace

TEST(DetectionFormats, LogAndJsonLinesHoldEveryObject) {
    const DetectedFrame frame = sampleFrame();
    EXPECT_EQ(frame.imageName, "demo_000012.png");
    // Boxes are written as left, top, right, bottom, so the rectangle at 20, 10 with size 40 x 30
    // becomes 20,10,60,40. The CSV takes the quotes of a class name as they are; JSON escapes
    // them.
    EXPECT_EQ(csvLines(frame, kNames),
              "2024/06/11 10:20:30:040,12,0,1,Circle,20,10,60,40\r\n"
              "2024/06/11 10:20:30:040,12,1,0,Unknown,0,0,5,5\r\n"
              "2024/06/11 10:20:30:040,12,2,2,Say \"<&>\",100,50,160,90\r\n");
    EXPECT_EQ(
        jsonLine(frame, kNames),
        R"({"frame":12,"source":"clips/demo.avi","width":200,"height":100,"objects":[)"
        R"({"object":0,"class":"Circle","class_no":1,"score":0.875000,"runner_up":"Say \"<&>\"",)"
        R"("runner_up_no":2,"runner_up_score":0.500000,"box":[20,10,60,40],"valid":true},)"
        R"({"object":1,"class":"Unknown","class_no":0,"score":0.250000,"runner_up":null,)"
        R"("runner_up_no":null,"runner_up_score":null,"box":[0,0,5,5],"valid":false},)"
        R"({"object":2,"class":"Say \"<&>\"","class_no":2,"score":0.900000,"runner_up":"Unknown",)"
        R"("runner_up_no":0,"runner_up_score":0.125000,"box":[100,50,160,90],"valid":true}]})");
    // YOLO lines hold the class, the centre and size as fractions, then the score. For the circle:
    // (20 + 20) / 200 = 0.2, (10 + 15) / 100 = 0.25, 40 / 200 = 0.2 and 30 / 100 = 0.3.
    EXPECT_EQ(yoloText(frame),
              "1 0.200000 0.250000 0.200000 0.300000 0.875000\n"
              "2 0.650000 0.700000 0.300000 0.400000 0.900000\n");
}

TEST(DetectionFormats, PreLabelsReadBackThroughTheTruthReaders) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const DetectedFrame frame = sampleFrame();

    write(root / "yolo" / "classes.txt", yoloClassesText(kNames));
    write(root / "yolo" / "demo_000012.txt", yoloText(frame));
    write(root / "voc" / "demo_000012.xml", vocXml(frame, kNames));
    CocoDocument coco;
    coco.add(frame, true);
    write(root / "coco.json", coco.text(kNames));

    for (const char* name : {"yolo", "voc", "coco.json"}) {
        SCOPED_TRACE(name);
        const GroundTruth truth = readGroundTruth((root / name).string());
        expectNamedObjects(truth);
        // Movie frames are found by their number, as the log numbers them.
        const TruthLookup lookup = lookUpTruth(truth, {""});
        EXPECT_EQ(lookup.frameEntry.count(12), 1u);
    }
}

TEST(DetectionFormats, ClassNumbersOutsideTheDataSetAreRefused) {
    std::map<int, TContour> candidates;
    candidates[3].classNo = 1;
    candidates[3].rect = cv::Rect(1, 2, 3, 4);
    const std::vector<std::string> names = {"Unknown", "Circle"};
    EXPECT_EQ(detectedFrame(5, {10, 10}, candidates, names, "S").objects.size(), 1u);
    // With two names the valid numbers are 0 and 1, so 2 is the first one past the end.
    candidates[3].runnerUpClass = 2;
    EXPECT_THROW(detectedFrame(5, {10, 10}, candidates, names, "S"), std::runtime_error);
    // Back to no runner-up, so that the next refusal can come only from class -2.
    candidates[3].runnerUpClass = -1;
    candidates[4].classNo = -2;
    EXPECT_THROW(detectedFrame(5, {10, 10}, candidates, names, "S"), std::runtime_error);
}
