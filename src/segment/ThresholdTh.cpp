#include "segment/ThresholdTh.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nslib/nsDebug.h"
#include "platform/MessagePump.h"
#include "settings/MorvaneDef.h"

namespace {

// Frames in a row within the label-count limit before the smoothing level is checked.
constexpr int kCalmFramesPerCheck = 120;
// The level drops only when the label count is below this share of the limit.
constexpr double kCalmShare = 0.75;
// A cache entry older than this many frame passes is dropped.
constexpr int kCacheMaxAge = 5;

// The grey image of a queued frame. BGR is what the frame source gives; BGRA (as screen
// grabbers hand pictures over) and grey give the same grey levels as their BGR picture.
// Any other layout throws cv::Exception.
void toGrey(const cv::Mat& frame, cv::Mat& grey) {
    if (frame.type() == CV_8UC1)
        frame.copyTo(grey);
    else if (frame.type() == CV_8UC4)
        cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
    else
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
}

}  // namespace

ContourBoxKey contourBoxKey(const cv::Rect& box) { return {box.x, box.y, box.width, box.height}; }

std::map<ContourBoxKey, int> labelBoxesFromStats(const cv::Mat& stats, double minObjectArea) {
    std::map<ContourBoxKey, int> boxes;
    for (int i = 1; i < stats.rows; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH),
                           stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (static_cast<double>(box.width * box.height) >= minObjectArea)
            boxes[contourBoxKey(box)] = i;
    }
    return boxes;
}

ThresholdTh::ThresholdTh(bool createSuspended) {
    MRVN::loadInputSetting(inputSetting);
    workers.resize(std::clamp(inputSetting.maxObjDetectThread, 0, MAX_SLOTS));
    helperCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1;
    if (!createSuspended) Start();
}

ThresholdTh::~ThresholdTh() {
    // The owner normally calls end() first; this only makes sure that no thread outlives
    // the object.
    {
        std::lock_guard lock(queueMutex);
        endRequest.store(true);
    }
    queueChanged.notify_all();
    frameDone.notify_all();
    Terminate();
    WaitFor();
    freeWorkers();
}

// The body may not have set `running` yet right after Start(); it counts as active
// until it has returned, so that end() never frees the workers under a starting body.
bool ThresholdTh::bodyActive() const { return running.load() || (Started() && !Finished()); }

void ThresholdTh::freeWorkers() {
    for (auto& worker : workers) {
        if (!worker) continue;
        worker->Terminate();
        worker->WaitFor();
        worker.reset();
    }
    for (auto& helper : helpers) {
        helper->Terminate();
        helper->WaitFor();
    }
    helpers.clear();
}

void ThresholdTh::setObjectSides(const ObjectSides& sides) {
    objectSides = sides;
    groundCut.SetObjectSides(sides.minObjectSide, sides.maxObjectSide);
}

void ThresholdTh::OnTerminate() {
    { std::lock_guard lock(queueMutex); }
    queueChanged.notify_all();
    frameDone.notify_all();
}

bool ThresholdTh::addFrame(int frameNo, cv::Mat& frame, FrameHandover handover) {
    bool queued = false;
    bool refused = false;
    try {
        std::lock_guard lock(queueMutex);
        if (static_cast<long long>(frameQueue.size()) > inputSetting.maxImage) {
            refused = true;
        } else {
            frameQueue.emplace_back(frameNo,
                                    handover == FrameHandover::Lend ? frame : frame.clone());
            queued = true;
            queueChanged.notify_one();
        }
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.msg.c_str());
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
    if (refused) nsPlatform::ProcessMessages();
    nsPlatform::ProcessMessages();
    return queued;
}

bool ThresholdTh::getResult(int& frameNo, cv::Mat& frame, std::unique_ptr<ContourMap>& contours) {
    bool found = false;
    try {
        std::lock_guard lock(queueMutex);
        if (!results.empty()) {
            auto& [number, result] = *results.begin();
            frameNo = number;
            frame = result.frame;
            contours = std::move(result.contours);
            found = true;
        }
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
    nsPlatform::ProcessMessages();
    return found;
}

bool ThresholdTh::deleteResult(int frameNo) {
    bool erased = false;
    try {
        std::lock_guard lock(queueMutex);
        auto it = results.find(frameNo);
        if (it != results.end()) {
            results.erase(it);
            erased = true;
        }
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
    }
    if (erased) nsPlatform::ProcessMessages();
    return erased;
}

bool ThresholdTh::waitFrameDone(int frameNo, int timeoutMs) {
    std::unique_lock lock(queueMutex);
    frameDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return doneFrameNo >= frameNo || endRequest.load() || Terminated(); });
    return doneFrameNo >= frameNo;
}

bool ThresholdTh::end() {
    if (!bodyActive()) return true;
    {
        // Under the queue lock, so that a body about to wait for a frame sees it.
        std::lock_guard lock(queueMutex);
        endRequest.store(true);
    }
    queueChanged.notify_all();
    frameDone.notify_all();
    // The body clears running just before it returns, so once it has finished it is
    // no longer active.
    WaitForPumping();
    freeWorkers();
    return true;
}

void ThresholdTh::Execute() {
    medianLevel = 0;
    inLimitCount = 0;
    running.store(true);
    binarize_th::setShareParams(inputSetting.minBorderRatio, inputSetting.minOccupationRatio,
                                inputSetting.max4SidesEdgeRatio);

    auto finish = [this] {
        nsPlatform::SleepMs(10);
        running.store(false);
        Terminate();
    };
    // A frame that gave no result is done all the same.
    auto dropped = [this](int frameNo) {
        {
            std::lock_guard lock(queueMutex);
            doneFrameNo = frameNo;
        }
        frameDone.notify_all();
    };

    try {
        while (!Terminated() && !endRequest.load()) {
            cv::Mat frame;
            bool taken = false;
            {
                std::unique_lock lock(queueMutex);
                // Idle: sleeps until a frame, end() or Terminate() wakes it.
                if (frameQueue.empty()) {
                    queueChanged.wait(lock, [this] {
                        return !frameQueue.empty() || endRequest.load() || Terminated();
                    });
                    continue;
                }
                try {
                    auto& entry = frameQueue.front();
                    currentFrameNo = entry.first;
                    frame = entry.second;
                    toGrey(frame, greyImage);
                    taken = true;
                } catch (const std::exception& e) {
                    nsDebug::sprintf("Exception Msg=[%s]", e.what());
                }
                frameQueue.pop_front();
            }
            if (!taken) {
                dropped(currentFrameNo);
                continue;
            }

            auto contours = std::make_unique<ContourMap>();
            bool segmented = false;
            try {
                prepareEdges(greyImage, edgeImage);
                segmented = nsThreshold(greyImage, frame, edgeImage, *contours, medianLevel);
            } catch (const std::exception& e) {
                nsDebug::sprintf("Frame Thread Err=[%s]", e.what());
            }
            if (!segmented) {
                dropped(currentFrameNo);
                continue;
            }

            {
                std::lock_guard lock(queueMutex);
                try {
                    results[currentFrameNo] = Result{frame, std::move(contours)};
                    if (static_cast<long long>(results.size()) > inputSetting.maxObjDetect)
                        results.erase(results.begin());
                } catch (const std::exception& e) {
                    nsDebug::sprintf("Exception Msg=[%s]", e.what());
                }
                doneFrameNo = currentFrameNo;
            }
            frameDone.notify_all();
            // A run loop waiting for work collects the result at once.
            nsPlatform::WakeMessages();
        }
    } catch (...) {
        // Leaves the body; the thread layer reports what escaped.
        finish();
        throw;
    }
    finish();
}

void ThresholdTh::prepareEdges(const cv::Mat& grey, cv::Mat& edges) {
    const cv::Mat* source = &grey;
    if (medianLevel > 0) {
        cv::medianBlur(grey, smoothed, 2 * medianLevel + 1);
        source = &smoothed;
    }
    cv::Canny(*source, edges, inputSetting.cannyThreshold1, inputSetting.cannyThreshold2, 3, false);
}

bool ThresholdTh::nsThreshold(const cv::Mat& grey, const cv::Mat& colourFrame, cv::Mat& edges,
                              ContourMap& contours, int& level) {
    try {
        cv::Mat unused;
        // The refined cut looks for what differs from its ground on a thread of its
        // own while the edges' candidates are made; it is waited for on every way out,
        // as it reads the frame.
        struct WaitOnLeaving {
            TSideTask& task;
            ~WaitOnLeaving() {
                try {
                    task.Wait();
                } catch (...) {
                }
            }
        } waitOnLeaving{groundTask};
        if (groundCut.Enabled()) groundTask.Start([&] { groundCut.Find(colourFrame); });
        make_contour_list(colourFrame, edges, grey, labelImage, contours, level);
        calcThreshold2(contours, edges, unused, grey);
        if (groundTask.Pending()) {
            // A failure there costs the frame only the ground's candidates.
            try {
                groundTask.Wait();
                groundCut.Add(contours);
            } catch (const std::exception& e) {
                nsDebug::sprintf("Cut against the ground failed: [%s]", e.what());
            }
        }
        return true;
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("func=[%s],line=[%d],msg=[%s]", "ThresholdTh::nsThreshold", e.line,
                         e.msg.c_str());
    } catch (const std::exception& e) {
        nsDebug::sprintf("nsThreshold Err=[%s]", e.what());
        nsPlatform::ProcessMessages();
        nsPlatform::SleepMs(10);
    }
    return false;
}

// Smoothing control: one step more per cluttered frame (label count above the limit),
// one step less per 120 calm frames in a row, and only while the count stays below
// three quarters of the limit.
void ThresholdTh::updateMedianLevel(int labelCount, int& level) {
    const int limit = inputSetting.maxObjDetectThread;
    if (labelCount > limit) {
        ++level;
        inLimitCount = 0;
    } else if (inLimitCount < kCalmFramesPerCheck) {
        ++inLimitCount;
    } else {
        if (level > 0 && static_cast<double>(labelCount) / limit < kCalmShare) --level;
        inLimitCount = 1;
    }
}

bool ThresholdTh::make_contour_list(const cv::Mat& /*unused*/, cv::Mat& edges, const cv::Mat& grey,
                                    cv::Mat& labels, ContourMap& contours, int& level) {
    contours.clear();

    const int n =
        cv::connectedComponentsWithStats(edges, labels, labelStats, labelCentroids, 8, CV_32S);
    updateMedianLevel(n, level);

    // The component boxes in key order, each with its cache entry (none: a new component).
    struct Component {
        cv::Rect box;
        int label;
        int cached;  // index of the cache entry; -1: none
    };
    // Both the boxes and the cache go in ascending key order: one walk finds every entry.
    const std::vector<ContourBoxKey>& keys = contourCache.keys;
    std::size_t at = 0;
    std::vector<Component> components;
    for (const auto& [key, label] : labelBoxesFromStats(labelStats, inputSetting.minObjectArea)) {
        const cv::Rect box(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key));
        while (at < keys.size() && keys[at] < key) ++at;
        const bool found = at < keys.size() && keys[at] == key;
        components.push_back({box, label, found ? static_cast<int>(at) : -1});
    }

    // Every candidate is made on all processor cores first. A new component's box of the
    // edge image will hold exactly its own mask, so its samples are read from the mask,
    // and no candidate depends on another.
    const int count = static_cast<int>(components.size());
    std::vector<TContour> made(components.size());
    std::vector<char> measured(components.size(), 0);
    std::vector<std::exception_ptr> failed(components.size());
    const auto make = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const Component& c = components[k];
            try {
                if (c.cached < 0) {
                    cv::Mat mask;
                    setBinarizeFromLabeling(labels, c.label, c.box, mask);
                    measured[k] = made[k].initFromMask(c.box, grey, mask) ? 1 : 0;
                } else {
                    made[k] = contourCache.entries[static_cast<std::size_t>(c.cached)];
                }
            } catch (...) {
                failed[k] = std::current_exception();
            }
        }
    };
    if (count > 1)
        cv::parallel_for_(cv::Range(0, count), make);
    else
        make(cv::Range(0, count));

    // Then they take their slots in key order, and each new component writes its mask
    // into its box of the edge image, so that where boxes overlap the later one's pixels
    // stay. A candidate that could not be measured leaves its slot free for the next one.
    int taken = 0;
    for (std::size_t k = 0; k < components.size(); ++k) {
        if (taken == MAX_SLOTS) return false;
        if (failed[k]) std::rethrow_exception(failed[k]);
        const Component& c = components[k];
        // The slots go up one by one: the record is the last one, or a new one after it.
        auto last = contours.empty() ? contours.end() : std::prev(contours.end());
        if (last == contours.end() || last->first != taken)
            last = contours.emplace_hint(contours.end(), taken, TContour());
        TContour& candidate = last->second;
        candidate = std::move(made[k]);
        if (c.cached < 0) {
            const cv::Mat& mask = candidate.labelMask;
            for (int r = 0; r < c.box.height; ++r)
                std::memcpy(edges.ptr<uchar>(c.box.y + r) + c.box.x, mask.ptr<uchar>(r),
                            static_cast<std::size_t>(c.box.width));
            if (measured[k]) ++taken;
        } else {
            contourCache.entries[static_cast<std::size_t>(c.cached)].age = 0;
            ++taken;
        }
    }
    return true;
}

bool ThresholdTh::setBinarizeFromLabeling(const cv::Mat& labels, int label, const cv::Rect& box,
                                          cv::Mat& out) {
    if (out.size() != box.size() || out.type() != CV_8UC1) out.create(box.size(), CV_8UC1);
    for (int r = 0; r < box.height; ++r) {
        const int* l = labels.ptr<int>(box.y + r) + box.x;
        uchar* o = out.ptr<uchar>(r);
        int c = 0;
#if defined(__SSE2__)
        // 16 labels at a time: the 32-bit all-ones of a match packs down to a byte of 255.
        const __m128i want = _mm_set1_epi32(label);
        for (; c + 16 <= box.width; c += 16) {
            const auto at = [&](int k) {
                return _mm_cmpeq_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + c + 4 * k)), want);
            };
            const __m128i lo = _mm_packs_epi32(at(0), at(1));
            const __m128i hi = _mm_packs_epi32(at(2), at(3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + c), _mm_packs_epi16(lo, hi));
        }
#endif
        for (; c < box.width; ++c) o[c] = l[c] == label ? 255 : 0;
    }
    return true;
}

void ThresholdTh::collect(std::vector<int>& pending) {
    {
        std::unique_lock lock(workersDone.mutex);
        workersDone.finished.wait(
            lock, [this] { return workersDone.outstanding.load(std::memory_order_acquire) == 0; });
    }
    for (const int slot : pending) {
        int done = 0;
        workers[slot]->getResultData(done);
    }
    pending.clear();
}

// Order key of a candidate's cut-out: its dark threshold (0..255); a candidate with
// only a bright one after those, brightest first; one without any last.
int ThresholdTh::takingOrder(const TContour& candidate) {
    int dark = -1;
    int bright = -1;
    if (!candidate.get_threshold(binarize_th::MIN_BORDER_RATIO.load(), &dark, &bright)) return 512;
    if (dark >= 0) return dark;
    return bright >= 0 ? 256 + (255 - bright) : 512;
}

bool ThresholdTh::calcThreshold2(ContourMap& contours, const cv::Mat& edges, cv::Mat& /*unused*/,
                                 const cv::Mat& grey) {
    const int limit = std::min(inputSetting.maxObjDetectThread, static_cast<int>(workers.size()));

    // Regions filled for the previous frame belong to its grey image.
    fillMemo.Reset();

    // The helping threads run from their first frame on. One that cannot start fails
    // the hand-out before any request is out, and the next frame tries again.
    const std::size_t wanted = static_cast<std::size_t>(helperCount);
    while (helpers.size() < wanted) {
        auto helper = std::make_unique<binarize_th>(true);
        helper->setDoneSignal(&workersDone);
        helper->setFillMemo(&fillMemo);
        helper->setFillPool(&fillPool);
        helper->setObjectSideLimit(objectSides.maxObjectSide);
        helpers.push_back(std::move(helper));
    }
    for (auto& helper : helpers)
        if (!helper->Started()) helper->Start();

    // Hand-out, ascending slot order: every request is prepared first; this thread and
    // the helpers then take them darkest first (see below).
    std::vector<int> pending;
    auto& jobs = workersDone.jobs;
    jobs.clear();
    std::vector<std::pair<int, binarize_th*>> byLevel;
    for (auto& [slot, candidate] : contours) {
        if (candidate.done) continue;
        if (slot < limit) {
            auto& worker = workers[slot];
            if (!worker) {
                worker = std::make_unique<binarize_th>(true);
                worker->setFillMemo(&fillMemo);
                worker->setFillPool(&fillPool);
                worker->setObjectSideLimit(objectSides.maxObjectSide);
            }
            worker->prepareRequest(grey, edges, slot, candidate);
            byLevel.emplace_back(takingOrder(candidate), worker.get());
            pending.push_back(slot);
        } else {
            candidate.done = true;  // beyond the workers: never binarized, stays invalid
        }
    }

    // Small thresholds first: a large region that several candidates reach at nearby
    // thresholds is then grown from the one just filled below it (fill memo), not filled
    // again from far below. The results do not depend on the order.
    std::stable_sort(byLevel.begin(), byLevel.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [level, job] : byLevel) jobs.push_back(job);

    // From here on nothing throws until every request is done.
    const std::size_t helping = std::min(jobs.empty() ? 0 : jobs.size() - 1, helpers.size());
    workersDone.next.store(0, std::memory_order_relaxed);
    workersDone.outstanding.store(static_cast<int>(jobs.size() + helping),
                                  std::memory_order_relaxed);
    workersDone.count.store(jobs.size(), std::memory_order_release);
    for (std::size_t k = 0; k < helping; ++k) helpers[k]->help();
    binarize_th::runShared(workersDone);
    collect(pending);

    // Check the candidates that were cut out (done was cleared by getResultData).
    for (auto& [slot, candidate] : contours) {
        if (candidate.done) continue;
        const cv::Rect& r = candidate.rect;
        candidate.valid = !candidate.binImage.empty() && cv::countNonZero(candidate.binImage) > 0 &&
                          !(r.x == 0 && r.width == edges.cols);
        candidate.done = true;
    }

    mergeObjects(contours);
    updateCache(contours);
    return true;
}

namespace {

// True when some pixel is set in both images (of one size): their AND is not all zero.
bool sharePixel(const cv::Mat& a, const cv::Mat& b) {
    for (int r = 0; r < a.rows; ++r) {
        const uchar* p = a.ptr<uchar>(r);
        const uchar* q = b.ptr<uchar>(r);
        for (int c = 0; c < a.cols; ++c)
            if ((p[c] & q[c]) != 0) return true;
    }
    return false;
}

}  // namespace

// One pass over the valid objects in slot order: an object absorbs every later object
// it shares a pixel with, growing as it goes. Objects compared before a growth are not
// compared again.
void ThresholdTh::mergeObjects(ContourMap& contours) const {
    std::vector<TContour*> valid;
    for (auto& [slot, candidate] : contours)
        if (candidate.valid) valid.push_back(&candidate);

    for (size_t i = 0; i < valid.size(); ++i) {
        TContour& a = *valid[i];
        if (!a.valid) continue;
        for (size_t j = i + 1; j < valid.size(); ++j) {
            TContour& b = *valid[j];
            if (!b.valid) continue;
            const cv::Rect& ra = a.rect;
            const cv::Rect& rb = b.rect;
            const bool overlap =
                std::max(ra.x, rb.x) < std::min(ra.x + ra.width, rb.x + rb.width) &&
                std::max(ra.y, rb.y) < std::min(ra.y + ra.height, rb.y + rb.height);
            if (!overlap) continue;

            // Shared pixels can only lie where the boxes meet; the merged object is drawn
            // on the canvas of the union box (outside it a frame-sized canvas is 0).
            const cv::Rect meet = ra & rb;
            if (!sharePixel(a.binImage(meet - ra.tl()), b.binImage(meet - rb.tl()))) continue;
            const cv::Rect u = ra | rb;
            // Two objects that would make a container together stay two.
            const int limit = objectSides.maxObjectSide;
            if (limit > 0 && std::max(u.width, u.height) > limit) continue;
            cv::Mat merged = cv::Mat::zeros(u.size(), CV_8UC1);
            a.binImage.copyTo(merged(ra - u.tl()));
            cv::Mat place = merged(rb - u.tl());
            cv::bitwise_or(place, b.binImage, place);
            a.rect = u;
            a.binImage = merged;
            b.valid = false;
        }
    }
}

// Aging and update in one merge of the cache with the frame's candidates, both in key
// order: an entry of age 5 or more is dropped, every other entry grows one older, and a
// candidate whose box has no entry left is stored (a copy, age 0). An existing entry is
// never refreshed.
void ThresholdTh::updateCache(ContourMap& contours) {
    // The candidates in key order; of several with one box the lowest slot first. The
    // slots of make_contour_list already go in key order.
    std::vector<std::pair<ContourBoxKey, TContour*>> fresh;
    fresh.reserve(contours.size());
    for (auto& [slot, candidate] : contours)
        fresh.emplace_back(contourBoxKey(candidate.labelRect), &candidate);
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(fresh.begin(), fresh.end(), byKey))
        std::stable_sort(fresh.begin(), fresh.end(), byKey);

    ContourCache& old = contourCache;
    ContourCache& next = cacheSpare;
    next.keys.clear();
    next.entries.clear();
    next.keys.reserve(old.keys.size() + fresh.size());
    next.entries.reserve(old.keys.size() + fresh.size());

    // A copy that fails leaves no entry behind; the first failure is passed on.
    std::exception_ptr failed;
    std::size_t i = 0;
    std::size_t f = 0;
    while (i < old.keys.size() || f < fresh.size()) {
        if (i < old.keys.size() && (f == fresh.size() || !(fresh[f].first < old.keys[i]))) {
            TContour& entry = old.entries[i];
            if (entry.age >= kCacheMaxAge) {
                ++i;  // dropped
                continue;
            }
            ++entry.age;
            // Candidates of this box were served by it: nothing to store.
            while (f < fresh.size() && fresh[f].first == old.keys[i]) ++f;
            next.keys.push_back(old.keys[i]);
            next.entries.push_back(std::move(entry));
            ++i;
            continue;
        }
        const ContourBoxKey key = fresh[f].first;
        TContour& candidate = *fresh[f].second;
        candidate.age = 0;
        try {
            next.entries.push_back(candidate.SharingImages());
            next.keys.push_back(key);
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
        while (f < fresh.size() && fresh[f].first == key) ++f;
    }
    std::swap(contourCache, cacheSpare);
    // The dropped entries are freed here; the moved ones leave empty shells.
    cacheSpare.entries.clear();
    if (failed) std::rethrow_exception(failed);
}
