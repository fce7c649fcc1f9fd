#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/PictureRate.h"
#include "platform/ThreadBase.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class SaveImgTh;

// The drawing thread of a run: scales each labelled result to the display size,
// draws a box and a label per valid candidate, the frame number, the frame rate
// and the notice, shows the frame in the display registered under windowName and
// hands it to the result writer when output is ticked.
//
// The shown picture keeps the frame's aspect ratio (black bars fill the rest of
// the panel) and its labels never cover each other, the picture's edges or the
// frame texts (DrawReadableImage). The frames written in the classic mode are the
// frame stretched to the panel with each label right above its box
// (DrawDetectedImage), as they always were; in the refined mode the writer takes
// the shown picture.
//
//   constructed (suspended, learn setting loaded) --Init--> Start --> drawing
//        --end()--> isEnd: draws what is queued, then leaves --> running false
//   A drawing thread is never restarted; rebuilding means a new instance.
//
// Threads: the constructor, Init, setSaveChecked, add and end run on the GUI
// thread, everything else on the drawing thread. drawMutex guards drawQueue and
// is held for a whole drawing step (scaling, drawing, showing, handing to the
// writer); the writer's own lock is only ever taken inside it.
class DrawTh : public nsPlatform::ThreadBase {
public:
    using ContourMap = std::map<int, TContour>;

    // Loads the learn setting (class names and colours) from the store.
    explicit DrawTh(bool createSuspended = true);
    ~DrawTh() override;

    // Window name of the display, display size, queue bound (the queue holds at
    // most maxQueue + 1 results) and whether a result writer exists. The writer
    // the frames are handed to is `writer`; it must outlive this thread (the run
    // ends the drawing thread before the writer). Returns true.
    bool Init(std::string windowName, cv::Size displaySize, int maxQueue, bool isSave,
              SaveImgTh* writer = nullptr);
    bool setSaveChecked(bool checked);
    bool getRunning() const;

    // Queues a result: the image is shared, the candidate map is moved in. When
    // the queue is full it returns false and the map stays with the caller.
    bool add(int number, cv::Mat& image, std::unique_ptr<ContourMap>& candidates);

    // Draws everything still queued, then stops; waits, pumping the GUI thread's
    // messages, until the thread has ended.
    bool end();
    // Pumps the GUI thread's messages; does nothing on any other thread.
    void ProcMes();

    // One drawing step on the front entry of the queue.
    void Draw();
    // Boxes and labels of the valid candidates; `unused` is not read (callers pass 0).
    void DrawDetectedImage(int unused, cv::Mat& image, ContourMap& candidates, cv::Size srcSize,
                           cv::Size dispSize);
    void DrawFrameNumberAndFPS(int number, cv::Mat& image);
    // The readable drawing: the boxes of the valid candidates on `image`, in which
    // the source frame fills `area`, and their labels placed so that no two overlap,
    // all inside `area` and clear of `keepClear`; Unknown objects only when they are
    // to be shown (setShowUnknown).
    void DrawReadableImage(cv::Mat& image, cv::Rect area, ContourMap& candidates,
                           cv::Size srcSize, const std::vector<cv::Rect>& keepClear);
    // Where the frame number, the rate and the notice go on an image of that size.
    static std::vector<cv::Rect> FrameTextAreas(cv::Size imageSize);
    // Whether Unknown objects are drawn on the shown picture; set from the store and
    // the data set's mode at construction and by useDataSet. Before Start.
    void setShowUnknown(bool show) { showUnknown = show; }
    bool getShowUnknown() const { return showUnknown; }
    // Class n of the selected data set into `cls` (name and colours); false and
    // `cls` untouched when n is not a class of it.
    bool getClassInf(int classNo, MRVN::typClassSetting& cls);
    // Names and colours come from this data set instead of the one selected in the
    // store (a window-less run on another data set). Before Start, or on a thread
    // that is never started.
    void useDataSet(const MRVN::typLearnDataSet& dataSet);
    // The mode of the data set the names come from.
    MRVN::RecognitionMode mode() const;
    // The frame rate shown is the number of new pictures `rate` counted during the
    // last second, and it is kept up to date while no picture comes (down to 0);
    // without it, the rate between the last two frames drawn. Before Start.
    void setPictureRate(std::shared_ptr<const TPictureRate> rate);

protected:
    void Execute() override;
    // Wakes the idle body, so that Terminate() ends it at once.
    void OnTerminate() override;

private:
    // The frame number, a rate (none when rate < 0) and the notice.
    void drawFrameTexts(int number, cv::Mat& image, double rate);
    // The rate since the last measurement (between the last two frames drawn); -1
    // when no time went by.
    double measureRate();
    // The new pictures of the last second, from pictureRate (which must be set).
    double readPictureRate();

    struct Entry {
        int32_t number;
        cv::Mat image;  // shared with the caller
        std::unique_ptr<ContourMap> candidates;
    };

    std::deque<Entry> drawQueue;
    std::mutex drawMutex;
    std::condition_variable queueChanged;  // wakes the idle wait on add and end
    std::string windowName;
    cv::Size displaySize{0, 0};
    std::atomic<bool> running{false};
    std::atomic<bool> isEnd{false};
    bool isSave = false;
    std::atomic<bool> isSaveChecked{false};
    int32_t maxQueue = 0;
    SaveImgTh* saveImgTh = nullptr;
    MRVN::typLearnSetting learnSetting;
    cv::Scalar textColor{0, 255, 0, 0};
    int64_t lastTick = 0;
    bool showUnknown = true;
    // With a picture rate: the last picture drawn without its number and rate, so
    // that the rate can be drawn anew while no picture comes (drawing thread).
    std::shared_ptr<const TPictureRate> pictureRate;
    cv::Mat lastComposed;
    int32_t lastNumber = 0;
    int shownRate = -1;
    int64_t lastRateReport = 0;  // tick count of the last debug line of the rate
    void refreshRate();
    void reportRate();
};
