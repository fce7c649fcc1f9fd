#pragma once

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

// Folders and files that detect reads: images (a folder gives its images in name
// order) and movies. Missing inputs and files that no image or movie reader can
// open are runtime errors, found before any frame is processed.
struct Input {
    std::string path;
    bool movie = false;
};
std::vector<Input> expandInputs(const std::vector<std::string>& paths);

}  // namespace cli
