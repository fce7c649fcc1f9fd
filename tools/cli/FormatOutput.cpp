/*
 * Writes detection results in the format the options choose and guards the inputs and the truth
 * against being overwritten. The constructor settles format and path, refuseOverwriting compares
 * them with what is on disk, and open either gives the csv log path to the sink or makes a writer
 * and hooks labelled into the sink's options. After that, seen records where a frame came from,
 * labelled looks this up by frame number and passes the frame to the writer, and finish ends the
 * output. open must run before a ResultSink is built, because the sink copies its options.
 */
#include "cli/FormatOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "formats/GroundTruth.h"

namespace fs = std::filesystem;

namespace cli {

using namespace formats;

namespace {

bool isStreamFormat(DetectionFormat format) {
    return format == DetectionFormat::Csv || format == DetectionFormat::Jsonl;
}

// A file's identity: its device and inode; none for a name that names nothing.
using FileId = std::pair<dev_t, ino_t>;
// stat follows symbolic links, so a link to an input has the identity of the input itself, as a
// hard link does. On false, id keeps its old value and must not be used.
bool fileId(const std::string& path, FileId& id) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

// What must not be written to, and how to name it in a message: the inputs, the
// truth and, for a truth folder, the files in it.
std::map<FileId, std::string> keptFiles(const std::vector<Input>& inputs,
                                        const std::string& truthPath) {
    std::map<FileId, std::string> kept;
    FileId id;
    // emplace keeps the first entry for an identity, so a file that is both input and truth is
    // reported as the input.
    for (const Input& input : inputs)
        if (fileId(input.path, id)) kept.emplace(id, "the input '" + input.path + "'");
    std::error_code ec;
    if (!truthPath.empty() && fileId(truthPath, id)) {
        kept.emplace(id, "the truth '" + truthPath + "'");
        // Only the direct entries of a truth folder are added; files in its subfolders are not.
        if (fs::is_directory(truthPath, ec))
            for (const auto& entry : fs::directory_iterator(truthPath, ec))
                if (fileId(entry.path().string(), id))
                    kept.emplace(id, "the truth file '" + entry.path().string() + "'");
    }
    return kept;
}

// The writer's failures as the command's runtime errors.
template <class Step>
void asCommandError(const Step& step) {
    try {
        // A CliError passes through unchanged because its clause stands before the general one;
        // other runtime errors keep their text and become command errors.
        step();
    } catch (const CliError&) {
        throw;
    } catch (const std::runtime_error& e) {
        runtimeError(e.what());
    }
}

}  // namespace

// A folder that does not exist yet holds nothing to lose and passes. Otherwise each entry with a
// writable name is looked up by identity, so a summary.json that is a hard link to an input is
// found although its name differs from the input's.
void refuseFolderOverInputs(const std::string& dir, const std::string& what,
                            const std::vector<Input>& inputs, const std::string& truthPath,
                            const std::function<bool(const std::string& name)>& mayWrite) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return;
    const std::map<FileId, std::string> kept = keptFiles(inputs, truthPath);
    FileId id;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // An input that lies in the folder under a name the command does not write is no obstacle.
        if (!mayWrite(entry.path().filename().string()) || !fileId(entry.path().string(), id))
            continue;
        const auto found = kept.find(id);
        if (found != kept.end())
            runtimeError(what + " '" + dir + "' holds " + found->second +
                         ", which the run could write over; nothing was written (name another "
                         "folder)");
    }
}

const std::set<std::string>& FormatOutput::optionNames() {
    static const std::set<std::string> names = {"--format", "--log", "--out"};
    return names;
}

// The format decides which path option is allowed: csv and jsonl refuse --out, the others refuse
// --log and need --out. For example, "--format voc --log x" ends as a usage error even when --out
// is given too.
FormatOutput::FormatOutput(const Args& args, UnnamedLog unnamedLog) : unnamed(unnamedLog) {
    const std::string name = args.value("--format", "csv");
    if (!parseDetectionFormat(name, format))
        usageError("--format must be csv, jsonl, coco, yolo or voc, not '" + name + "'");
    logFile = args.value("--log");
    outPath = args.value("--out");
    const std::string where = format == DetectionFormat::Coco ? "FILE" : "DIR";
    if (isStreamFormat(format)) {
        if (args.has("--out"))
            usageError("--out is where the coco, yolo and voc formats go; " + name +
                       " goes to --log FILE");
    } else {
        if (args.has("--log"))
            usageError("--log is where the csv and jsonl formats go; " + name + " goes to --out " +
                       where);
        // Testing the value rather than its presence also refuses an --out given as an empty
        // string.
        if (outPath.empty()) usageError("--format " + name + " needs --out " + where);
    }
}

FormatOutput::~FormatOutput() = default;

void FormatOutput::refuseOverwriting(const MRVN::typLearnDataSet& dataSet,
                                     const std::vector<Input>& inputs_,
                                     const std::string& truthPath) const {
    const std::map<FileId, std::string> kept = keptFiles(inputs_, truthPath);
    FileId id;
    std::error_code ec;
    const std::string output = isStreamFormat(format) ? logFile : outPath;
    const char* what = isStreamFormat(format)               ? "the log file"
                       : format == DetectionFormat::Coco ? "the COCO file"
                                                         : "the output folder";
    // Without a named log there is no path to compare, and an output that does not exist yet has
    // no identity, so both pass.
    if (!output.empty() && fileId(output, id)) {
        const auto found = kept.find(id);
        if (found != kept.end())
            runtimeError(std::string(what) + " '" + output + "' is " + found->second +
                         "; nothing was written (name another one)");
    }
    if (format == DetectionFormat::Yolo) refuseYoloFolder(dataSet, inputs_);
}

void FormatOutput::refuseYoloFolder(const MRVN::typLearnDataSet& dataSet,
                                    const std::vector<Input>& inputs_) const {
    std::error_code ec;
    // A folder still to be made has no class list or labels that could clash.
    if (!fs::is_directory(outPath, ec)) return;
    const fs::path dir(outPath);
    const auto refuse = [&](const std::string& what) {
        runtimeError("the output folder '" + outPath + "' holds " + what +
                     "; nothing was written (name another folder)");
    };
    // Label files number the classes by the class list a reader takes: one that lists
    // other names, or a classes.txt put before another list, would give the labels
    // already there another meaning.
    const fs::path classes = dir / "classes.txt";
    // symlink_status looks at the link itself, so a dangling classes.txt link counts as present;
    // the next test follows the link and refuses it.
    if (fs::exists(fs::symlink_status(classes, ec))) {
        if (!fs::is_regular_file(classes, ec)) refuse("a classes.txt that is not a regular file");
        // A trial open, made before parsing so that the message can give the system's reason from
        // errno.
        if (std::ifstream(classes, std::ios::binary).fail())
            refuse("a classes.txt that cannot be read (" + std::string(std::strerror(errno)) +
                   ")");
        std::vector<std::string> present;
        try {
            present = readYoloClassNames(outPath);
        } catch (const std::exception& e) {
            refuse("a classes.txt that cannot be read (" + std::string(e.what()) + ")");
        }
        // The same names in other line ends, or after a byte order mark, are the same
        // list: the file is kept as it is.
        if (present != logClassNames(dataSet))
            refuse("a classes.txt that lists other classes than data set '" + dataSet.name + "'");
    } else {
        for (const char* other : {"obj.names", "data.yaml", "data.yml"})
            if (fs::exists(fs::symlink_status(dir / other, ec)))
                refuse(std::string("the class list ") + other +
                       ", which a classes.txt beside it would replace");
    }
    // The label files this run may write: one per picture by its name, one per frame
    // of a movie by the movie's name and the frame number.
    std::set<std::string> pictureLabels;
    // The stem gets the underscore that precedes the frame number: clip.mp4 gives "clip_", which
    // claims clip_12.txt but neither clip_a.txt nor clip2_12.txt.
    std::vector<std::string> movieStems;
    for (const Input& input : inputs_) {
        if (input.movie)
            movieStems.push_back(fs::path(input.path).stem().string() + "_");
        else
            pictureLabels.insert(yoloLabelName(fs::path(input.path).filename().string()));
    }
    const auto frameLabel = [&](const std::string& name) {
        for (const std::string& stem : movieStems) {
            if (!name.starts_with(stem) || !name.ends_with(".txt")) continue;
            // The 4 is the length of ".txt". For clip_12.txt and "clip_" this takes 11 - 5 - 4 = 2
            // characters, "12". The stem ends in an underscore, so it cannot overlap the ending
            // and the subtraction cannot wrap.
            const std::string number = name.substr(stem.size(), name.size() - stem.size() - 4);
            // The empty test is needed because all_of is true for an empty range, which would make
            // clip_.txt a frame label. The number of digits does not matter, so any padding
            // matches.
            if (!number.empty() &&
                std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return true;
        }
        return false;
    };
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (pictureLabels.count(name) || frameLabel(name))
            refuse("the label file '" + name + "', which this run would replace");
    }
}

// Keeps a pointer to the inputs, not a copy, so the caller's vector must outlive the frames still
// to be labelled.
void FormatOutput::open(const MRVN::typLearnDataSet& dataSet, const std::vector<Input>& inputs_,
                        SinkOptions& options) {
    dataSetName = dataSet.name;
    names = logClassNames(dataSet);
    inputs = &inputs_;
    if (format == DetectionFormat::Csv) {
        options.logFile = logFile;
        options.unnamedLog = unnamed;
        return;
    }
    // Turns off the sink's own log, which would otherwise put csv lines on standard output beside
    // this writer's output.
    options.logFile.clear();
    options.unnamedLog = UnnamedLog::Nowhere;
    DetectionWriter::Options writing;
    writing.format = format;
    writing.logFile = logFile;
    writing.toStandardOutput = unnamed == UnnamedLog::StandardOutput;
    writing.outPath = outPath;
    writer = std::make_unique<DetectionWriter>(writing, names, dataSetName);
    asCommandError([&] { writer->open(); });

    // A callback already set is copied and called after this one, so both see the frame. The new
    // callback holds this, so the object must live as long as the sink may call it.
    LabelledFrame previous = options.labelled;
    options.labelled = [this, previous](int frameNo, const cv::Mat& frame,
                                        const std::map<int, TContour>& candidates) {
        labelled(frameNo, frame, candidates);
        if (previous) previous(frameNo, frame, candidates);
    };
}

void FormatOutput::seen(int frameNo, const FrameOrigin& origin) { origins[frameNo] = origin; }

// The csv format does not come here through the sink, since open returns before it sets the
// callback; the writer is therefore present.
void FormatOutput::labelled(int frameNo, const cv::Mat& frame,
                            const std::map<int, TContour>& candidates) {
    DetectedFrame detected = detectedFrame(frameNo, frame.size(), candidates, names, dataSetName);
    // Used as it is when no origin was recorded for the frame number; the frame is still written,
    // with an empty input path.
    Input input{"", true};
    FrameOrigin origin;
    const auto found = origins.find(frameNo);
    if (found != origins.end() && inputs) {
        origin = found->second;
        input = (*inputs)[origin.input];
        detected.source = input.path;
        // The origin was copied above, so the entry can go. This keeps the map to the frames still
        // under way instead of growing with the length of a movie.
        origins.erase(found);
    }
    asCommandError([&] { writer->write(std::move(detected), input, origin); });
}

// With csv there is no writer and nothing to end here.
void FormatOutput::finish() {
    if (writer) asCommandError([&] { writer->finish(); });
}

}  // namespace cli
