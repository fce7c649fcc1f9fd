#include "run/InputRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/MessagePump.h"
#include "run/TRunDriver.h"

namespace MRVN {

namespace {

using ContourMap = std::map<int, TContour>;

struct FeedResult {
    int noResult = 0;
    bool stuck = false;  // segmentation gave nothing back for a minute
};

// The frames of one feed through a new segmentation of the driver.
FeedResult runFeed(InputFeed& feed, TRunDriver& driver, const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    // A frame takes milliseconds; a minute without any result means segmentation
    // is stuck.
    constexpr auto kQuiet = std::chrono::seconds(60);
    FeedResult result;
    driver.startSegmentation();
    while (feed.more() || driver.outstanding() > 0) {
        // A stopped run reads no further frame; those already read are finished.
        if (stop && stop()) feed.stop();
        // Read before the pass: a pass that then finds no result leaves only frames
        // that segmentation dropped.
        const bool settled = !feed.more() && driver.settled();
        if (driver.pass(feed)) continue;
        if (settled || Clock::now() - driver.lastProgress() > kQuiet) {
            result.noResult = driver.outstanding();
            result.stuck = !settled;
            break;
        }
        nsPlatform::SleepMs(1);
    }
    driver.stopSegmentation();
    return result;
}

}  // namespace

InputRunResult RunInputFrames(const std::vector<Input>& inputs, TRunDriver& driver,
                              const FrameSeen& seen, const std::function<bool()>& stop,
                              std::vector<std::string>* notes, int framesBefore,
                              InputCut cut) {
    InputRunResult result;
    if (notes) notes->clear();
    if (cut == InputCut::Carried) {
        InputFeed feed(inputs, seen, framesBefore);
        result.noResult = runFeed(feed, driver, stop).noResult;
        if (notes) *notes = feed.takeNotes();
        feed.rethrowInputError();
        result.framesRead = feed.framesRead();
        return result;
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // The feed of one input numbers its origins 0: they name input k.
        const FrameSeen seenHere = [&](int frameNo, const FrameOrigin& origin) {
            if (!seen) return;
            FrameOrigin named = origin;
            named.input = k;
            seen(frameNo, named);
        };
        InputFeed feed({inputs[k]}, seenHere, framesBefore + result.framesRead);
        const FeedResult one = runFeed(feed, driver, stop);
        if (notes) {
            std::vector<std::string> found = feed.takeNotes();
            notes->insert(notes->end(), found.begin(), found.end());
        }
        result.framesRead += feed.framesRead();
        result.noResult += one.noResult;
        feed.rethrowInputError();
        // A stopped input was stopped by the caller, or read to its end just before.
        if (one.stuck || (stop && stop())) break;
    }
    return result;
}

namespace {

// The run of RunInputFramesInParallel: the inputs ("units"), what their threads
// ("lanes") have labelled and the calling thread has not yet handed on, and how far
// it got. Everything below the mutex is guarded by it.
class ParallelRun {
public:
    ParallelRun(const std::vector<Input>& inputs_, typLearnDataSet& dataSet_, int lanes)
        : inputs(inputs_), dataSet(dataSet_), units(inputs_.size()),
          // A few frames of later inputs may wait, so that no lane idles for long
          // behind a slow input before them.
          maxAhead(2 * lanes + 2) {}

    void start(int lanes) {
        for (int i = 0; i < lanes; ++i) threads.emplace_back([this] { lane(); });
    }

    // Ends the lanes (once their inputs have stopped) and waits for them.
    void end() {
        {
            std::lock_guard lock(mutex);
            ending.store(true);
        }
        changed.notify_all();
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
    }

    ~ParallelRun() { end(); }

    InputRunResult handOn(const OrderedFrame& frame, const std::function<bool()>& stop,
                          std::vector<std::string>* notes);

private:
    struct Labelled {
        int frameNo = 0;  // counted in its input, from 1
        FrameOrigin origin;
        cv::Mat image;
        std::unique_ptr<ContourMap> candidates;
    };
    struct Unit {
        std::deque<Labelled> frames;  // labelled, not yet handed on
        bool finished = false;
        int framesRead = 0;
        int noResult = 0;
        bool stuck = false;
        std::vector<std::string> notes;
        std::exception_ptr error;
    };

    void lane();
    void runUnit(std::size_t k, TRunDriver& driver, std::map<int, FrameOrigin>& origins);
    // Whether the frames of input k are still wanted.
    bool wanted(std::size_t k) const {
        return !ending.load() && !stopped.load() && k <= lastInput.load();
    }

    const std::vector<Input>& inputs;
    typLearnDataSet& dataSet;
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Unit> units;
    std::size_t nextInput = 0;  // the next input a lane takes
    std::size_t head = 0;       // the input whose frames are handed on now
    int ahead = 0;              // frames of inputs after the head waiting
    const int maxAhead;
    // Written under the lock, read by the lanes also without it.
    std::atomic<bool> ending{false};   // the run is over: nothing more is handed on
    std::atomic<bool> stopped{false};  // the caller's stop(): no further input
    std::atomic<std::size_t> lastInput{static_cast<std::size_t>(-1)};  // none after it
};

void ParallelRun::lane() {
    std::size_t k = 0;  // the input this lane is on
    std::map<int, FrameOrigin> origins;  // frames of input k read and not yet back
    TRunDriver driver(dataSet, [&](int frameNo, cv::Mat& image,
                                   std::unique_ptr<ContourMap>& candidates) {
        Labelled done;
        done.frameNo = frameNo;
        const auto found = origins.find(frameNo);
        if (found != origins.end()) {
            done.origin = found->second;
            origins.erase(found);
        }
        done.origin.input = k;
        done.image = image;
        done.candidates = std::move(candidates);
        std::unique_lock lock(mutex);
        // Frames wait in a bounded number: those of later inputs together, and the
        // head's until the writer takes them. The head's frames already read are
        // handed on also after a stop.
        changed.wait(lock, [&] {
            return (k == head ? static_cast<int>(units[k].frames.size()) < maxAhead
                              : ahead < maxAhead) ||
                   !wanted(k);
        });
        if (ending.load() || (k != head && !wanted(k))) return;
        if (k != head) ++ahead;
        units[k].frames.push_back(std::move(done));
        changed.notify_all();
    });
    driver.logNowhere();
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (nextInput >= units.size() || !wanted(nextInput)) return;
            k = nextInput++;
        }
        origins.clear();
        runUnit(k, driver, origins);
    }
}

void ParallelRun::runUnit(std::size_t k, TRunDriver& driver,
                          std::map<int, FrameOrigin>& origins) {
    Unit result;
    try {
        const InputRunResult run = RunInputFrames(
            {inputs[k]}, driver, [&](int frameNo, const FrameOrigin& origin) { origins[frameNo] = origin; },
            [&] { return !wanted(k); }, &result.notes);
        result.framesRead = run.framesRead;
        result.noResult = run.noResult;
    } catch (...) {
        // The segmentation of a driver that threw is started anew for the next input.
        result.error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    Unit& unit = units[k];
    unit.framesRead = result.framesRead;
    unit.noResult = result.noResult;
    unit.notes = std::move(result.notes);
    unit.error = result.error;
    unit.finished = true;
    // No input after one that failed is started.
    if (unit.error && k < lastInput.load()) lastInput.store(k);
    changed.notify_all();
}

InputRunResult ParallelRun::handOn(const OrderedFrame& frame, const std::function<bool()>& stop,
                                   std::vector<std::string>* notes) {
    InputRunResult result;
    for (std::size_t k = 0; k < units.size(); ++k) {
        for (;;) {
            Labelled next;
            bool finished = false;
            {
                std::unique_lock lock(mutex);
                // The caller's stop is asked here, on its own thread, now and then.
                changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                    return !units[k].frames.empty() || units[k].finished;
                });
                if (stop && !stopped.load() && stop()) {
                    stopped.store(true);
                    changed.notify_all();
                }
                // Stopped before any lane took this input: it never will.
                if (stopped.load() && k >= nextInput) return result;
                Unit& unit = units[k];
                if (!unit.frames.empty()) {
                    next = std::move(unit.frames.front());
                    unit.frames.pop_front();
                } else if (unit.finished) {
                    finished = true;
                } else {
                    continue;
                }
            }
            changed.notify_all();  // room for the lane that waits with the head's frames
            if (finished) break;
            next.origin.input = k;
            frame(result.framesRead + next.frameNo, next.origin, next.image, next.candidates);
        }
        Unit& unit = units[k];
        result.framesRead += unit.framesRead;
        result.noResult += unit.noResult;
        if (notes) notes->insert(notes->end(), unit.notes.begin(), unit.notes.end());
        if (unit.error) std::rethrow_exception(unit.error);
        // Frames of the inputs after one that was stopped within would not get the
        // numbers a whole run gives them.
        if (stopped.load()) break;
        {
            std::lock_guard lock(mutex);
            head = k + 1;
            if (head < units.size()) ahead -= static_cast<int>(units[head].frames.size());
        }
        changed.notify_all();
    }
    return result;
}

}  // namespace

InputRunResult RunInputFramesInParallel(const std::vector<Input>& inputs, int jobs,
                                        typLearnDataSet& dataSet, const OrderedFrame& frame,
                                        const std::function<bool()>& stop,
                                        std::vector<std::string>* notes) {
    if (notes) notes->clear();
    const int lanes = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(jobs, 1)), inputs.size()));
    ParallelRun run(inputs, dataSet, lanes);
    run.start(lanes);
    // The lanes end on every way out: the destructor stops what is left.
    InputRunResult result = run.handOn(frame, stop, notes);
    run.end();
    return result;
}

}  // namespace MRVN
