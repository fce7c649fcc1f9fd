#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sample/SampleShapes.h"

// Runs the real morvane-cli program as a child process, with the environment of
// the test (so a TempStoreTest's store is the one it uses).
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
CliResult runCli(const std::vector<std::string>& args, int timeoutMs = 300000);

// The same with more say over how it runs.
struct CliRun {
    std::vector<std::string> args;
    int timeoutMs = 300000;
    // Run as a user without root's rights (when the test runs as root), so that file
    // permissions apply; the files it needs must be open to everyone (morvane-cli
    // itself is run from a copy that is).
    bool unprivileged = false;
    // A command that runs morvane-cli, its path appended after these words.
    std::vector<std::string> wrapper;
};
CliResult runCli(const CliRun& run);

// The build tree's sample data folder (holding sample/ and sample_movies/).
std::string sampleDataDir();

// One line of the detection log.
struct LogLine {
    std::string time;
    int frame = 0;
    int ordinal = 0;
    int classNo = 0;
    std::string className;
    cv::Rect box;
};
// Parses CR LF terminated log lines; a line that is not nine columns fails the test.
std::vector<LogLine> parseLog(const std::string& text);

// How the logged objects of frames compare with the shapes drawn there.
struct MatchStats {
    int objects = 0;         // logged objects
    int onShapes = 0;        // logged objects whose box overlaps a drawn shape's box
    int matching = 0;        // ... and carry that shape's class
    std::vector<int> namedShapes;  // drawn shapes named correctly at least once, by class
    double share() const { return onShapes ? static_cast<double>(matching) / onShapes : 0.0; }
};
// truth(frame) gives the shapes drawn in that frame, boxes in frame pixels.
MatchStats matchLog(const std::vector<LogLine>& lines,
                    const std::function<std::vector<sample::SceneObject>(int)>& truth);
