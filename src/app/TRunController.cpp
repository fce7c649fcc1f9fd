#include "app/TRunController.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "capture/FramesTh.h"
#include "nslib/nsDebug.h"
#include "output/DrawTh.h"
#include "output/PictureLayout.h"
#include "output/SaveImgTh.h"
#include "output/TImageDisplay.h"
#include "platform/MessagePump.h"
#include "recog/ClassMap.h"
#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/LearningImage.h"
#include "run/TRunDriver.h"
#include "settings/MorvaneDef.h"
#include "settings/OutputLimits.h"

namespace {

// The workers are given this long to settle after each start.
constexpr int kStartPauseMs = 100;
// Quit and close wait at most this many rounds of kWaitRoundMs for the run to end.
constexpr int kStopWaitRounds = 100;
constexpr int kWaitRoundMs = 10;
// A pass that found neither a frame nor a result waits at most this long for one
// instead of spinning: a window message, a new capture entry and a finished
// segmentation result each end the wait at once.
constexpr int kIdleWaitMs = 100;

}  // namespace

TRunHost::~TRunHost() = default;

const std::string TRunController::DisplayName = "image2";

TRunController::TRunController(TRunHost& runHost) : host(runHost) {}

TRunController::~TRunController() {
    // The window may go while a run is still unwinding (the process is ending);
    // never leave a worker running behind the owner's back.
    endRun();
}

void TRunController::ShowBlack(cv::Size size) {
    if (size.width <= 0 || size.height <= 0)
        return;
    nsDisplay::showImage(DisplayName, cv::Mat(size, CV_8UC3, cv::Scalar::all(0)));
}

void TRunController::showError(const char* format, const std::string& argument) {
    char text[1024];
    std::snprintf(text, sizeof text, format, argument.c_str());
    host.ShowError(text);
}

bool TRunController::ForeBtnClick() {
    // Execute is disabled during a run; a stray call (or one queued while the
    // learned data were built) does nothing.
    if (running || starting || stopping)
        return false;

    MRVN::typInputSetting input;
    MRVN::typOutputSetting output;
    MRVN::typLearnSetting learn;
    MRVN::typLearnDataSet* dataSet = nullptr;
    bool started = false;
    starting = true;
    try {
        started = startRun(input, output, learn, dataSet);
    } catch (...) {
        starting = false;
        driver.reset();
        throw;
    }
    starting = false;
    if (!started) {
        driver.reset();  // its result step refers to this call's settings
        return false;
    }
    endMessage.clear();
    runDataSet = dataSet;
    reloadDrawing = false;
    runLoop();
    runDataSet = nullptr;
    keptResults.clear();
    endRun();
    if (!endMessage.empty())
        host.ShowError(endMessage);
    return true;
}

bool TRunController::startRun(MRVN::typInputSetting& input, MRVN::typOutputSetting& output,
                              MRVN::typLearnSetting& learn, MRVN::typLearnDataSet*& dataSet) {
    host.ClearOutputSwitches();
    saveImgTh.reset();

    MRVN::loadInputSetting(input);
    MRVN::loadOutputSetting(output);
    MRVN::loadLearnSetting(learn);
    MRVN::typOutputLimits limits;
    MRVN::loadOutputLimits(limits);
    learningExport = MRVN::TLearningExport(limits.learnImagesOncePerObject);
    dataSet = &learn.dataSets[learn.selectDataSetName];
    // The log is the stored output setting's; the learning images read `learn`,
    // which lives as long as the run.
    driver = std::make_unique<TRunDriver>(
        *dataSet,
        [this, &learn](int frameNo, cv::Mat& image, std::unique_ptr<ContourMap>& candidates) {
            showResult(learn, frameNo, image, candidates);
        },
        [this] { host.ProcessMessages(); });
    driver->logToStoredSetting();

    // Errors of the learned data pass on: nothing has been started yet.
    const bool rebuild = learn.isRebuildLeanData;
    const std::vector<MRVN::TClassLearnedData> classes =
        MRVN::LoadLearnedData(*dataSet, rebuild, host.LearnProgress());
    if (rebuild) {
        // The rebuild is asked for one run only.
        learn.isRebuildLeanData = false;
        MRVN::saveMainLearnSetting(learn);
    }
    reportLearnedData(*dataSet, classes);

    stopFlag = false;
    pauseFlag = false;
    failedPasses = 0;

    // Before the user draws the rectangle, not after: a folder that cannot be made
    // is said once, here, and nothing is lost silently later.
    if (!prepareFolders(output, learn))
        return false;

    std::string why;
    if (!OpenCapture(false, &why)) {
        // A cancelled selection is the user's choice, not a failure: nothing starts
        // and nothing is said. A failure says why the screen cannot be captured.
        if (!why.empty()) host.ShowError("Failed to open input device.\n" + why);
        return false;
    }

    if (output.outputType != 0 && !createWriter(output))
        return false;

    // The writer only receives the drawing thread's frames: it runs first.
    if (saveImgTh) {
        saveImgTh->Start();
        nsPlatform::SleepMs(kStartPauseMs);
    }
    startWorkers(1, output.maxImage);

    running = true;
    host.SetRunButtons(true);
    return true;
}

void TRunController::reportLearnedData(const MRVN::typLearnDataSet& dataSet,
                                       const std::vector<MRVN::TClassLearnedData>& classes) {
    // A class without examples is common (class 0) and scores 0 as it always did;
    // what the user must mend is said once, before the range selection.
    std::string lines;
    for (std::size_t c = 0; c < classes.size() && c < dataSet.classes.size(); ++c) {
        const MRVN::TLearnDataReport& report = classes[c].report;
        const std::string& name = dataSet.classes[c].name;
        for (const MRVN::TExampleNote& note : report.notes)
            lines += "Class [" + name + "]: example " + note.file + " " + note.note + ".\n";
        // A class built but not written is complete for this run: nothing to mend now.
        if (MRVN::LearnDataUnusable(report.state))
            lines += "Class [" + name + "]: " + MRVN::DescribeLearnData(dataSet, name, report) +
                     ".\n";
    }
    if (!lines.empty())
        host.ShowError("The learned data of data set [" + dataSet.name +
                       "] is not complete:\n" + lines);
}

bool TRunController::prepareFolders(const MRVN::typOutputSetting& output,
                                    const MRVN::typLearnSetting& learn) {
    auto say = [this](const char* format, const std::string& path, const std::string& reason) {
        char text[2048];
        std::snprintf(text, sizeof text, format, path.c_str(), reason.c_str());
        host.ShowError(text);
    };
    if (output.outputType == 1) {
        if (const std::string reason = MRVN::makeFolder(output.outputDir); !reason.empty()) {
            say("Result image storage directory [%s] does not exist and cannot be created (%s).",
                output.outputDir, reason);
            return false;
        }
    } else if (output.outputType == 2) {
        const std::string folder =
            std::filesystem::path(output.movieFilePath).parent_path().string();
        if (const std::string reason = MRVN::makeFolder(folder); !reason.empty()) {
            say("The folder [%s] of the result video cannot be created (%s).", folder, reason);
            return false;
        }
    }
    // "Learning data output" is ticked during the run (the start clears it), so its
    // folder is made now whether or not it will be used. A folder that cannot be
    // made does not stop the run: it is said now instead of at every image.
    if (const std::string reason = MRVN::makeFolder(learn.saveLearnDir); !reason.empty())
        say("The learning image folder [%s] cannot be created (%s).\n"
            "\"Learning data output\" writes nothing in this run.",
            learn.saveLearnDir, reason);
    return true;
}

bool TRunController::createWriter(const MRVN::typOutputSetting& output) {
    auto writer = std::make_unique<SaveImgTh>(true);
    if (output.outputType == 2) {
        const int fourcc = TBackGroundImage::GetFourcc(output.movieFilePath);
        if (fourcc == 0) {
            showError("There is no codec for the resulting video [%s].", output.movieFilePath);
            return false;
        }
        // The writer receives the annotated frames, which have the display's size.
        const cv::Size size = host.DisplayPanelSize();
        if (!writer->Init(SaveImgTh::TypSaveType::Movie, std::string(), output.movieFilePath,
                          fourcc, output.fps, size.width, size.height)) {
            showError("Failed to open result video [%s].", output.movieFilePath);
            return false;
        }
    } else if (output.outputType == 1) {
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::path(output.outputDir), error)) {
            showError("Result image storage directory [%s] does not exist.", output.outputDir);
            return false;
        }
        std::string why;
        if (!MRVN::CheckIntFormat(output.imageFileName, 1, &why)) {
            host.ShowError("The result image file name [" + output.imageFileName +
                           "] cannot be used: " + why + ".");
            return false;
        }
        // The folder is plain text: its "%" signs are doubled so that the name
        // format's conversions stay the only ones.
        std::string folder;
        for (const char c : output.outputDir)
            folder += c == '%' ? std::string("%%") : std::string(1, c);
        writer->Init(SaveImgTh::TypSaveType::Images, folder + "/" + output.imageFileName,
                     std::string(), 0, 0, 0, 0);
    } else {
        // No other output type is ever stored; such a value writes nothing.
        return true;
    }
    saveImgTh = std::move(writer);
    return true;
}

void TRunController::startWorkers(int firstFrameNo, int maxImage) {
    ++sequenceDepth;
    try {
        framesTh = std::make_unique<FramesTh>(true);
        framesTh->Init(firstFrameNo);
        framesTh->setCaptureRect(captureRect.left, captureRect.top, captureRect.right,
                                 captureRect.bottom);
        framesTh->setPictureRate(pictureRate);
        framesTh->Start();
        nsPlatform::SleepMs(kStartPauseMs);

        startDrawTh(maxImage);

        driver->startSegmentation();
        nsPlatform::SleepMs(kStartPauseMs);
    } catch (...) {
        --sequenceDepth;
        throw;
    }
    --sequenceDepth;
}

void TRunController::stopWorkers() {
    ++sequenceDepth;
    // The pointer is cleared only after end() has returned: a handler running in
    // end()'s pumps sees the worker still there, and is put off by sequenceDepth.
    if (framesTh) {
        framesTh->end();
        framesTh.reset();
    }
    stopDrawTh();
    if (driver)
        driver->stopSegmentation();
    --sequenceDepth;
}

void TRunController::startDrawTh(int maxImage) {
    drawTh = std::make_unique<DrawTh>(true);
    displaySize = host.DisplayPanelSize();
    drawTh->Init(DisplayName, displaySize, maxImage, saveImgTh != nullptr, saveImgTh.get());
    drawTh->setPictureRate(pictureRate);
    drawTh->Start();
    nsPlatform::SleepMs(kStartPauseMs);
}

void TRunController::stopDrawTh() {
    if (drawTh) {
        drawTh->end();  // draws what it still holds
        drawTh.reset();
    }
}

void TRunController::runLoop() {
    while (!stopFlag) {
        const int resultNo = driver->lastResultNo();
        std::string failure;
        try {
            if (reloadDrawing) {
                reloadDrawing = false;
                SrcPanelResize(displaySize);
            }
            if (pauseFlag) {
                // Only a window message (Pause, Stop, Quit, close) can end the pause.
                host.WaitMessages(-1);
                continue;
            }
            if (!framesTh->checkFrameNumber(resultNo))
                break;
            if (framesTh->displayLost()) {
                endMessage = "The connection to the X display was lost: the run has been "
                             "stopped.";
                break;
            }
            // A refused or missing desktop portal, or a lost PipeWire connection.
            if (const std::string why = framesTh->failure(); !why.empty()) {
                endMessage = "The screen cannot be captured (" + why +
                             "): the run has been stopped.";
                break;
            }
            if (driver->pass(*framesTh))
                host.ProcessMessages();
            else
                host.WaitMessages(kIdleWaitMs);
            continue;
        } catch (const cv::Exception& e) {
            nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.msg.c_str());
            failure = e.msg;
        } catch (const std::exception& e) {
            nsDebug::sprintf("Exception Msg=[%s]", e.what());
            failure = e.what();
        } catch (...) {
            failure = "an unknown error";
        }
        // A failure that comes back pass after pass is not cured by restarting.
        if (++failedPasses >= kMaxFailedPasses) {
            endMessage = "The run has been stopped: " + std::to_string(failedPasses) +
                         " passes failed one after the other, the last with:\n" + failure;
            break;
        }
        recoverFromFailure(driver->lastResultNo());
    }
}

void TRunController::showResult(MRVN::typLearnSetting& learn, int frameNo, cv::Mat& image,
                                std::unique_ptr<ContourMap>& candidates) {
    std::string why;
    if (host.LearnDataOutputChecked() &&
        !SaveLearningImage(learn, image, frameNo, *candidates, &why)) {
        // The user is told once; the run goes on without the export.
        host.ClearLearnDataOutput();
        host.ShowError("Learning images are no longer written: " + why + ".");
    }
    keepResult(frameNo, image, *candidates);
    // The drawing thread may have been replaced by a resize: read it afresh.
    drawTh->setSaveChecked(host.AnalyzedImageOutputChecked());
    drawTh->add(frameNo, image, candidates);
    failedPasses = 0;
}

void TRunController::keepResult(int frameNo, const cv::Mat& image, const ContourMap& candidates) {
    // As many as the drawing thread can hold back, so that the shown one is kept.
    constexpr std::size_t kKept = 16;
    TKeptResult kept;
    kept.frameNo = frameNo;
    kept.frameSize = image.size();
    const cv::Rect frame(0, 0, image.cols, image.rows);
    int ordinal = 0;
    for (const auto& [slot, candidate] : candidates) {
        if (candidate.valid && candidate.rect.area() > 0 && !candidate.binImage.empty()) {
            // A copy: the frame's pixels are not ours to keep.
            const cv::Mat colour = (candidate.rect & frame) == candidate.rect
                                       ? MRVN::ShrinkLook(image(candidate.rect))
                                       : cv::Mat();
            kept.objects.push_back({ordinal, candidate.rect, candidate.binImage, colour,
                                    candidate.classNo, cv::Rect()});
        }
        ++ordinal;
    }
    keptResults.push_back(std::move(kept));
    while (keptResults.size() > kKept) keptResults.pop_front();
}

bool TRunController::ObjectAt(int frameNo, cv::Size shownSize, cv::Point at,
                              TShownObject& object) const {
    // Only the very result the picture shows: a click never files what is not on screen.
    if (frameNo == 0 || shownSize.area() <= 0) return false;
    const TKeptResult* result = nullptr;
    for (const TKeptResult& kept : keptResults)
        if (kept.frameNo == frameNo) result = &kept;
    if (!result) return false;
    // The picture is the frame in its own proportions, centred in the panel; a click
    // on a bar points at nothing.
    cv::Point2d point;
    if (!nsPictureLayout::PanelToSource(at, result->frameSize, shownSize, point)) return false;
    // Read at each click: examples filed since may have widened the sizes.
    const TRefinedLabeller::Sides sides = driver ? driver->ObjectSides() : TRefinedLabeller::Sides{};
    const TShownObject* best = PickObject(result->objects, point, sides.min, sides.max);
    if (!best) return false;
    object = *best;
    const cv::Rect area = nsPictureLayout::FitPicture(result->frameSize, shownSize);
    const double sx = static_cast<double>(area.width) / result->frameSize.width;
    const double sy = static_cast<double>(area.height) / result->frameSize.height;
    const cv::Rect& r = object.rect;
    const int x0 = area.x + static_cast<int>(r.x * sx);
    const int y0 = area.y + static_cast<int>(r.y * sy);
    object.shownRect = cv::Rect(x0, y0,
                                std::max(1, area.x + static_cast<int>((r.x + r.width) * sx) - x0),
                                std::max(1, area.y + static_cast<int>((r.y + r.height) * sy) - y0));
    return true;
}

const TRunController::TShownObject* TRunController::PickObject(
    const std::vector<TShownObject>& objects, cv::Point2d point, int minSide, int maxSide) {
    const int smallest = minSide > 0 ? minSide : kMinTeachSide;
    const TShownObject* best = nullptr;
    bool bestFits = false;
    for (const TShownObject& candidate : objects) {
        const cv::Rect& r = candidate.rect;
        if (point.x < r.x || point.y < r.y || point.x >= r.x + r.width || point.y >= r.y + r.height)
            continue;
        const int side = std::max(r.width, r.height);
        if (side < smallest) continue;
        // A box larger than any class's objects is a container (a window, a panel).
        const bool fits = maxSide <= 0 || side <= maxSide;
        if (!best || (fits && !bestFits) ||
            (fits == bestFits && r.area() < best->rect.area())) {
            best = &candidate;
            bestFits = fits;
        }
    }
    return best;
}

void TRunController::recoverFromFailure(int resultNo) {
    try {
        RebootTh(resultNo);
    } catch (const std::exception& e) {
        // Without its threads the run cannot go on: end it the ordinary way.
        nsDebug::sprintf("Restart of the run failed: %s", e.what());
        stopFlag = true;
    } catch (...) {
        nsDebug::sprintf("Restart of the run failed");
        stopFlag = true;
    }
    host.ProcessMessages();
}

bool TRunController::OpenCapture(bool reuse, std::string* why) {
    return host.OpenCapture(reuse, captureRect, captureSize, why);
}

bool TRunController::RebootTh(int frameNo) {
    // Only a run in progress is restarted.
    if (sequenceDepth > 0 || stopping || !driver)
        return false;
    keptResults.clear();  // numbering starts again: old numbers would name other pictures
    stopWorkers();

    driver->logToStoredSetting();
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);

    OpenCapture(true);
    startWorkers(frameNo, output.maxImage);
    applyPendingResize();
    return true;
}

void TRunController::endRun() {
    // Stopping is not begun again from a pump inside it (a second stop request, or
    // the window going while the first one unwinds).
    if (stopping)
        return;
    stopping = true;
    const bool wasRunning = running;
    if (wasRunning)
        host.SaveWindowPosition();
    stopWorkers();
    driver.reset();
    if (saveImgTh) {
        saveImgTh->end();  // drops what it still holds, finishes the movie
        saveImgTh.reset();
    }
    if (resizePending) {
        // The panel changed while the threads ended: it shows black at its new size,
        // as after any resize without a run.
        resizePending = false;
        ShowBlack(host.DisplayPanelSize());
    }
    if (wasRunning) {
        running = false;
        host.SetRunButtons(false);
    }
    stopping = false;
}

bool TRunController::PauseButtonClick(bool pressed) {
    if (!running)
        return false;
    pauseFlag = pressed;
    return pressed;
}

void TRunController::StopButtonClick() {
    if (running)
        stopFlag = true;
}

void TRunController::EscapeKey() {
    stopFlag = true;
}

void TRunController::StopAndWait() {
    if (!running)
        return;
    stopFlag = true;
    // The run loop sits below this call on the stack, so it cannot finish while we
    // wait; the wait is bounded and the loop tears down once control returns.
    for (int round = 0; round < kStopWaitRounds && running; ++round) {
        nsPlatform::SleepMs(kWaitRoundMs);
        host.ProcessMessages();
    }
}

void TRunController::SrcPanelResize(cv::Size panelSize) {
    if (sequenceDepth > 0 || stopping) {
        // Threads are being started or stopped further up the stack (this call
        // comes from a pump inside that): the drawing thread must not be ended and
        // deleted under it. The resize is applied when the sequence is done.
        resizePending = true;
        return;
    }
    if (running && drawTh && drawTh->getRunning())
        rebuildDrawTh();
    else
        ShowBlack(panelSize);
}

void TRunController::rebuildDrawTh() {
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);
    ++sequenceDepth;
    try {
        stopDrawTh();  // what it still holds is drawn at the old size
        // Shown from here, before the new thread starts, so that the drawing thread
        // never has to change the display's size.
        ShowBlack(host.DisplayPanelSize());
        startDrawTh(output.maxImage);
    } catch (...) {
        --sequenceDepth;
        throw;
    }
    --sequenceDepth;
    applyPendingResize();
}

void TRunController::applyPendingResize() {
    if (!resizePending)
        return;
    resizePending = false;
    // The panel may have changed again while the last thread sequence ran.
    if (running && !stopFlag && drawTh && drawTh->getRunning() &&
        host.DisplayPanelSize() != displaySize)
        rebuildDrawTh();
}

bool TRunController::SaveLearningImage(MRVN::typLearnSetting& learnSetting, cv::Mat& image,
                                       int frameNo, ContourMap& candidates, std::string* why) {
    return learningExport.Save(learnSetting, image, frameNo, candidates, why);
}

long long TRunController::CapturePasses() const { return framesTh ? framesTh->capturePasses() : 0; }
