#pragma once

#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "cli/InputFrames.h"

// The commands of morvane-cli. Each takes the arguments after its own name and
// returns the exit code, or throws cli::CliError.
namespace cli {

int detectCommand(const std::vector<std::string>& argv);
int captureCommand(const std::vector<std::string>& argv);
int learnCommand(const std::vector<std::string>& argv);
int dataSetCommand(const std::vector<std::string>& argv);
int setupCommand(const std::vector<std::string>& argv);
int evaluateCommand(const std::vector<std::string>& argv);

class SegmentationRun;

using FrameSeen = std::function<void(int frameNo, const FrameOrigin& origin)>;

// Reads every frame of the inputs in order, numbers the frames from 1, shrinks
// those wider than 1280 pixels to 1280 wide (as the live frame source does) and
// offers them to the run, waiting while its queue is full. seen, when given, hears
// of each frame before it is offered. Returns the number of frames.
int feedInputs(const std::vector<Input>& inputs, SegmentationRun& run, const FrameSeen& seen = {});

}  // namespace cli
