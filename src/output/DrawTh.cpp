#include "output/DrawTh.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <opencv2/imgproc.hpp>

#include "nslib/nsDebug.h"
#include "output/SaveImgTh.h"
#include "output/TImageDisplay.h"
#include "platform/MessagePump.h"
#include "settings/MorvaneDef.h"

namespace {

// How often an idle drawing thread looks whether the shown picture rate changed.
constexpr int kRateRefreshMs = 250;

cv::Scalar bgr(const uint8_t rgb[3]) { return cv::Scalar(rgb[2], rgb[1], rgb[0], 0); }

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
    lastTick = cv::getTickCount();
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
    saveImgTh = writer;
    isSaveChecked = false;
    return true;
}

bool DrawTh::setSaveChecked(bool checked) {
    isSaveChecked = checked;
    return true;
}

bool DrawTh::getRunning() const { return running; }

void DrawTh::ProcMes() { nsPlatform::ProcessMessages(); }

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
    queueChanged.notify_all();
}

void DrawTh::Execute() {
    running = true;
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
                pending = !drawQueue.empty();
            }
            if (pending) {
                Draw();
                nsPlatform::SleepMs(1);
            } else if (isEnd) {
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

void DrawTh::Draw() {
    std::lock_guard lock(drawMutex);
    if (drawQueue.empty()) return;
    // The front entry leaves the queue however this step ends.
    struct PopFront {
        std::deque<Entry>& queue;
        ~PopFront() { queue.pop_front(); }
    } popFront{drawQueue};

    Entry& entry = drawQueue.front();
    const int number = entry.number;
    cv::Mat source = entry.image;
    std::unique_ptr<ContourMap> candidates = std::move(entry.candidates);
    if (source.rows < 1 || source.cols < 1) return;
    try {
        cv::Mat scaled;
        cv::resize(source, scaled, displaySize, 0, 0, cv::INTER_LINEAR);
        ContourMap none;
        DrawDetectedImage(0, scaled, candidates ? *candidates : none, source.size(),
                          scaled.size());
        if (pictureRate) {
            lastComposed = scaled.clone();
            lastNumber = number;
        }
        DrawFrameNumberAndFPS(number, scaled);
        nsDisplay::showImage(windowName, scaled, number);
        if (isSaveChecked && isSave && saveImgTh) saveImgTh->add(number, scaled);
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
            const int ordinal = k++;
            if (!candidate.valid) continue;
            MRVN::typClassSetting cls;
            cv::Scalar boxColor = CV_RED;
            cv::Scalar textColorOfClass = CV_BLACK;
            std::string name = "Unknown";
            if (getClassInf(candidate.classNo, cls)) {
                boxColor = bgr(cls.color);
                textColorOfClass = bgr(cls.stringColor);
                name = cls.name;
            }
            const cv::Rect& r = candidate.rect;
            const int x = static_cast<int>(r.x * sx);
            const int y = static_cast<int>(r.y * sy);
            const int w = static_cast<int>(r.width * sx);
            const int h = static_cast<int>(r.height * sy);
            cv::rectangle(image, cv::Rect(x, y, w, h), boxColor, 1, 8, 0);

            const std::string label = formatLabel(name, ordinal, candidate.score);
            int baseline = 0;
            const cv::Size text =
                cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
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
    pictureRate = std::move(rate);
}

void DrawTh::reportRate() {
    // The rate shown also goes to the debug output, once a second.
    const int64_t t = cv::getTickCount();
    if (shownRate < 0 || t - lastRateReport < static_cast<int64_t>(cv::getTickFrequency())) return;
    nsDebug::sprintf("FPS:%d", shownRate);
    lastRateReport = t;
}

void DrawTh::refreshRate() {
    std::lock_guard lock(drawMutex);
    reportRate();
    if (lastComposed.empty() || pictureRate->lastSecond() == shownRate) return;
    try {
        cv::Mat shown = lastComposed.clone();
        DrawFrameNumberAndFPS(lastNumber, shown);
        nsDisplay::showImage(windowName, shown, lastNumber);
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

void DrawTh::DrawFrameNumberAndFPS(int number, cv::Mat& image) {
    try {
        cv::putText(image, std::to_string(number), cv::Point(10, 24), cv::FONT_HERSHEY_SIMPLEX,
                    0.8, textColor, 2, cv::LINE_AA);
        const int64_t t = cv::getTickCount();
        const int64_t d = t - lastTick;
        if (pictureRate) {
            shownRate = pictureRate->lastSecond();
            reportRate();
        }
        if (d > 0 || pictureRate) {
            char fps[64];
            std::snprintf(fps, sizeof fps, "FPS:%.1lf",
                          pictureRate ? static_cast<double>(shownRate)
                                      : cv::getTickFrequency() / static_cast<double>(d));
            cv::putText(image, fps, cv::Point(10, 50), cv::FONT_HERSHEY_SIMPLEX, 0.8, textColor,
                        2, cv::LINE_AA);
        }
        int baseline = 0;
        const cv::Size text =
            cv::getTextSize(ARDWYN_LOGO_STRING, cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
        const cv::Point origin(image.cols - 6 - text.width,
                               static_cast<int>(image.rows + text.height * -0.6));
        cv::putText(image, ARDWYN_LOGO_STRING, origin, cv::FONT_HERSHEY_SIMPLEX, 0.6, textColor, 1,
                    cv::LINE_AA);
        lastTick = t;
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.what());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
}

bool DrawTh::getClassInf(int classNo, MRVN::typClassSetting& cls) {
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
}
