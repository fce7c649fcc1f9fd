#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ThreadBase.h"
#include "segment/GroundCut.h"
#include "segment/SideTask.h"
#include "segment/TContour.h"
#include "segment/binarize_th.h"
#include "settings/SettingsRecords.h"

// A component's bounding box as an ordered key: (x, y, width, height), compared
// lexicographically in that order.
using ContourBoxKey = std::tuple<int, int, int, int>;
ContourBoxKey contourBoxKey(const cv::Rect& box);

// The labels that become candidates: label statistics (as from
// cv::connectedComponentsWithStats, row 0 = background) to box -> label, for the labels
// whose box area is at least minObjectArea. Of several labels with one box the highest
// wins.
std::map<ContourBoxKey, int> labelBoxesFromStats(const cv::Mat& stats, double minObjectArea);

// The segmentation thread: turns numbered colour frames into maps of object candidates
// (slot number -> TContour). Frames are taken in arrival order; each is converted to
// grey, smoothed with a median whose strength follows the scene's clutter, edge
// detected, split into candidates and cut out by the binarization workers: one worker
// object per slot holds its candidate's request and result, and the segmentation
// thread and one helper thread per further processor core run the requests.
// Finished frames wait in a result store until collected, lowest frame number first.
//
//   created (suspended) --Start()--> running --end() / Terminate()--> stopping
//        --running cleared--> ended; end() then frees the workers; the owner deletes.
//
// Threads: addFrame, getResult, deleteResult, waitFrameDone and end are called on the
// owner's thread (the GUI thread in the program; a detector of the Python module calls
// them from one thread at a time); they take queueMutex for the queue and the store,
// and pump pending GUI messages (on the GUI thread) before they return. Everything
// else runs on the segmentation thread: the body, nsThreshold, make_contour_list,
// setBinarizeFromLabeling and calcThreshold2 (tests call those directly on a thread
// that was never started). The idle body sleeps on queueChanged;
// the segmentation thread binarizes together with its helping workers and then sleeps
// on workersDone until they are done; they share the frame's fill memo (its own lock).
class ThresholdTh : public nsPlatform::ThreadBase {
public:
    using ContourMap = std::map<int, TContour>;

    // Loads the input settings from the store. createSuspended false starts the body
    // at once; the run controller passes true and calls Start().
    explicit ThresholdTh(bool createSuspended);
    ~ThresholdTh() override;

    // How addFrame hands a frame over.
    enum class FrameHandover {
        Copy,  // the queue keeps a deep copy (the run loop reuses its frame buffers)
        Lend,  // the queue shares the pixels: the caller leaves them unchanged and alive
               // until waitFrameDone says the frame is done, or the thread has ended
    };
    // Queues a frame: 8-bit BGR (as the frame source gives them), BGRA or grey. False
    // (frame dropped by the caller) when the queue already holds more than maxImage
    // frames, or when the copy fails.
    bool addFrame(int frameNo, cv::Mat& frame, FrameHandover handover = FrameHandover::Copy);
    // For callers that number their frames upwards: waits until the frame numbered frameNo
    // (and every one queued before it) is done, its result in the store or the frame
    // dropped by a failed step. False when timeoutMs pass first or the thread is ending.
    // Not on the segmentation thread; takes queueMutex.
    bool waitFrameDone(int frameNo, int timeoutMs);
    // The finished frame with the lowest number: its number, its image (shared, not
    // copied) and its candidate map (moved out; a second call before deleteResult
    // hands out the same frame with an empty map). False when the store is empty.
    bool getResult(int& frameNo, cv::Mat& frame, std::unique_ptr<ContourMap>& contours);
    // Removes a collected result; false when the number is not stored.
    bool deleteResult(int frameNo);
    // Stops the body, waiting with the GUI pumped in 10 ms steps, then ends and frees
    // the binarization workers. Must not be called on the segmentation thread.
    bool end();

    // Segments one prepared frame: candidate list, then binarization and merging.
    // colourFrame is read by the refined cut only (setObjectSides). False when a step
    // raised an exception (frame dropped).
    bool nsThreshold(const cv::Mat& grey, const cv::Mat& colourFrame, cv::Mat& edges,
                     ContourMap& contours, int& medianLevel);

    // Labels the edge image and makes (or reuses from the cache) one candidate per
    // component box. Writes each new component's own mask into its box of edges.
    // Updates medianLevel by the label count. False when the 512 slots ran out.
    bool make_contour_list(const cv::Mat& unused, cv::Mat& edges, const cv::Mat& grey,
                           cv::Mat& labels, ContourMap& contours, int& medianLevel);
    // out = box-sized 8-bit mask, 255 where labels == label. A view of the right size
    // and type is cleared and written in place.
    bool setBinarizeFromLabeling(const cv::Mat& labels, int label, const cv::Rect& box,
                                 cv::Mat& out);
    // Binarizes the new candidates on the workers, checks them, merges overlapping
    // objects and ages and updates the candidate cache.
    bool calcThreshold2(ContourMap& contours, const cv::Mat& edges, cv::Mat& unused,
                        const cv::Mat& grey);

    static constexpr int MAX_SLOTS = 512;

    // The cut of the refined recognition, set before Start(); all zero (the default)
    // is the plain cut. What the classes' examples allow as object sizes, in pixels of
    // the longer side: a region longer than maxObjectSide is a container (a window,
    // a panel, the ground inside a frame), so the cut tries the candidate's other
    // threshold instead and two objects are not merged into one that long; the
    // objects inside a container are kept on their own.
    struct ObjectSides {
        int minObjectSide = 0;
        int maxObjectSide = 0;
    };
    void setObjectSides(const ObjectSides& sides);

protected:
    void Execute() override;
    // Wakes the idle body, so that Terminate() ends it at once.
    void OnTerminate() override;

private:
    struct Result {
        cv::Mat frame;
        std::unique_ptr<ContourMap> contours;
    };

    void prepareEdges(const cv::Mat& grey, cv::Mat& edges);
    void updateMedianLevel(int labelCount, int& level);
    // Waits until every request and helper has counted itself off, then collects the
    // result of each worker of `pending`.
    void collect(std::vector<int>& pending);
    static int takingOrder(const TContour& candidate);
    void mergeObjects(ContourMap& contours) const;
    void updateCache(ContourMap& contours);
    void freeWorkers();
    bool bodyActive() const;

    MRVN::typInputSetting inputSetting;
    ObjectSides objectSides;
    TGroundCut groundCut;  // segmentation thread, and its Find task (nsThreshold)
    TSideTask groundTask;  // runs groundCut.Find

    // Guarded by queueMutex.
    std::mutex queueMutex;
    // Wakes the idle body for a new frame or for the end.
    std::condition_variable queueChanged;
    std::deque<std::pair<int, cv::Mat>> frameQueue;
    std::map<int, Result> results;
    // The number of the last frame taken off the queue and done with; wakes waitFrameDone.
    int doneFrameNo = std::numeric_limits<int>::min();
    std::condition_variable frameDone;

    std::atomic<bool> running{false};
    std::atomic<bool> endRequest{false};

    // Segmentation thread only (and end()/the destructor once the body has finished).
    int currentFrameNo = 0;
    int medianLevel = 0;
    int inLimitCount = 0;
    std::vector<std::unique_ptr<binarize_th>> workers;
    binarize_th::DoneSignal workersDone;
    // Threads that help this one run the binarization requests, one per further
    // processor core: worker objects without a slot, started on the first frame.
    int helperCount = 0;
    std::vector<std::unique_ptr<binarize_th>> helpers;
    TFillMemo fillMemo;
    TRegionFillPool fillPool;
    // The candidate cache: an ordered map from box key to candidate, kept as two
    // vectors in ascending key order (the keys apart, so that a look-up walks 16-byte
    // keys). Each update builds the next cache in `cacheSpare`, whose buffers are kept.
    struct ContourCache {
        std::vector<ContourBoxKey> keys;
        std::vector<TContour> entries;
    };
    ContourCache contourCache;
    ContourCache cacheSpare;
    // Frame-sized working images, kept from frame to frame (reallocated only when the
    // frame size changes). The workers read grey and edges until the collection ends.
    cv::Mat greyImage;
    cv::Mat smoothed;
    cv::Mat edgeImage;
    cv::Mat labelImage;
    cv::Mat labelStats;
    cv::Mat labelCentroids;
};
