/*
 * Cuts objects out of scenes with the segmentation thread and files each cut-out by comparing its
 * box with the true ones. harvestExamples feeds the scenes in as numbered frames and drains
 * finished results between them, then waits for the rest. Results are matched back to their truth
 * by frame number. Filing and counting run on the caller's thread, inside drain.
 */
#include "sample/Harvest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "platform/MessagePump.h"
#include "recog/ExampleLook.h"
#include "segment/BoxOverlap.h"
#include "segment/ThresholdTh.h"

namespace fs = std::filesystem;

namespace sample {

namespace {

void writeCutOut(const fs::path& folder, const std::string& prefix, int scene, int ordinal,
                 const TContour& candidate, const cv::Mat* look) {
    // The learning image as the export writes it: 255 wherever the mask is set.
    cv::Mat image = cv::Mat::zeros(candidate.rect.size(), CV_8UC1);
    // OpenCV needs the mask to have the size of the image, so binImage must be as large as the
    // candidate's rect.
    image.setTo(255, candidate.binImage);
    char name[96];
    std::snprintf(name, sizeof name, "%s_%04d_%03d.png", prefix.c_str(), scene, ordinal);
    const fs::path path = folder / name;
    if (!cv::imwrite(path.string(), image))
        throw std::runtime_error("cannot write the example " + path.string());
    std::string why;
    if (look && !MRVN::SaveExampleLook(path.string(), (*look)(candidate.rect), &why))
        throw std::runtime_error("cannot keep the look of " + path.string() + ": " + why);
}

}  // namespace

HarvestStats harvestExamples(const std::vector<cv::Mat>& scenes,
                             const std::vector<std::vector<TruthObject>>& truth,
                             const MRVN::typLearnDataSet& dataSet, const HarvestOptions& options) {
    if (truth.size() != scenes.size())
        throw std::invalid_argument("harvestExamples: one truth list per scene");
    std::vector<fs::path> folders;
    // A folder's index is its class number: entry 0 takes the rejects, and the truth's class
    // numbers index the rest.
    for (const auto& cls : dataSet.classes) {
        folders.push_back(fs::path(dataSet.directory) / cls.name);
        fs::create_directories(folders.back());
    }

    HarvestStats stats;
    ThresholdTh thread(true);
    thread.Start();
    const auto fileResult = [&](int frameNo, const cv::Mat& frame,
                                std::map<int, TContour>& candidates) {
        const cv::Mat* look = options.keepLooks ? &frame : nullptr;
        // Frames are numbered from 1 when added below, so frame 1 belongs to scenes[0] and
        // truth[0].
        const int scene = frameNo - 1;
        const auto& objects = truth[static_cast<std::size_t>(scene)];
        std::vector<bool> found(objects.size(), false);
        int rejects = 0;
        int ordinal = -1;
        for (auto& [slot, candidate] : candidates) {
            // Counted before the checks, so skipped candidates leave gaps in the file numbers, but
            // no two cut-outs of a scene share a name.
            ++ordinal;
            const cv::Rect& box = candidate.rect;
            if (!candidate.valid || candidate.binImage.empty() || box.width < options.minSide ||
                box.height < options.minSide)
                continue;
            ++stats.candidates;
            double best = 0.0;
            int bestObject = -1;
            for (std::size_t o = 0; o < objects.size(); ++o) {
                const double iou = MRVN::BoxIoU(box, objects[o].box);
                if (iou > best) {
                    best = iou;
                    bestObject = static_cast<int>(o);
                }
            }
            // Several candidates may match the same object; each is filed, so filed can exceed
            // objectsFound. A best overlap below 0.5 but not below rejectIoU is filed nowhere:
            // with rejectIoU at 0.1, a cut-out at 0.3 is too poor an example of the icon and too
            // close to it for Unknown.
            if (bestObject >= 0 && best >= 0.5) {
                const TruthObject& object = objects[static_cast<std::size_t>(bestObject)];
                if (object.classNo <= 0 || object.classNo >= static_cast<int>(folders.size()))
                    continue;
                writeCutOut(folders[static_cast<std::size_t>(object.classNo)], options.prefix,
                            scene, ordinal, candidate, look);
                found[static_cast<std::size_t>(bestObject)] = true;
                ++stats.filed;
            } else if (best < options.rejectIoU && rejects < options.rejectsPerScene &&
                       !folders.empty()) {
                writeCutOut(folders[0], options.prefix, scene, ordinal, candidate, look);
                ++rejects;
                ++stats.rejects;
            }
        }
        for (std::size_t o = 0; o < objects.size(); ++o) {
            // Objects of class 0 or less are never filed above, so counting them would lower the
            // share found.
            if (objects[o].classNo <= 0) continue;
            ++stats.objects;
            if (found[o]) ++stats.objectsFound;
        }
        ++stats.scenes;
    };

    int collected = 0;
    const auto drain = [&] {
        int frameNo = 0;
        cv::Mat frame;
        std::unique_ptr<ThresholdTh::ContourMap> contours;
        int handed = 0;
        while (thread.getResult(frameNo, frame, contours)) {
            if (contours) fileResult(frameNo, frame, *contours);
            // Released only after filing, which still reads the frame and contours. A result
            // without contours also counts as collected, or the final wait would go on for it.
            thread.deleteResult(frameNo);
            contours.reset();
            ++collected;
            ++handed;
        }
        return handed;
    };
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        cv::Mat scene = scenes[s];
        // A refused frame is offered again once results have been drained; the sleep is taken only
        // when there were none, to avoid spinning.
        while (!thread.addFrame(static_cast<int>(s) + 1, scene))
            if (drain() == 0) nsPlatform::SleepMs(1);
        drain();
    }
    // A scene takes milliseconds; a long quiet spell means segmentation dropped it.
    int quietMs = 0;
    // Any result restarts the count, so only 60000 one-millisecond sleeps in a row without one end
    // the wait. The statistics then cover just the scenes that came back.
    while (collected < static_cast<int>(scenes.size()) && quietMs < 60000) {
        if (drain() > 0) quietMs = 0;
        else {
            nsPlatform::SleepMs(1);
            ++quietMs;
        }
    }
    thread.end();
    return stats;
}

}  // namespace sample
