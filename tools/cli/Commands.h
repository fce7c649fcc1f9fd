#pragma once

#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/InputFrames.h"

// The commands of morvane-cli. Each takes the arguments after its own name and
// returns the exit code, or throws cli::CliError.
namespace cli {

int detectCommand(const std::vector<std::string>& argv);
int captureCommand(const std::vector<std::string>& argv);
int learnCommand(const std::vector<std::string>& argv);
int dataSetCommand(const std::vector<std::string>& argv);
// data-set import, with the arguments after "import".
int importCommand(const std::vector<std::string>& argv);
int setupCommand(const std::vector<std::string>& argv);
int evaluateCommand(const std::vector<std::string>& argv);

}  // namespace cli
