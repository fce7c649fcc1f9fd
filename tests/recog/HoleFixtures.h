#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sample/SampleShapes.h"

// Masks for the refined score's hole rule, as the cut gives them: 8-bit, one
// channel, the object 255 on 0, cropped to the object. Round things with and
// without holes at any size, and the shapes of the sample data set filled or cut
// out as a hollow rim.
namespace holefix {

// A filled round dot `size` pixels across.
cv::Mat Dot(int size);

// A disc with a round hole in its middle; holeRatio is the hole's diameter over the
// disc's (0.25: a lens or a button with a small hole; 0.5 .. 0.7: rings).
cv::Mat Ring(int size, double holeRatio);

// A ring (hole 0.6) with a dot (0.3) in its hole, as a record button draws.
cv::Mat RingWithDot(int size);

// Example k of a sample class at its own size (the sample data set's examples for
// k below sample::kExamplesPerClass, others beyond).
cv::Mat SampleShape(sample::Shape shape, int k);

// The outer rim of a mask, `thickness` pixels wide: the object cut out hollow.
cv::Mat RimOf(const cv::Mat& filled, int thickness);

// Writes the masks as <dir>/<className>/<prefix>NNN.png, making the folder.
void WriteExamples(const std::string& dir, const std::string& className,
                   const std::vector<cv::Mat>& masks, const std::string& prefix = "ex");

}  // namespace holefix
