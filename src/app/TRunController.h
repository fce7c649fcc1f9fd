#pragma once

#include <cstdint>
#include <deque>
#include <vector>
#include <map>
#include <memory>
#include <optional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/CaptureRange.h"
#include "platform/PictureRate.h"
#include "recog/LearnData.h"
#include "recog/LearningImage.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class DrawTh;
class FramesTh;
class SaveImgTh;
class TLearnProgress;
class TRunDriver;

// What a run needs from the window that drives it. The main window implements it
// with its controls; a window-less driver answers from its own state. Every call
// comes on the GUI thread, most of them from inside the run loop.
class TRunHost {
public:
    virtual ~TRunHost();

    // Pumps pending window messages (the run loop is a nested message loop).
    virtual void ProcessMessages() = 0;
    // Sleeps until a window message arrives, a worker wakes the loop or timeoutMs pass
    // (negative: no limit), then pumps.
    virtual void WaitMessages(int timeoutMs) = 0;
    // The two switches read on every pass, and their reset at run start.
    virtual bool LearnDataOutputChecked() = 0;
    virtual bool AnalyzedImageOutputChecked() = 0;
    virtual void ClearOutputSwitches() = 0;
    // Unticks "Learning data output" alone (its export failed).
    virtual void ClearLearnDataOutput() = 0;
    // Obtains the capture rectangle. With reuse false the user selects it; true
    // only when a rectangle was confirmed (then rect and size are set). With reuse
    // true it returns true at once and changes nothing. When the screen could not
    // be captured for the selection (a refused or missing desktop portal), false
    // with *why, when given, saying so; a cancelled selection leaves it empty.
    virtual bool OpenCapture(bool reuse, TDesktopRect& rect, TCaptureSize& size,
                             std::string* why) = 0;
    // Current size of the display panel.
    virtual cv::Size DisplayPanelSize() = 0;
    // A modal error box with the finished text.
    virtual void ShowError(const std::string& text) = 0;
    // Buttons of the idle (false) or running (true) state.
    virtual void SetRunButtons(bool running) = 0;
    virtual void SaveWindowPosition() = 0;
    // Progress of the learned-data build; null shows nothing.
    virtual TLearnProgress* LearnProgress() = 0;
};

// Starts, drives, pauses, stops and restarts one run at a time: it owns the frame
// source, the run driver (segmentation, labelling, the log), the drawing thread
// and the result writer of the run, and passes the driver's results on to the
// window in the run loop.
//
//   Idle --ForeBtnClick--> Starting --threads started--> Running <--pause--> Paused
//     ^                        | (cancelled / no codec / no folder)      |
//     +------------------------+<------ Stopping <--- stopFlag ----------+
//                                  Running/Paused --failure in a pass--> RebootTh
//   A run ends by itself, with a message, when the X display is lost or when
//   kMaxFailedPasses passes fail one after the other.
//
// GUI thread only. The run loop is a nested message loop: the pause, stop, key and
// resize handlers run from inside its pumps, so the flags need no lock. The pumps
// of a worker's end() can bring in a resize or a second stop while threads are
// being started or stopped: startWorkers and stopWorkers are the only places that
// start or stop the frame source, drawing and segmentation threads (but for the
// driver's own end after a start that failed), a resize that
// arrives during either is put off until it is done, and a stop or start never
// begins inside another.
class TRunController {
public:
    using ContourMap = std::map<int, TContour>;

    explicit TRunController(TRunHost& host);
    ~TRunController();

    TRunController(const TRunController&) = delete;
    TRunController& operator=(const TRunController&) = delete;

    // Starts a run and runs it to its end; returns when the run is over (false
    // when it did not start). Learned-data errors pass on to the caller.
    bool ForeBtnClick();
    // Returns the pressed state the Pause toggle must show.
    bool PauseButtonClick(bool pressed);
    void StopButtonClick();
    // Escape: a stop request, also with no run (the next run clears it).
    void EscapeKey();
    // Quit and close: request a stop and wait at most 100 x 10 ms for the run to end.
    void StopAndWait();
    // Obtains the capture rectangle through the host (range selection unless reuse).
    bool OpenCapture(bool reuse, std::string* why = nullptr);
    // Rebuilds the frame source, drawing and segmentation threads; numbering
    // continues from frameNo. The result writer is left as it is.
    bool RebootTh(int frameNo);
    // The display panel has a new size: rebuild the drawing thread during a run,
    // otherwise only show a black image of that size.
    void SrcPanelResize(cv::Size panelSize);
    // Exports the valid candidates of one frame as learning images, an object that
    // stays put only once when the output setting asks for it; false, with *why set,
    // when one cannot be written.
    bool SaveLearningImage(MRVN::typLearnSetting& learnSetting, cv::Mat& image, int frameNo,
                           ContourMap& candidates, std::string* why = nullptr);

    // Consecutive failed passes after which the run ends instead of restarting.
    static constexpr int kMaxFailedPasses = 5;
    // The smallest side of an object that teaching takes where the data set knows no
    // sizes: smaller ones are specks of noise.
    static constexpr int kMinTeachSide = 4;

    // An object of a recently labelled result, kept for teaching: its ordinal in its
    // frame, its box in frame pixels, its mask (shared, never written) and its class.
    struct TShownObject {
        int ordinal = 0;
        cv::Rect rect;
        cv::Mat mask;
        cv::Mat colour;  // its box of the frame, shrunk as an example's look is
        int classNo = 0;
        cv::Rect shownRect;  // its box in the pixels of the shown picture
    };
    // The object under the point `at` of a picture of size shownSize that shows
    // result frameNo in its proportions between bars: of the boxes that hold the
    // point, the smallest whose size a class of the data set could have; never a
    // speck below the smallest example size (or kMinTeachSide where no size is
    // known), and a larger box only where no box of a class's size holds the point.
    // False when no such object is there or the result is no longer kept.
    bool ObjectAt(int frameNo, cv::Size shownSize, cv::Point at, TShownObject& object) const;
    // The choice of ObjectAt among `objects` at `point` (frame pixels), for a data set
    // whose objects have longer sides from minSide to maxSide (both 0: no size known).
    // Null when no object is taken there.
    static const TShownObject* PickObject(const std::vector<TShownObject>& objects,
                                          cv::Point2d point, int minSide, int maxSide);
    // The data set of the run in progress, which teaching may extend; null when no
    // run is in progress.
    MRVN::typLearnDataSet* RunDataSet() { return runDataSet; }
    // The drawing thread is rebuilt (taking class names and colours anew) by the run
    // loop between two passes, never from inside a pump.
    void ReloadDrawingLater() { reloadDrawing = true; }

    bool Running() const { return running; }
    bool Paused() const { return pauseFlag; }
    // The frame source's finished capture passes (0 without a run), for waiters
    // that need passes to have gone by.
    long long CapturePasses() const;
    bool StopRequested() const { return stopFlag; }
    TDesktopRect CaptureRect() const { return captureRect; }
    TCaptureSize CaptureSize() const { return captureSize; }
    cv::Size DisplaySize() const { return displaySize; }

    // Name of the display the drawing thread shows on.
    static const std::string DisplayName;
    // Shows a black image of the given size in the display.
    static void ShowBlack(cv::Size size);

private:
    bool startRun(MRVN::typInputSetting& input, MRVN::typOutputSetting& output,
                  MRVN::typLearnSetting& learn, MRVN::typLearnDataSet*& dataSet);
    void reportLearnedData(const MRVN::typLearnDataSet& dataSet,
                           const std::vector<MRVN::TClassLearnedData>& classes);
    // Makes the folders the run writes into, or says which cannot be made; false
    // when the run cannot start. Before the range selection.
    bool prepareFolders(const MRVN::typOutputSetting& output, const MRVN::typLearnSetting& learn);
    bool createWriter(const MRVN::typOutputSetting& output);
    void runLoop();
    // What the window does with a labelled and logged result: learning images,
    // the kept objects, the drawing thread.
    void showResult(MRVN::typLearnSetting& learn, int frameNo, cv::Mat& image,
                    std::unique_ptr<ContourMap>& candidates);
    void recoverFromFailure(int resultNo);
    // The thread sequences, each written once. startWorkers: frame source (numbering
    // from firstFrameNo, the rectangle captureRect), drawing thread, segmentation
    // thread. stopWorkers: the same three, ended and deleted in that order (the
    // drawing thread draws what it still holds).
    void startWorkers(int firstFrameNo, int maxImage);
    void stopWorkers();
    void keepResult(int frameNo, const cv::Mat& image, const ContourMap& candidates);
    void startDrawTh(int maxImage);
    void stopDrawTh();
    // Rebuilds the drawing thread at the panel's current size.
    void rebuildDrawTh();
    // A resize put off during a thread sequence, applied once it is done.
    void applyPendingResize();
    void endRun();
    void showError(const char* format, const std::string& argument);

    TRunHost& host;

    bool stopFlag = false;
    bool pauseFlag = false;
    bool running = false;
    bool starting = false;      // inside startRun (its learned-data build pumps messages)
    bool stopping = false;      // inside endRun
    int sequenceDepth = 0;      // > 0 while threads are being started or stopped
    bool resizePending = false; // a resize arrived during a sequence
    int failedPasses = 0;       // consecutive passes that failed
    std::string endMessage;     // why the run ended by itself; shown after teardown
    cv::Size displaySize{0, 0};
    TDesktopRect captureRect;  // right and bottom inclusive
    TCaptureSize captureSize;
    std::unique_ptr<FramesTh> framesTh;
    std::unique_ptr<TRunDriver> driver;
    std::unique_ptr<DrawTh> drawTh;
    std::unique_ptr<SaveImgTh> saveImgTh;
    MRVN::typLearnDataSet* runDataSet = nullptr;
    // The new pictures of the capture, for the rate the picture shows; shared with
    // the frame source and the drawing thread, whichever ends last.
    std::shared_ptr<TPictureRate> pictureRate = std::make_shared<TPictureRate>();
    // "Learning data output" of this run (made anew at every start).
    MRVN::TLearningExport learningExport;
    bool reloadDrawing = false;
    // The valid objects of the last results handed to the drawing thread, newest
    // last, so that a click on the shown picture finds what it shows.
    struct TKeptResult {
        int frameNo = 0;
        cv::Size frameSize;
        std::vector<TShownObject> objects;
    };
    std::deque<TKeptResult> keptResults;
};
