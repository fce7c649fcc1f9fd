#pragma once

#include <opencv2/core.hpp>
#include <string>

// The look of an example: a small colour picture of the object, kept beside its mask
// so that the refined recognition can tell apart objects of one outline and
// different colours. The mask stays what it always was (the black-and-white example
// image that the learned-data builds read); the look is a separate file whose name
// follows from the mask's: for a mask <folder>/<file> it is <folder>/look/<file>, a
// PNG of the mask's box in colour (BGR), shrunk so that its longer side is at most
// kMaxLookSide pixels. The folder "look" is never read as examples: the builds and
// counts take only the files directly in a class folder. To move an example by hand,
// move its mask and look/<same name> together; an example whose look is missing is a
// mask-only example, as every example without one always was.
// Any thread; nothing here keeps state.
namespace MRVN {

// The longer side of a look, at most, in pixels.
inline constexpr int kMaxLookSide = 64;

// The name of the folder, inside the mask's folder, that holds the looks.
inline constexpr const char* kLookFolderName = "look";

// The look file of the mask at maskPath: <folder of the mask>/look/<mask file name>.
std::string ExampleLookPath(const std::string& maskPath);

// Shrinks a colour crop (8-bit, 1, 3 or 4 channels) to a 3-channel BGR picture whose
// longer side is at most kMaxLookSide (area averaging; never enlarged). Empty for an
// empty or unusable picture.
cv::Mat ShrinkLook(const cv::Mat& colourCrop);

// Writes the look of the mask at maskPath from colourCrop (the mask's box of the
// colour picture, any size: it is shrunk), making the look folder when needed. An
// earlier look of that name is replaced in one step. False, with *why, when the crop
// is unusable or the file cannot be written; nothing is left behind then.
bool SaveExampleLook(const std::string& maskPath, const cv::Mat& colourCrop, std::string* why);

// The look of the mask at maskPath as an 8-bit BGR picture, or an empty Mat when it
// has none (or it cannot be read as a picture).
cv::Mat LoadExampleLook(const std::string& maskPath);

// Removes the look of the mask at maskPath, when there is one, and the look folder
// when that leaves it empty. True when no look is left.
bool RemoveExampleLook(const std::string& maskPath);

}  // namespace MRVN
