#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Ground truth in the formats that labelling tools write: a YOLO folder of text
// files, one COCO instances JSON file, a Pascal VOC folder of XML files. The
// readers turn each into the same records (class names, boxes in one convention),
// so that a writer of any of the formats can start from them too. Pure functions
// of the files; any thread. A file that cannot be read or is not in its format
// throws std::runtime_error naming the file (and the line where there is one).
namespace formats {

enum class TruthFormat { Yolo, Coco, Voc };

const char* formatName(TruthFormat format);

// How the boxes of one image are measured.
enum class BoxUnit {
    Pixels,      // pixels of the image the truth describes
    Normalised,  // fractions of that image's width and height (YOLO)
};

// One object: its class name and its box (left, top, width, height; the right and
// bottom edges exclusive, so a VOC box 1..10 becomes left 0, width 10).
struct TruthObject {
    std::string className;
    cv::Rect2d box;
};

// The truth of one image or movie frame. An image without objects is still an
// entry: it says that nothing is there.
struct TruthImage {
    std::string file;       // the truth file it was read from, for messages
    std::string imageName;  // the image file name (no folder) the truth gives; empty in YOLO
                            // (but for "classes.png.txt", see yoloLabelName)
    std::string imagePath;  // the image's path as the truth gives it (COCO file_name)
    std::string stem;       // the label file's stem (YOLO, VOC) or the image name's (COCO)
    int frame = 0;          // a frame number the truth states outright (COCO "frame"); 0 when none
    cv::Size size;          // the image size the truth states; empty when it states none
    BoxUnit unit = BoxUnit::Pixels;
    std::vector<TruthObject> objects;
};

struct GroundTruth {
    TruthFormat format = TruthFormat::Yolo;
    std::string path;
    std::vector<TruthImage> images;  // in file (YOLO, VOC: file name) order
    std::vector<std::string> notes;  // what readGroundTruth left out or changed, one line each
};

// Boxes that cannot be: one without area (a width or height of zero or less) is left
// out; one reaching off its picture (where the truth states the picture's size, and
// above or left of it always) is clipped to it, and left out when nothing is left.
// Each gets a line in truth.notes naming its file, image and class. With Keep, a box
// reaching off its picture stays as the truth gives it, without a note: the caller
// says what becomes of it (the import files no example of it).
enum class OffPicture { Clip, Keep };
void checkTruthBoxes(GroundTruth& truth, OffPicture offPicture = OffPicture::Clip);

// A YOLO folder: one .txt per image with lines "class cx cy w h" (fractions of the
// image, class an index into the names). The names come from classes.txt, obj.names
// or data.yaml in the same folder, the first of them that exists.
GroundTruth readYoloTruth(const std::string& dir);
std::vector<std::string> readYoloClassNames(const std::string& dir);
// The "names" of a data.yaml: a flow list "[a, b]", a flow map "{0: a, 1: b}", or a
// block of "- a" or "0: a" lines below "names:".
std::vector<std::string> parseYamlNames(const std::string& text, const std::string& file);

// A COCO instances file: images (id, file_name, width, height, optional frame),
// annotations (image_id, category_id, bbox [x, y, w, h] in pixels), categories.
GroundTruth readCocoTruth(const std::string& file);

// A Pascal VOC folder: one .xml per image with filename, size and objects whose
// bndbox corners are 1-based and inclusive.
GroundTruth readVocTruth(const std::string& dir);

// Reads whatever path holds: a file is COCO, a folder of .xml files VOC, a folder
// of .txt files YOLO; then checkTruthBoxes.
GroundTruth readGroundTruth(const std::string& path, OffPicture offPicture = OffPicture::Clip);

// The number that ends a stem ("frame_0012" -> 12); 0 when it ends in no digit.
int trailingNumber(const std::string& stem);

// The box of an object in the pixels of a frame: fractions are taken of the frame's
// size, pixels are multiplied by the scale the frame was shrunk with.
cv::Rect2d frameBox(const TruthImage& image, const TruthObject& object, cv::Size frameSize,
                    double scale);

// Which entry of the truth describes which frame. An image input takes the entry
// naming its file name, else the one whose stem is the image's stem; where the
// truth names several images of that name, the one whose path ends the input's
// path (else an error), and two different inputs never take one entry (an error).
// Movie frames take, by frame number (as the log numbers frames), the entries that
// no image took: their frame field, else the digits that end their stem. Without a
// movie among the inputs, frame numbers play no part.
struct TruthLookup {
    std::vector<int> imageEntry;    // per input: entry index, -1 for none (and for movies)
    std::map<int, int> frameEntry;  // frame number -> entry index
};
// imagePaths: one per input, empty for a movie. Two entries for the same frame
// number throw when a movie is among the inputs.
TruthLookup lookUpTruth(const GroundTruth& truth, const std::vector<std::string>& imagePaths);
// The entry that describes a frame read from input `input` (a movie or an image):
// an image's own entry, a movie frame's by its number; -1 when there is none.
int truthEntryOf(const TruthLookup& lookup, bool movie, std::size_t input, int frameNo);

// The class number of every object, entry by entry, from the data set's class
// names (exact match). Names the data set lacks throw one error listing them all.
std::vector<std::vector<int>> truthClassNumbers(const GroundTruth& truth,
                                                const std::vector<std::string>& classNames,
                                                const std::string& dataSetName);

}  // namespace formats
