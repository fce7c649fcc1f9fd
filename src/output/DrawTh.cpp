/*
 * Takes recognised frames from a bounded queue and draws them on a thread of its own. Callers hand
 * frames in through add; Execute sleeps on queueChanged, and Draw composes the front entry with
 * its boxes, labels and texts, shows it and, when saving is on, passes a picture to the writer
 * thread. The queue is guarded by drawMutex, which Draw holds for the whole drawing. Init supplies
 * the window name, size and queue bound that add and Draw use, so it comes before the first frame,
 * and end lets pending frames be drawn before the thread stops.
 */
#include "output/DrawTh.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <opencv2/imgproc.hpp>

#include "nslib/nsDebug.h"
#include "output/PictureLayout.h"
#include "output/SaveImgTh.h"
#include "output/TImageDisplay.h"
#include "platform/MessagePump.h"
#include "settings/MorvaneDef.h"

namespace {

// How often an idle drawing thread looks whether the shown picture rate changed.
constexpr int kRateRefreshMs = 250;

// Class colours are stored as red, green, blue while OpenCV draws in blue, green, red: {255, 128,
// 0} becomes (0, 128, 255).
cv::Scalar bgr(const uint8_t rgb[3]) { return cv::Scalar(rgb[2], rgb[1], rgb[0], 0); }

// Formats twice: the first pass only counts, the second writes into a string with one extra byte
// for the terminator, which the resize then drops. "Ring", 3 and 0.876 give "Ring 3 0.88", so n is
// 11 and the buffer 12.
std::string formatLabel(const std::string& name, int ordinal, double score) {
    const int n = std::snprintf(nullptr, 0, "%s %d %.2f", name.c_str(), ordinal, score);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%s %d %.2f", name.c_str(), ordinal, score);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

DrawTh::DrawTh(bool createSuspended) {
    MRVN::loadLearnSetting(learnSetting);
    // Has to follow loadLearnSetting, because mode() looks up the selected data set in
    // learnSetting.
    showUnknown = MRVN::ShowsUnknownLabels(MRVN::loadUnknownLabels(), mode());
    lastTick = cv::getTickCount();
    // Started last, so that the thread finds the settings and lastTick already filled in.
    if (!createSuspended) Start();
}

DrawTh::~DrawTh() {
    // The owner calls end() first; this only keeps a forgotten end() from leaving
    // the thread running on a destroyed object.
    isEnd = true;
    queueChanged.notify_all();
    Terminate();
    WaitFor();
}

bool DrawTh::Init(std::string name, cv::Size size, int queueBound, bool save, SaveImgTh* writer) {
    windowName = std::move(name);
    displaySize = size;
    maxQueue = queueBound;
    isSave = save;
    // May be null, in which case Draw saves nothing. Draw uses the pointer from the drawing
    // thread, so the writer has to outlive the drawing.
    saveImgTh = writer;
    // Saving starts switched off after every Init; setSaveChecked has to come afterwards to turn
    // it on.
    isSaveChecked = false;
    return true;
}

bool DrawTh::setSaveChecked(bool checked) {
    isSaveChecked = checked;
    return true;
}

bool DrawTh::getRunning() const { return running; }

void DrawTh::ProcMes() { nsPlatform::ProcessMessages(); }

// Queues one frame without waiting for room. The bound is compared with <=, so a bound of 2
// accepts at sizes 0, 1 and 2 and the queue can hold three entries. Copying a cv::Mat shares its
// pixels, so the caller must not write into the image after handing it over. The call can still
// block for the length of one drawing, since Draw keeps drawMutex.
bool DrawTh::add(int number, cv::Mat& image, std::unique_ptr<ContourMap>& candidates) {
    try {
        bool accepted = false;
        {
            std::lock_guard lock(drawMutex);
            // Full: the caller keeps the candidate map and drops the result.
            if (static_cast<int64_t>(drawQueue.size()) <= maxQueue) {
                // The map moves in only once the entry exists: if the append throws,
                // the caller still owns it.
                drawQueue.push_back(Entry{number, image, nullptr});
                drawQueue.back().candidates = std::move(candidates);
                accepted = true;
            }
        }
        if (accepted) queueChanged.notify_one();
        // Pumped outside the lock: a handler run from here may end this thread.
        nsPlatform::ProcessMessages();
        return accepted;
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("func=[%s],line=[%d],msg=[%s]", "DrawTh::add", e.line, e.what());
        return false;
    } catch (const std::exception& e) {
        nsDebug::sprintf("msg=[%s]", e.what());
        return false;
    } catch (...) {
        nsPlatform::ProcessMessages();
        throw;
    }
}

bool DrawTh::end() {
    // Also waits for a thread that was started but has not yet raised running.
    if (running || (Started() && !Finished())) {
        {
            // Setting isEnd under the lock keeps the change from falling between the thread's
            // check of its wake condition and its going to sleep, where the notification would be
            // lost.
            std::lock_guard lock(drawMutex);
            isEnd = true;
        }
        queueChanged.notify_all();
    }
    WaitForPumping();
    return true;
}

void DrawTh::OnTerminate() {
    { std::lock_guard lock(drawMutex); }
    // Taking and releasing the lock first means that a thread which had just found nothing to do
    // is by now really waiting, so this wakes it. Without that step it could sleep on after
    // Terminate.
    queueChanged.notify_all();
}

void DrawTh::Execute() {
    running = true;
    // Restarts the clock, so the first rate does not include the time between construction and the
    // start of the thread.
    lastTick = cv::getTickCount();
    while (!Terminated()) {
        try {
            bool pending;
            {
                std::unique_lock lock(drawMutex);
                // Idle: sleeps until add, end or Terminate wakes it.
                const auto woken = [this] { return !drawQueue.empty() || isEnd || Terminated(); };
                // With a picture rate it wakes now and then to show the rate falling.
                if (pictureRate)
                    queueChanged.wait_for(lock, std::chrono::milliseconds(kRateRefreshMs), woken);
                else
                    queueChanged.wait(lock, woken);
                // Stays valid after the lock is released, because entries are removed only in
                // Draw, on this same thread; add can merely append.
                pending = !drawQueue.empty();
            }
            if (pending) {
                Draw();
                // Draw held the lock throughout, so this short pause gives a waiting add the
                // chance to take it before the next frame.
                nsPlatform::SleepMs(1);
            } else if (isEnd) {
                // Looked at only when no entry was pending, so end lets the queue drain first.
                // Terminate, by contrast, is tested by the loop itself and leaves undrawn entries
                // behind.
                break;
            } else if (pictureRate) {
                refreshRate();
            }
        } catch (...) {
            // Draw has already removed the entry; the thread goes on with the next.
            nsPlatform::SleepMs(10);
        }
    }
    nsPlatform::SleepMs(10);
    running = false;
    Terminate();
}

// Draws the front entry, first for the window and then, if wanted, for the writer. Exceptions
// derived from std::exception that arise while drawing are logged here and cost just this frame;
// others pass on to the catch in Execute.
void DrawTh::Draw() {
    std::lock_guard lock(drawMutex);
    if (drawQueue.empty()) return;
    // The front entry leaves the queue however this step ends.
    struct PopFront {
        // Declared after the lock guard and therefore destroyed before it, so the pop still
        // happens under drawMutex, on early returns and exceptions too.
        std::deque<Entry>& queue;
        ~PopFront() { queue.pop_front(); }
    } popFront{drawQueue};

    Entry& entry = drawQueue.front();
    const int number = entry.number;
    cv::Mat source = entry.image;
    // Moved out of the queue entry, so the map lives until this function returns and is freed with
    // it.
    std::unique_ptr<ContourMap> candidates = std::move(entry.candidates);
    if (source.rows < 1 || source.cols < 1) return;
    try {
        // The rate between the last two frames drawn, as the written classic frames
        // show it; the window shows the new pictures of the last second where it has
        // them.
        const double betweenFrames = measureRate();
        // measureRate has already run even when the picture rate is the one shown, because it
        // moves lastTick on and the written classic frames need the time since the previous frame.
        const double rate = pictureRate ? readPictureRate() : betweenFrames;
        // The shown picture: the frame in its own proportions, centred, with the
        // readable labels.
        cv::Mat shown(displaySize, CV_8UC3, cv::Scalar(0, 0, 0));
        const cv::Rect area = nsPictureLayout::FitPicture(source.size(), displaySize);
        if (area.empty()) return;
        // A view into shown, not a copy. The resize writes through it as long as size and type
        // agree, so source has to be CV_8UC3; with another type resize would allocate a new buffer
        // and shown would stay black.
        cv::Mat picture = shown(area);
        cv::resize(source, picture, area.size(), 0, 0, cv::INTER_LINEAR);
        ContourMap none;
        ContourMap& objects = candidates ? *candidates : none;
        DrawReadableImage(shown, area, objects, source.size(), FrameTextAreas(shown.size()));
        if (pictureRate) {
            // Copied before the number and rate are drawn, so that refreshRate can put a new rate
            // on a clean picture instead of over the old digits.
            lastComposed = shown.clone();
            lastNumber = number;
        }
        drawFrameTexts(number, shown, rate);
        nsDisplay::showImage(windowName, shown, number);
        if (!(isSaveChecked && isSave && saveImgTh)) return;
        if (mode() == MRVN::RecognitionMode::Refined) {
            saveImgTh->add(number, shown);
            return;
        }
        // The classic mode writes what it always wrote.
        cv::Mat scaled;
        // Stretched to the full display size without keeping the proportions, unlike the shown
        // picture, so the boxes need separate horizontal and vertical factors.
        cv::resize(source, scaled, displaySize, 0, 0, cv::INTER_LINEAR);
        DrawDetectedImage(0, scaled, objects, source.size(), scaled.size());
        drawFrameTexts(number, scaled, betweenFrames);
        saveImgTh->add(number, scaled);
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

void DrawTh::DrawDetectedImage(int, cv::Mat& image, ContourMap& candidates, cv::Size srcSize,
                               cv::Size dispSize) {
    const cv::Scalar CV_RED(0, 0, 255, 0);
    const cv::Scalar CV_BLACK(0, 0, 0, 0);
    try {
        const double sx = static_cast<double>(dispSize.width) / srcSize.width;
        const double sy = static_cast<double>(dispSize.height) / srcSize.height;
        int k = 1;
        for (auto& [slot, candidate] : candidates) {
            // Counted before the valid test, so skipped candidates use up a number: if the first
            // of three is invalid, the labels read 2 and 3.
            const int ordinal = k++;
            if (!candidate.valid) continue;
            MRVN::typClassSetting cls;
            cv::Scalar boxColor = CV_RED;
            cv::Scalar textColorOfClass = CV_BLACK;
            std::string name = "Unknown";
            // A class number outside the data set keeps the defaults above: red box, black text,
            // "Unknown".
            if (getClassInf(candidate.classNo, cls)) {
                boxColor = bgr(cls.color);
                textColorOfClass = bgr(cls.stringColor);
                name = cls.name;
            }
            const cv::Rect& r = candidate.rect;
            // Positions and sizes are truncated to whole pixels: 1280 to 640 columns gives sx 0.5,
            // and x 101 becomes 50.
            const int x = static_cast<int>(r.x * sx);
            const int y = static_cast<int>(r.y * sy);
            const int w = static_cast<int>(r.width * sx);
            const int h = static_cast<int>(r.height * sy);
            cv::rectangle(image, cv::Rect(x, y, w, h), boxColor, 1, 8, 0);

            const std::string label = formatLabel(name, ordinal, candidate.score);
            int baseline = 0;
            const cv::Size text =
                cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
            // The label band ends at the right edge of the box and grows to the left. Its bottom
            // lies one source row above the box: with r.y 100 and sy 0.5 the box starts at 50 and
            // the band ends at 49.
            const int xr = x + w;
            const int top = y - text.height - 2;
            const int bottom = static_cast<int>((r.y - 1) * sy);
            cv::rectangle(image, cv::Point(xr - text.width, top), cv::Point(xr, bottom), boxColor,
                          -1, 0, 0);
            cv::putText(image, label, cv::Point(xr - text.width + 2, bottom - 1),
                        cv::FONT_HERSHEY_SIMPLEX, 0.4, textColorOfClass, 1, cv::LINE_AA, false);
        }
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

void DrawTh::setPictureRate(std::shared_ptr<const TPictureRate> rate) {
    // Replaced without drawMutex, although Execute and Draw read it on the drawing thread, so it
    // has to be set before that thread runs.
    pictureRate = std::move(rate);
}

void DrawTh::reportRate() {
    // The rate shown also goes to the debug output, once a second.
    const int64_t t = cv::getTickCount();
    // getTickFrequency is the number of ticks in a second. A negative shownRate means that there
    // is no rate to report yet.
    if (shownRate < 0 || t - lastRateReport < static_cast<int64_t>(cv::getTickFrequency())) return;
    nsDebug::sprintf("FPS:%d", shownRate);
    lastRateReport = t;
}

// Redraws the last picture while no frames arrive, so the displayed rate can fall. Execute calls
// it only with pictureRate set, which is used here unchecked. The report comes before the early
// return, so the debug line goes on each second even if the rate stays the same.
void DrawTh::refreshRate() {
    std::lock_guard lock(drawMutex);
    reportRate();
    if (lastComposed.empty() || pictureRate->lastSecond() == shownRate) return;
    try {
        cv::Mat shown = lastComposed.clone();
        drawFrameTexts(lastNumber, shown, readPictureRate());
        nsDisplay::showImage(windowName, shown, lastNumber);
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

void DrawTh::DrawFrameNumberAndFPS(int number, cv::Mat& image) {
    const double betweenFrames = measureRate();
    drawFrameTexts(number, image, pictureRate ? readPictureRate() : betweenFrames);
}

// Gives the frames per second since the previous call, so it must run once per frame; a second
// call would measure the gap between the two calls. With 1,000,000,000 ticks a second, a distance
// of 40,000,000 gives 25. The -1 for a clock that has not advanced makes drawFrameTexts leave the
// rate out.
double DrawTh::measureRate() {
    const int64_t t = cv::getTickCount();
    const int64_t d = t - lastTick;
    lastTick = t;
    return d > 0 ? cv::getTickFrequency() / static_cast<double>(d) : -1.0;
}

double DrawTh::readPictureRate() {
    // Remembered so that refreshRate can tell whether the rate on screen is out of date.
    shownRate = pictureRate->lastSecond();
    reportRate();
    return shownRate;
}

void DrawTh::drawFrameTexts(int number, cv::Mat& image, double rate) {
    try {
        cv::putText(image, std::to_string(number), cv::Point(10, 24), cv::FONT_HERSHEY_SIMPLEX,
                    0.8, textColor, 2, cv::LINE_AA);
        if (rate >= 0) {
            char fps[64];
            std::snprintf(fps, sizeof fps, "FPS:%.1lf", rate);
            cv::putText(image, fps, cv::Point(10, 50), cv::FONT_HERSHEY_SIMPLEX, 0.8, textColor,
                        2, cv::LINE_AA);
        }
        int baseline = 0;
        const cv::Size text =
            cv::getTextSize(ARDWYN_LOGO_STRING, cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
        // Right-aligned, ending 6 pixels from the edge. putText takes the baseline, which lies 0.6
        // text heights above the bottom: 480 rows and a height of 13 give 472.
        const cv::Point origin(image.cols - 6 - text.width,
                               static_cast<int>(image.rows + text.height * -0.6));
        cv::putText(image, ARDWYN_LOGO_STRING, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, textColor, 1,
                    cv::LINE_AA);
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

// Returns the rectangles that labels must avoid. They repeat the positions used in drawFrameTexts
// (baselines 24 and 50, the notice at the lower right), so a change to position, font or scale
// there has to be made here too. A number 17 pixels high gives a top of 4 and a height of 27,
// reaching 7 pixels below its baseline. The rate's place is reserved even when no rate is drawn.
std::vector<cv::Rect> DrawTh::FrameTextAreas(cv::Size imageSize) {
    int baseline = 0;
    // The frame number and a rate of up to five digits before the point.
    const cv::Size number = cv::getTextSize("00000000", cv::FONT_HERSHEY_SIMPLEX, 0.8, 2, &baseline);
    const cv::Size rate = cv::getTextSize("FPS:00000.0", cv::FONT_HERSHEY_SIMPLEX, 0.8, 2, &baseline);
    const cv::Size notice =
        cv::getTextSize(ARDWYN_LOGO_STRING, cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
    const int noticeBottom = static_cast<int>(imageSize.height + notice.height * -0.6);
    return {cv::Rect(8, 24 - number.height - 3, number.width + 4, number.height + 10),
            cv::Rect(8, 50 - rate.height - 3, rate.width + 4, rate.height + 10),
            cv::Rect(imageSize.width - 8 - notice.width, noticeBottom - notice.height - 3,
                     notice.width + 8, notice.height + baseline + 6)};
}

// Draws boxes and labels in two stages: it first collects the visible objects and has PlaceLabels
// find room for their texts, then paints. Coordinates are scaled to area, the part of the image
// that holds the picture, and shifted by its corner.
void DrawTh::DrawReadableImage(cv::Mat& image, cv::Rect area, ContourMap& candidates,
                               cv::Size srcSize, const std::vector<cv::Rect>& keepClear) {
    try {
        if (srcSize.width <= 0 || srcSize.height <= 0 || area.empty()) return;
        const double sx = static_cast<double>(area.width) / srcSize.width;
        const double sy = static_cast<double>(area.height) / srcSize.height;
        struct Mark {
            cv::Rect box;
            cv::Scalar boxColor;
            cv::Scalar textColor;
            bool named;
        };
        std::vector<Mark> marks;
        std::vector<nsPictureLayout::TLabelRequest> requests;
        int k = 1;
        for (auto& [slot, candidate] : candidates) {
            const int ordinal = k++;
            if (!candidate.valid) continue;
            MRVN::typClassSetting cls;
            const bool known = getClassInf(candidate.classNo, cls);
            // Class 0 counts as unnamed even when the data set describes it: it is hidden unless
            // showUnknown is set, but when drawn it keeps its own name and colours.
            const bool named = known && candidate.classNo != 0;
            if (!named && !showUnknown) continue;
            const cv::Rect& r = candidate.rect;
            const int x0 = area.x + static_cast<int>(r.x * sx);
            const int y0 = area.y + static_cast<int>(r.y * sy);
            // Both corners are scaled, not the width, so boxes that touch in the source still
            // touch here. With sx 0.5, x 3 and width 3 the edges fall on 1 and 3; a scaled width
            // would give 1 instead of 2. The max below keeps tiny objects at least one pixel wide
            // and high.
            const int x1 = area.x + static_cast<int>((r.x + r.width) * sx);
            const int y1 = area.y + static_cast<int>((r.y + r.height) * sy);
            Mark mark{cv::Rect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)),
                      known ? bgr(cls.color) : cv::Scalar(0, 0, 255, 0),
                      known ? bgr(cls.stringColor) : cv::Scalar(0, 0, 0, 0), named};
            const std::string name = known ? cls.name : std::string("Unknown");
            marks.push_back(mark);
            // Three wordings of the same label, from the fullest to the bare ordinal; the placed
            // label's text index tells which one was chosen.
            requests.push_back({mark.box,
                                {formatLabel(name, ordinal, candidate.score), name,
                                 std::to_string(ordinal)}});
        }
        // Named objects choose their places first; Unknown ones take what is left.
        std::vector<std::size_t> order(marks.size());
        // Indices are sorted instead of the marks, so marks and requests stay aligned. If objects
        // 1 and 3 of four are named (counting from 0), order becomes 1, 3, 0, 2; the stable
        // partition keeps the map's order within both groups.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_partition(order.begin(), order.end(),
                              [&](std::size_t i) { return marks[i].named; });
        std::vector<nsPictureLayout::TLabelRequest> ordered;
        ordered.reserve(order.size());
        for (std::size_t i : order) ordered.push_back(requests[i]);
        const std::vector<nsPictureLayout::TPlacedLabel> labels =
            nsPictureLayout::PlaceLabels(ordered, area, keepClear);

        // Drawing through this view clips the boxes at the picture's edge, so they do not run into
        // the black bars. It has its own origin, hence the subtraction of area.tl().
        cv::Mat picture = image(area);
        for (std::size_t n = 0; n < order.size(); ++n) {
            const Mark& mark = marks[order[n]];
            cv::rectangle(picture, mark.box - area.tl(), mark.boxColor, 1, 8, 0);
        }
        // A separate pass after the boxes, so no box line crosses a label. labels[n] belongs to
        // ordered[n], while the colours are found through order[n].
        for (std::size_t n = 0; n < order.size(); ++n) {
            const nsPictureLayout::TPlacedLabel& label = labels[n];
            if (!label.placed) continue;
            const Mark& mark = marks[order[n]];
            cv::rectangle(image, label.band, mark.boxColor, -1, 0, 0);
            cv::putText(image, ordered[n].texts[label.text], label.origin,
                        cv::FONT_HERSHEY_SIMPLEX, 0.4, mark.textColor, 1, cv::LINE_AA, false);
        }
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

bool DrawTh::getClassInf(int classNo, MRVN::typClassSetting& cls) {
    // Indexing adds an empty data set when the selected name is missing; its class list is empty,
    // so the range check then refuses every number.
    MRVN::typLearnDataSet& dataSet = learnSetting.dataSets[learnSetting.selectDataSetName];
    if (classNo < 0 || classNo >= static_cast<int>(dataSet.classes.size())) return false;
    const MRVN::typClassSetting& found = dataSet.classes[static_cast<std::size_t>(classNo)];
    cls.name = found.name;
    for (int i = 0; i < 3; ++i) {
        cls.color[i] = found.color[i];
        cls.stringColor[i] = found.stringColor[i];
    }
    return true;
}

void DrawTh::useDataSet(const MRVN::typLearnDataSet& dataSet) {
    learnSetting.selectDataSetName = dataSet.name;
    learnSetting.dataSets[dataSet.name] = dataSet;
    // Worked out last, because mode() depends on the selection and data set stored just above.
    showUnknown = MRVN::ShowsUnknownLabels(MRVN::loadUnknownLabels(), mode());
}

MRVN::RecognitionMode DrawTh::mode() const {
    // A missing data set counts as Classic; find is used because this const method must not add an
    // entry.
    const auto it = learnSetting.dataSets.find(learnSetting.selectDataSetName);
    return it == learnSetting.dataSets.end() ? MRVN::RecognitionMode::Classic
                                             : it->second.recognitionMode;
}
