#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The shapes of the SAMPLE learning data set and the scenes of the sample movies.
// Everything here is a pure function of its arguments (a fixed pseudo-random
// sequence, no clock, no global state), so the generated files are the same on
// every build and a test can redraw any movie frame with its true object boxes.
namespace sample {

// Class numbers of the SAMPLE data set; 0 is the catch-all class.
enum class Shape : int { Unknown = 0, Circle, Square, Triangle, Star, Arrow };
constexpr int kClassCount = 6;

struct ClassInfo {
    const char* name;
    std::array<uint8_t, 3> boxRgb;
    std::array<uint8_t, 3> textRgb;
};

// Name and colours of class n (0 .. kClassCount-1), in class-number order.
const ClassInfo& classInfo(int classNo);

// Name of the data set and of its two folders below the data folder.
inline constexpr const char* kDataSetName = "SAMPLE";
inline constexpr const char* kSampleDir = "sample";
inline constexpr const char* kMoviesDir = "sample_movies";
// Examples written per class: 0 .. kExamplesPerClass-1 of exampleImage.
constexpr int kExamplesPerClass = 36;

// A small deterministic generator (64-bit linear congruential), so the sample
// files do not depend on the standard library's distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint32_t next();
    // Uniform in [lo, hi].
    int range(int lo, int hi);
    double real(double lo, double hi);

private:
    uint64_t state;
};

// Fills the shape, scaled to fit box, rotated by angleDeg about the box centre.
// Unknown draws nothing (its examples come from exampleImage).
void drawShape(cv::Mat& image, Shape shape, const cv::Rect& box, double angleDeg,
               const cv::Scalar& colour);

// Example k of a class as the learning-image export writes it: 8-bit, one
// channel, the object 255 on 0, cropped to the object's bounding box. Unknown
// examples are irregular blobs, bars and letters, the clutter a desktop shows.
cv::Mat exampleImage(Shape shape, int k);

// An object of a movie frame: its class and its box in frame pixels.
struct SceneObject {
    Shape shape;
    cv::Rect box;
};

struct MovieInfo {
    const char* fileName;  // with the extension that selects the codec
    int frames;
    int fps;
    bool busy;  // more distractors: text, icons and a moving bar
};

// The sample movies, in the order they are written.
const std::vector<MovieInfo>& movies();
constexpr int kMovieWidth = 640;
constexpr int kMovieHeight = 360;

// Frame `frame` (from 0) of movie `movie` (an index into movies()): a desktop-like
// background with windows and text, and the sample shapes moving over it. The
// shapes' true boxes go to `objects` (distractors are not listed).
cv::Mat movieFrame(int movie, int frame, std::vector<SceneObject>* objects = nullptr);

// Training scene k (from 0): shapes of every class at other sizes, angles, colours
// and places than in the movies, on flat or gradient backgrounds with windows and
// text, drawn from a seed of its own. The SAMPLE examples are the program's own
// cut-outs of these scenes. The shapes' true boxes go to `objects`.
constexpr int kTrainingScenes = 90;
cv::Mat trainingScene(int k, std::vector<SceneObject>* objects = nullptr);

}  // namespace sample
