#include "recog/TBackGroundImage.h"

#include <algorithm>
#include <memory>
#include <string>

#include "recog/ClassMap.h"
#include "recog/DetectionLog.h"
#include "recog/MN.h"
#include "recog/ScoreTable.h"
#include "settings/FileNaming.h"
#include "settings/MorvaneDef.h"

TBackGroundImage::TBackGroundImage() = default;

TBackGroundImage::~TBackGroundImage() = default;

bool TBackGroundImage::SetInputSetting() {
    MRVN::loadInputSetting(inputSetting);
    return true;
}

bool TBackGroundImage::SetOutputSetting() {
    MRVN::loadOutputSetting(outputSetting);
    return true;
}

bool TBackGroundImage::SetDetectionClass(MRVN::typLearnDataSet& dataSet,
                                         std::map<int, TContour>& candidates) {
    if (dataSet.recognitionMode == MRVN::RecognitionMode::Refined) {
        refined.Label(dataSet, candidates);
        return true;
    }
    if (!MRVN::mhScores.BuiltFrom(MRVN::mh)) MRVN::mhScores.Build(MRVN::mh);

    // The stretches of all candidates to label, in slot order, one 128-row band each of
    // a buffer kept from frame to frame; then every score of the frame in one pass.
    pending.clear();
    for (auto& [slot, candidate] : candidates)
        if (candidate.valid && candidate.classNo == 0) pending.push_back(&candidate);
    const int band = MN::kSize;
    if (grids.rows < static_cast<int>(pending.size()) * band)
        grids.create(static_cast<int>(pending.size()) * band, band, CV_8UC1);

    // Stretched in parallel, one share of the candidates per processor core. A
    // candidate that cannot be stretched stops the labelling there: the candidates
    // before it are labelled as usual, then its exception is passed on.
    const int count = static_cast<int>(pending.size());
    failures.assign(pending.size(), nullptr);
    const auto stretchShare = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            try {
                cv::Mat grid = grids.rowRange(i * band, (i + 1) * band);
                const cv::Mat& image = pending[n]->binImage;
                if (image.type() == CV_8UC1) {
                    MRVN::StretchToGrid(image, grid);
                } else {
                    // As a fingerprint reads it: the first 128 bytes of each stretched row.
                    cv::Mat other;
                    MRVN::StretchToGrid(image, other);
                    for (int r = 0; r < band; ++r)
                        std::copy(other.ptr<uchar>(r), other.ptr<uchar>(r) + band, grid.ptr<uchar>(r));
                }
            } catch (...) {
                failures[n] = std::current_exception();
            }
        }
    };
    if (count > 1)
        cv::parallel_for_(cv::Range(0, count), stretchShare,
                          std::min(count, std::max(1, cv::getNumThreads())));
    else
        stretchShare(cv::Range(0, count));

    stretched.clear();
    for (std::size_t n = 0; n < pending.size() && !failures[n]; ++n)
        stretched.push_back(grids.ptr<uchar>(static_cast<int>(n) * band));
    label(dataSet, pending, stretched);
    if (stretched.size() < pending.size()) std::rethrow_exception(failures[stretched.size()]);
    return true;
}

void TBackGroundImage::label(const MRVN::typLearnDataSet& dataSet,
                             const std::vector<TContour*>& pending,
                             const std::vector<const uchar*>& stretched) {
    const double minimum = dataSet.minimumProbability;
    const std::size_t classes = MRVN::mh.size();
    MRVN::mhScores.ScoreAll(stretched, scores);
    for (std::size_t i = 0; i < stretched.size(); ++i) {
        TContour& candidate = *pending[i];
        // Highest score wins; on equal scores the later (higher-numbered) class.
        MN* best = nullptr;
        double bestScore = 0.0;
        for (std::size_t c = 0; c < classes; ++c) {
            const double s = scores[i * classes + c];
            if (best == nullptr || s >= bestScore) {
                best = MRVN::mh[c];
                bestScore = s;
            }
        }
        candidate.score = bestScore;
        candidate.classNo =
            (best == nullptr || bestScore < minimum) ? 0 : best->GetClass();
        // The runner-up only reports; it takes no part in the decision above.
        candidate.runnerUpClass = -1;
        candidate.runnerUpScore = 0.0;
        for (std::size_t c = 0; c < classes; ++c) {
            const int classNo = MRVN::mh[c]->GetClass();
            const double s = scores[i * classes + c];
            if (classNo != candidate.classNo &&
                (candidate.runnerUpClass < 0 || s >= candidate.runnerUpScore)) {
                candidate.runnerUpClass = classNo;
                candidate.runnerUpScore = s;
            }
        }
    }
}

bool TBackGroundImage::AppendLog(int frameNo, MRVN::typLearnDataSet& dataSet,
                                 std::map<int, TContour>& candidates) {
    if (!outputSetting.useLogFile) return true;
    MRVN::TDetectionLog log;
    if (!log.Open(outputSetting.logFileName)) return false;
    std::string text;
    const bool complete = MRVN::FormatLogLines(frameNo, dataSet, candidates, text);
    return log.Append(text) && complete;
}

// The codec table lives with the other file-naming rules (settings/FileNaming).
int TBackGroundImage::GetFourcc(const std::string& path) { return fourccForPath(path); }
