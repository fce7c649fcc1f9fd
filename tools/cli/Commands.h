#pragma once

#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The commands of morvane-cli. Each takes the arguments after its own name and
// returns the exit code, or throws cli::CliError.
namespace cli {

int detectCommand(const std::vector<std::string>& argv);
int captureCommand(const std::vector<std::string>& argv);
int learnCommand(const std::vector<std::string>& argv);
int dataSetCommand(const std::vector<std::string>& argv);
int setupCommand(const std::vector<std::string>& argv);
int evaluateCommand(const std::vector<std::string>& argv);

// Folders and files that detect reads: images (a folder gives its images in name
// order) and movies. Missing inputs and files that no image or movie reader can
// open are runtime errors, found before any frame is processed.
struct Input {
    std::string path;
    bool movie = false;
};
std::vector<Input> expandInputs(const std::vector<std::string>& paths);

class SegmentationRun;

// Where a frame of the inputs came from.
struct FrameOrigin {
    std::size_t input = 0;  // index into the inputs
    cv::Size size;          // as read, before the width limit
    double scale = 1.0;     // the factor the width limit shrank it by; 1 when it kept its size
};
using FrameSeen = std::function<void(int frameNo, const FrameOrigin& origin)>;

// Reads every frame of the inputs in order, numbers the frames from 1, shrinks
// those wider than 1280 pixels to 1280 wide (as the live frame source does) and
// offers them to the run, waiting while its queue is full. seen, when given, hears
// of each frame before it is offered. Returns the number of frames.
int feedInputs(const std::vector<Input>& inputs, SegmentationRun& run, const FrameSeen& seen = {});

}  // namespace cli
