#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/FrameScale.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/Pipeline.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isImageName(const fs::path& path) {
    static const char* const kImages[] = {".png", ".bmp", ".jpg", ".jpeg", ".tif", ".tiff",
                                          ".webp", ".pgm", ".ppm", ".pbm"};
    const std::string ext = lowerExtension(path);
    return std::any_of(std::begin(kImages), std::end(kImages),
                       [&](const char* e) { return ext == e; });
}

void checkImage(const std::string& path) {
    if (!cv::haveImageReader(path)) runtimeError("cannot read the image '" + path + "'");
}

// Frames wider than 1280 pixels are scaled to 1280 wide, as the live frame source
// scales its frames. Returns the factor. A frame too flat to be scaled is refused.
double limitWidth(cv::Mat& frame, const std::string& path) {
    if (!nsFrameScale::CanScale(frame.size()))
        runtimeError("the picture '" + path + "' (" + std::to_string(frame.cols) + " x " +
                     std::to_string(frame.rows) + " pixels) is too flat to be scaled to " +
                     std::to_string(nsFrameScale::kMaxFrameWidth) + " pixels wide");
    if (frame.cols <= nsFrameScale::kMaxFrameWidth) return 1.0;
    const double scale = static_cast<double>(nsFrameScale::kMaxFrameWidth) / frame.cols;
    cv::resize(frame, frame, nsFrameScale::ScaledSize(frame.size()), 0, 0, cv::INTER_LINEAR);
    return scale;
}

}  // namespace

std::vector<Input> expandInputs(const std::vector<std::string>& paths) {
    std::vector<Input> inputs;
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) runtimeError("cannot open '" + path + "': no such file or folder");
        if (fs::is_directory(status)) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(path, ec)) {
                const std::string name = entry.path().filename().string();
                if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec) &&
                    isImageName(entry.path()))
                    names.push_back(name);
            }
            if (ec) runtimeError("cannot list the folder '" + path + "': " + ec.message());
            if (names.empty()) runtimeError("the folder '" + path + "' holds no images");
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string file = (fs::path(path) / name).string();
                checkImage(file);
                inputs.push_back({file, false});
            }
        } else if (isImageName(path)) {
            checkImage(path);
            inputs.push_back({path, false});
        } else {
            cv::VideoCapture movie(path);
            if (!movie.isOpened()) runtimeError("cannot read the movie '" + path + "'");
            inputs.push_back({path, true});
        }
    }
    return inputs;
}

int feedInputs(const std::vector<Input>& inputs, SegmentationRun& run, const FrameSeen& seen) {
    int frameNo = 0;
    const auto offer = [&](std::size_t input, cv::Mat& frame) {
        FrameOrigin origin;
        origin.input = input;
        origin.size = frame.size();
        origin.scale = limitWidth(frame, inputs[input].path);
        if (seen) seen(frameNo + 1, origin);
        run.offer(++frameNo, frame, true);
    };
    // An interrupted command reads no further frame.
    for (std::size_t i = 0; i < inputs.size() && !interruptSignal(); ++i) {
        const Input& input = inputs[i];
        if (!input.movie) {
            cv::Mat frame = cv::imread(input.path, cv::IMREAD_COLOR);
            if (frame.empty()) runtimeError("cannot read the image '" + input.path + "'");
            offer(i, frame);
            continue;
        }
        cv::VideoCapture movie(input.path);
        if (!movie.isOpened()) runtimeError("cannot read the movie '" + input.path + "'");
        cv::Mat frame;
        while (!interruptSignal() && movie.read(frame)) {
            if (frame.empty()) continue;
            offer(i, frame);
        }
    }
    return frameNo;
}

int detectCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"--data-set", "--log", "--annotate", "--export"},
                                {"--allow-missing-classes"});
    if (args.positional.empty()) usageError("detect needs at least one INPUT");

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = findDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = expandInputs(args.positional);
    loadLearnedDataForLabelling(dataSet, args.has("--allow-missing-classes"));

    SinkOptions options;
    options.logFile = args.value("--log");
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    ResultSink sink(dataSet, options);
    InterruptGuard interrupts;
    {
        SegmentationRun run(sink);
        try {
            feedInputs(inputs, run);
        } catch (const CliError&) {
            // An input that cannot be used ends the command, but the frames before it
            // are finished and logged first; the input's error is the one reported.
            try {
                run.finish();
            } catch (const CliError&) {
            }
            throw;
        }
        // The frames already handed to segmentation are finished and logged, also
        // when a signal stopped the reading.
        run.finish();
    }
    if (interruptSignal()) return interruptedExit(sink.frames());
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
