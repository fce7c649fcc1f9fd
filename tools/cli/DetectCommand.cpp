#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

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
// scales its frames. Returns the factor.
double limitWidth(cv::Mat& frame) {
    if (frame.cols < 1281) return 1.0;
    const double scale = 1280.0 / frame.cols;
    cv::resize(frame, frame,
               cv::Size(static_cast<int>(frame.cols * scale), static_cast<int>(frame.rows * scale)),
               0, 0, cv::INTER_LINEAR);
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
        origin.scale = limitWidth(frame);
        if (seen) seen(frameNo + 1, origin);
        run.offer(++frameNo, frame, true);
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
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
        while (movie.read(frame)) {
            if (frame.empty()) continue;
            offer(i, frame);
        }
    }
    return frameNo;
}

int detectCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"--data-set", "--log", "--annotate", "--export"}, {});
    if (args.positional.empty()) usageError("detect needs at least one INPUT");

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = findDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = expandInputs(args.positional);
    loadLearnedData(dataSet, false, false);

    SinkOptions options;
    options.logFile = args.value("--log");
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    ResultSink sink(dataSet, options);
    {
        SegmentationRun run(sink);
        feedInputs(inputs, run);
        run.finish();
    }
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
