/*
 * Sends each labelled frame to the place its format needs: csv and jsonl lines to a stream at
 * once, coco frames into a document in memory, yolo and voc frames into a file each. The calls
 * must come in the order open(), write() per frame, finish(), since open() prepares the stream or
 * folder and finish() alone stores the COCO document. The class names given at construction must
 * be those the frames were checked against, because the format functions index them unchecked.
 */
#include "formats/DetectionWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "nslib/nsFiles.h"

namespace fs = std::filesystem;

namespace formats {

// Touches no file; folders and logs are first looked at in open().
DetectionWriter::DetectionWriter(const Options& options_, std::vector<std::string> classNames,
                                 std::string dataSetName_)
    : options(options_), names(std::move(classNames)), dataSetName(std::move(dataSetName_)) {}

void DetectionWriter::open() {
    std::error_code ec;
    switch (options.format) {
        case DetectionFormat::Csv:
        case DetectionFormat::Jsonl:
            // A log file takes precedence over standard output. With neither, the stream stays
            // closed and write() drops the lines without an error.
            if (!options.logFile.empty()) {
                // Appended to, like the log, so that runs add up; a line cut by an
                // earlier end is not continued.
                std::string why;
                if (!stream.Open(options.logFile, &why))
                    throw std::runtime_error("cannot open the log file '" + options.logFile +
                                             "': " + why);
            } else if (options.toStandardOutput) {
                // Each frame's line goes out in one write, after anything printed before.
                std::fflush(stdout);
                stream.Attach(STDOUT_FILENO);
            }
            break;
        // The file itself is written in finish(), so the path is checked here to fail before the
        // frames are worked through.
        case DetectionFormat::Coco: {
            const std::string& outPath = options.outPath;
            // A bare file name has an empty parent path, meaning the current folder. It is let
            // through below, as is_directory would be false for an empty path.
            const fs::path folder = fs::path(outPath).parent_path();
            if (fs::is_directory(outPath, ec) || (!folder.empty() && !fs::is_directory(folder, ec)))
                throw std::runtime_error("cannot write the COCO file '" + outPath + "': " +
                                         (fs::is_directory(outPath, ec)
                                              ? "it is a folder"
                                              : "its folder does not exist"));
            break;
        }
        // Yolo and Voc, which both fill a folder.
        default:
            // The error code is not looked at; the next test decides, so a folder that exists
            // already is fine.
            fs::create_directories(options.outPath, ec);
            if (!fs::is_directory(options.outPath, ec))
                throw std::runtime_error("cannot create the output folder '" + options.outPath +
                                         "'");
            // A classes.txt already there lists the same classes (the command checks it
            // first) and keeps its own bytes.
            if (options.format == DetectionFormat::Yolo &&
                !fs::exists(fs::symlink_status(fs::path(options.outPath) / "classes.txt", ec)))
                writeFile("classes.txt", yoloClassesText(names));
            break;
    }
}

// The frame is taken by value because its size, boxes and image name are changed here.
void DetectionWriter::write(DetectedFrame detected, const MRVN::Input& input,
                            const MRVN::FrameOrigin& origin) {
    const DetectionFormat format = options.format;
    // COCO and VOC name the image as it is stored: a frame that was shrunk to 1280
    // wide gets its boxes and size back in that image's pixels.
    if ((format == DetectionFormat::Coco || format == DetectionFormat::Voc) &&
        origin.scale != 1.0 && !origin.size.empty()) {
        detected.size = origin.size;
        // Dividing by the scale undoes the shrinking: at scale 0.5, 101 becomes 202. The clamp
        // keeps a box that reaches over the edge, or is rounded over it, inside the image.
        const auto back = [&](int v, int limit) {
            return std::clamp(static_cast<int>(std::lround(v / origin.scale)), 0, limit);
        };
        for (DetectedObject& o : detected.objects) {
            // The edges are converted rather than the width and height, so boxes that shared an
            // edge still share it after rounding.
            const int left = back(o.box.x, origin.size.width);
            const int top = back(o.box.y, origin.size.height);
            const int right = back(o.box.x + o.box.width, origin.size.width);
            const int bottom = back(o.box.y + o.box.height, origin.size.height);
            o.box = cv::Rect(left, top, right - left, bottom - top);
        }
    }
    // Relies on detected.source being set by the caller; without it, frames are named "frame_" and
    // their number.
    detected.imageName = frameImageName(detected.source, input.movie, detected.frameNo);
    const std::string stem = fs::path(detected.imageName).stem().string();
    std::string why;
    switch (format) {
        case DetectionFormat::Csv:
            // Append is tried only on an open stream, so a closed one is no failure.
            if (stream.IsOpen() && !stream.Append(csvLines(detected, names), &why))
                throw std::runtime_error("cannot write the detection log: " + why);
            break;
        case DetectionFormat::Jsonl:
            // jsonLine gives no line end; it is added here so that line and end go out in one
            // Append.
            if (stream.IsOpen() && !stream.Append(jsonLine(detected, names) + "\n", &why))
                throw std::runtime_error("cannot write the detection log: " + why);
            break;
        case DetectionFormat::Coco:
            coco.add(detected, input.movie);
            break;
        case DetectionFormat::Yolo:
            writeFile(yoloLabelName(detected.imageName), yoloText(detected));
            break;
        case DetectionFormat::Voc:
            // Images "a.png" and "a.jpg" share the name "a.xml", so the second makes writeFile
            // throw.
            writeFile(stem + ".xml", vocXml(detected, names));
            break;
    }
}

void DetectionWriter::finish() {
    if (options.format != DetectionFormat::Coco) return;
    // Replaced whole: a failed write leaves the file as it was.
    const std::string text = coco.text(names);
    // Zero means success. With no frames added, the file is still written with an empty list of
    // images.
    if (const int error = nsFiles::WriteFile(options.outPath, text.data(), text.size(),
                                             nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write the COCO file '" + options.outPath +
                                 "': " + nsFiles::ErrorText(error));
}

void DetectionWriter::writeFile(const std::string& name, const std::string& text) {
    const std::string path = (fs::path(options.outPath) / name).string();
    // The name is recorded before writing, so a clash within this run throws before the first
    // frame's file is touched. Files from an earlier run are not in the set and are replaced.
    if (!written.insert(name).second)
        throw std::runtime_error("two frames would both be written to '" + path +
                                 "'; give the inputs different names");
    // Replaced whole: a failed write leaves no empty or partial file.
    if (const int error =
            nsFiles::WriteFile(path, text.data(), text.size(), nsFiles::Existing::Replace))
        throw std::runtime_error("cannot write '" + path + "': " + nsFiles::ErrorText(error));
}

}  // namespace formats
