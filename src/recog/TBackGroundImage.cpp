#include "recog/TBackGroundImage.h"

#include <QDateTime>
#include <cstdio>
#include <memory>
#include <string>

#include "output/MovieCodec.h"
#include "recog/ClassMap.h"
#include "recog/MN.h"
#include "settings/MorvaneDef.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string timeStamp() {
    return QDateTime::currentDateTime()
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz"))
        .toStdString();
}

}  // namespace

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
    const double minimum = dataSet.minimumProbability;
    for (auto& [slot, candidate] : candidates) {
        if (!candidate.valid || candidate.classNo != 0) continue;

        MN fingerprint;
        fingerprint.SetFormMat(candidate.binImage);

        // Highest score wins; on equal scores the later (higher-numbered) class.
        MN* best = nullptr;
        double bestScore = 0.0;
        for (MN* learned : MRVN::mh) {
            const double s = learned->GetMatchRatio(fingerprint);
            if (best == nullptr || s >= bestScore) {
                best = learned;
                bestScore = s;
            }
        }
        candidate.score = bestScore;
        candidate.classNo = (best == nullptr || bestScore < minimum) ? 0 : best->GetClass();
    }
    return true;
}

bool TBackGroundImage::AppendLog(int frameNo, MRVN::typLearnDataSet& dataSet,
                                 std::map<int, TContour>& candidates) {
    if (!outputSetting.useLogFile) return true;
    std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(outputSetting.logFileName.c_str(), "ab"));
    if (!file) return false;

    int ordinal = 0;
    for (const auto& [slot, candidate] : candidates) {
        const std::string stamp = timeStamp();
        const int classNo = candidate.classNo;
        std::string className = "Unknown";
        if (classNo != 0) {
            if (classNo < 0 || classNo >= static_cast<int>(dataSet.classes.size())) return false;
            className = dataSet.classes[static_cast<std::size_t>(classNo)].name;
        }
        const cv::Rect& r = candidate.rect;
        std::fprintf(file.get(), "%s,%d,%d,%d,%s,%d,%d,%d,%d\r\n", stamp.c_str(), frameNo, ordinal,
                     classNo, className.c_str(), r.x, r.y, r.x + r.width, r.y + r.height);
        ++ordinal;
    }
    return true;
}

// The codec table lives with the result writer (output/MovieCodec).
int TBackGroundImage::GetFourcc(const std::string& path) { return fourccForPath(path); }
