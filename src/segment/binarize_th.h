#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/ThreadBase.h"
#include "segment/RegionFill.h"
#include "segment/TContour.h"

// Cuts one candidate's object out of the frame: thresholds the grey image at the
// candidate's dark-object threshold (failing that, its bright-object threshold), grows
// the object from the candidate's own edge pixels by flood filling, and writes the
// object's box and binary image into the candidate.
//
// The segmentation thread (ThresholdTh) owns one persistent worker per candidate slot
// and is the only caller of every member function. Life cycle:
//
//   created (suspended, isEnd) --setRequiredData + Start--> working --done--> idle
//                                                             ^                 |
//                                                             +-setRequiredData-+
//   idle/working --Terminate + WaitFor--> ended (deleted by the owner)
//
// Handshake: setRequiredData writes the data members and then raises `request`
// (release); the worker sees `request` (acquire), binarizes, writes the candidate and
// `result`, then raises `isEnd` (release) and counts the request off its done signal;
// the caller sees getIsEnd() (acquire) and only then calls getResultData. An idle worker
// sleeps on a condition variable until a request, a call for help or Terminate()
// arrives; it does not poll.
//
// Shared running: the segmentation thread prepares all of a frame's requests at once
// and runs them itself together with its helpers, worker threads without a slot of
// their own, one per further processor core; each request is taken by exactly one
// thread (an atomic counter). A frame then costs one wake-up per core, not one per
// candidate, and the region growers stay warm.
//
// The cut-out grows the object directly on the grey image: a pixel belongs to the
// thresholded image when its grey level lies in the threshold's range, and the filled
// pixels are marked in bit planes that the worker keeps from frame to frame
// (TRegionFill). No frame-sized image is made per candidate; the boxes and pixels are
// those of thresholding and flood filling a copy of the frame. Large regions that
// another worker already filled in this frame are copied from the owner's memo.
class binarize_th : public nsPlatform::ThreadBase {
public:
    explicit binarize_th(bool createSuspended);
    ~binarize_th() override;

    // A frame's requests, shared by the owner and the workers it asks to help. The owner
    // prepares every request (prepareRequest), lists the workers in `jobs`, sets
    // `outstanding` to the number of requests plus helpers and publishes `count`; then
    // it and each helper take the next request in slot order until none is left
    // (runShared). Each request counts itself off when it is done, each helper when it
    // stops taking; whoever brings the count to 0 wakes the owner. One per owner.
    struct DoneSignal {
        std::mutex mutex;
        std::condition_variable finished;
        std::atomic<int> outstanding{0};
        std::vector<binarize_th*> jobs;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> count{0};

        // Counts one off; wakes the owner at 0.
        void CountOff() noexcept;
    };
    // Set before the first hand-over (the request flag orders it for the worker).
    void setDoneSignal(DoneSignal* signal);
    // The owner's memo of this frame's large regions (null: none). Set like the signal.
    void setFillMemo(TFillMemo* memo);
    // The owner's pool of region growers (null: the worker uses its own).
    void setFillPool(TRegionFillPool* pool);
    // The longest side a cut-out may have, in pixels (0: any). A region that grows
    // longer is a container (a window, a panel, the ground inside a frame), not an
    // object: that threshold fails and the other one is tried. Set like the signal.
    void setObjectSideLimit(int pixels);

    // Shared by all workers; set once before any worker of a run starts, read afterwards.
    static std::atomic<double> MIN_BORDER_RATIO;
    static std::atomic<double> MIN_OCCUPATION_RATIO;
    static std::atomic<double> MAX_4SIDES_EDGE_RATIO;
    static bool setShareParams(double minBorderRatio, double minOccupationRatio,
                               double max4SidesEdgeRatio);

    // Hands over one candidate. grey and edges must stay unchanged, and contour must
    // stay in place, until getIsEnd() is true again.
    bool setRequiredData(const cv::Mat& grey, const cv::Mat& edges, int slotNo,
                         TContour& contour);
    // Like setRequiredData, but wakes nobody: the request waits in the owner's shared
    // list for whichever thread takes it (runShared).
    void prepareRequest(const cv::Mat& grey, const cv::Mat& edges, int slotNo,
                        TContour& contour);
    // Wakes the worker (started) to take requests from its done signal's list; it
    // counts itself off the signal when none is left.
    void help() noexcept;
    // Takes and runs the next prepared request of the list until none is left, on the
    // calling thread.
    static void runShared(DoneSignal& signal) noexcept;
    bool getIsEnd() const;
    bool getIsRunning() const;
    // After getIsEnd(): true with the slot number when the candidate was cut out (its
    // done flag is cleared for checking); false (done set) when it failed.
    bool getResultData(int& slotNo);


    // The binarization itself; run by the worker's body on the candidate of the request.
    // On success dst holds the object image of the size of outRect (the candidate's
    // binImage shares it; dst is only ever reassigned, never written in place).
    bool binarizeFromContours(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& box,
                              cv::Mat& dst, cv::Rect& outRect, TContour& c);
    // Grows the object from the edge pixels of box in the thresholded frame `bin`
    // (255 = at the threshold) and leaves it in the frame-sized image dst.
    // Reads the candidate's labelMask through the candidate of the last hand-over.
    bool set_dst_mat(const cv::Mat& bin, const cv::Mat& edges, const cv::Rect& box, cv::Mat& dst,
                     cv::Rect& outRect);
    // False when a border strip of width n is mostly object but nearly edgeless: a region
    // cut off by the frame border rather than bounded by an edge.
    bool check4Sides(const cv::Mat& bin, const cv::Mat& edges, int n) const;

protected:
    void Execute() override;
    // Wakes a worker that sleeps idle, so that Terminate() ends it at once.
    void OnTerminate() override;

private:
    // The grey levels lo .. hi (both included) that count as thresholded.
    struct LevelRange {
        uchar lo;
        uchar hi;
    };
    // Grows the object of box from the image `src`, whose pixels count as thresholded
    // within `levels`, and returns it as a fresh image of its box. False when nothing
    // was reached or the region fails the border test.
    // memo: the frame's large regions of src (null: none).
    bool cutObject(TRegionFill& fill, const cv::Mat& src, LevelRange levels, const cv::Mat& edges,
                   const cv::Rect& box, const cv::Mat& labelMask, TFillMemo* memo,
                   cv::Mat& object, cv::Rect& objectBox);
    // Runs the request of the last hand-over on the calling thread and raises isEnd.
    void runRequest() noexcept;
    // check4Sides on counts: objectPixels(strip) gives the object pixels of a strip of
    // the w x h box, edges is the edge image of the box.
    static bool bordersBounded(int w, int h, int n, const cv::Mat& edges,
                               const std::function<int(const cv::Rect&)>& objectPixels);
    // The border test of one strip: mostly object, nearly no edge.
    static bool stripUnbounded(const cv::Rect& strip, int objectPixels, int edgePixels);
    static bool mostlyObject(const cv::Rect& strip, int objectPixels);
    // True when the cut-out whose marks so far have the box q fails the border test
    // whatever else it marks. objectPixels counts the marks in a strip of the frame,
    // sideEdges(side, strip) the edge pixels of the strip along side 0 (left), 1 (right),
    // 2 (top) or 3 (bottom) of the frame.
    static bool frameStripFails(const cv::Rect& q, const cv::Size& frame,
                                const std::function<int(const cv::Rect&)>& objectPixels,
                                const std::function<int(int, const cv::Rect&)>& sideEdges);

    // Width of the border strips of the cut-out's test.
    static constexpr int kBorderStrip = 4;

    bool result = false;
    const cv::Mat* grey = nullptr;
    const cv::Mat* edges = nullptr;
    cv::Rect labelCopy;
    cv::Mat dst;
    cv::Rect outRect;
    int slotNo = 0;
    TContour* contour = nullptr;
    std::atomic<bool> isEnd{true};
    std::atomic<bool> request{false};
    std::atomic<bool> isRunning{false};
    std::atomic<bool> helping{false};

    DoneSignal* doneSignal = nullptr;
    TFillMemo* fillMemo = nullptr;
    TRegionFillPool* fillPool = nullptr;
    int objectSideLimit = 0;
    // The grower of cut-outs without a pool, kept from frame to frame.
    TRegionFill ownFill;

    // Only for the idle wait: the flags above carry the handshake itself.
    std::mutex wakeMutex;
    std::condition_variable wake;
};
