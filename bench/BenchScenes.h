#pragma once
// Fixed scenes and set-ups shared by the benchmark programs.
//
// desktopScene: a synthetic 1280 x 720 desktop (light background, dark bars, a mid-grey
// panel, about 100 dark and bright shapes and text of 10 to 60 pixels), shifted by
// (dx, dy). clutteredScene: a desktop of shapes under a dense sprinkle of small specks,
// so that the edge image holds far more components than the label-count limit and the
// smoothing control raises the median strength.
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/LearnSupport.h"
#include "recog/ClassMap.h"
#include "recog/LearnData.h"
#include "recog/MN.h"
#include "segment/ThresholdTh.h"
#include "settings/SettingsRecords.h"

namespace bench {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

inline std::string randomWord(cv::RNG& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string word(static_cast<size_t>(rng.uniform(3, 10)), ' ');
    for (char& ch : word) ch = letters[rng.uniform(0, static_cast<int>(sizeof(letters) - 1))];
    return word;
}

// Text whose capital height is about `pixels`.
inline void putWord(cv::Mat& img, cv::RNG& rng, cv::Point at, int pixels,
                    const cv::Scalar& colour) {
    const double scale = pixels / 22.0;  // FONT_HERSHEY_SIMPLEX is about 22 pixels at scale 1
    cv::putText(img, randomWord(rng), at, cv::FONT_HERSHEY_SIMPLEX, scale, colour,
                std::max(1, pixels / 12), cv::LINE_AA);
}

inline cv::Mat desktopScene(int dx, int dy) {
    cv::RNG rng(20240611);
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(236, 236, 236));
    // Dark side bar and title bar, a mid-grey panel: surfaces for the bright shapes.
    const std::vector<cv::Rect> darkPanels = {cv::Rect(0, 0, kWidth, 40),
                                              cv::Rect(0, 40, 220, 680)};
    for (const cv::Rect& r : darkPanels) img(r).setTo(cv::Scalar(48, 44, 40));
    cv::rectangle(img, cv::Rect(900, 420, 340, 260), cv::Scalar(120, 120, 120), cv::FILLED);

    for (int i = 0; i < 100; ++i) {
        const bool bright = i % 3 == 0;
        cv::Point c;
        if (bright) {
            const cv::Rect& p = darkPanels[static_cast<size_t>(i % 2)];
            c = {rng.uniform(p.x + 15, p.x + p.width - 15),
                 rng.uniform(p.y + 10, p.y + p.height - 10)};
        } else {
            c = {rng.uniform(250, kWidth - 30), rng.uniform(60, kHeight - 30)};
        }
        c += cv::Point(dx, dy);
        const int size = rng.uniform(5, 30);
        const int g = bright ? rng.uniform(190, 255) : rng.uniform(10, 110);
        const cv::Scalar colour(g, std::min(255, g + rng.uniform(0, 20)), g);
        switch (i % 4) {
            case 0:
                cv::rectangle(img, cv::Rect(c.x - size / 2, c.y - size / 2, size, size * 2 / 3),
                              colour, cv::FILLED);
                break;
            case 1:
                cv::circle(img, c, size / 2, colour, cv::FILLED, cv::LINE_AA);
                break;
            case 2:
                cv::ellipse(img, c, cv::Size(size, size / 3), rng.uniform(0, 180), 0, 360, colour,
                            cv::FILLED, cv::LINE_AA);
                break;
            default:
                putWord(img, rng, c, std::clamp(size * 2, 10, 60), colour);
                break;
        }
    }
    // Lines of text: dark on the light desktop, light on the bars.
    for (int line = 0; line < 12; ++line) {
        const int pixels = 10 + (line * 5) % 51;
        putWord(img, rng, cv::Point(260 + dx + (line % 3) * 200, 80 + dy + line * 52), pixels,
                cv::Scalar(30, 30, 30));
        putWord(img, rng, cv::Point(12 + dx, 80 + dy + line * 52), std::min(pixels, 24),
                cv::Scalar(230, 230, 230));
    }
    putWord(img, rng, cv::Point(300 + dx, 30 + dy), 18, cv::Scalar(240, 240, 240));
    return img;
}

// A desktop without text (bars, a panel, about 100 dark and bright shapes) under
// about 3,000 specks of one or two pixels: unsmoothed, its edge image holds far more
// components than the default limit of 128; a 3 x 3 median removes the specks, so the
// smoothing control rises to level 1 and settles there.
inline cv::Mat clutteredScene(int dx, int dy) {
    cv::RNG rng(77031);
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(236, 236, 236));
    img(cv::Rect(0, 0, kWidth, 40)).setTo(cv::Scalar(48, 44, 40));
    img(cv::Rect(0, 40, 220, 680)).setTo(cv::Scalar(48, 44, 40));
    cv::rectangle(img, cv::Rect(900, 420, 340, 260), cv::Scalar(120, 120, 120), cv::FILLED);
    for (int i = 0; i < 100; ++i) {
        const cv::Point c(rng.uniform(250, kWidth - 30) + dx, rng.uniform(60, kHeight - 30) + dy);
        const int size = rng.uniform(8, 40);
        const int g = rng.uniform(10, 110);
        if (i % 2)
            cv::circle(img, c, size / 2, cv::Scalar(g, g, g), cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(img, cv::Rect(c.x - size / 2, c.y - size / 3, size, size * 2 / 3),
                          cv::Scalar(g, g, g), cv::FILLED);
    }
    for (int i = 0; i < 3000; ++i) {
        const cv::Point p(rng.uniform(0, kWidth - 2), rng.uniform(0, kHeight - 2));
        const int g = rng.uniform(0, 2) ? rng.uniform(0, 60) : rng.uniform(200, 256);
        const int side = rng.uniform(1, 3);
        img(cv::Rect(p, cv::Size(side, side))).setTo(cv::Scalar(g, g, g));
    }
    return img;
}

// The thread object reads the input settings once; a private settings folder keeps the
// defaults whatever the user's own store holds. `config` must outlive the call only.
inline std::unique_ptr<ThresholdTh> makeSegmenter(QTemporaryDir& config) {
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    binarize_th::setShareParams(0.85, 0.3, 0.0081);
    return std::make_unique<ThresholdTh>(true);
}

// An elliptic mask, `seed` varying its shape.
inline cv::Mat exampleMask(int width, int height, int seed) {
    cv::Mat m = cv::Mat::zeros(height, width, CV_8UC1);
    cv::ellipse(m, {width / 2, height / 2}, {width / 3, height / 4 + seed}, 10.0 * seed, 0, 360,
                255, cv::FILLED);
    return m;
}

// Learned fingerprints of `classes` classes, each from three drawn examples; the class
// map of the run points at them.
inline MRVN::typLearnDataSet learnClasses(int classes, double minimumProbability) {
    MRVN::typLearnDataSet dataSet;
    dataSet.minimumProbability = minimumProbability;
    dataSet.classes.resize(static_cast<std::size_t>(classes));
    for (int k = 0; k < classes; ++k) {
        std::vector<cv::Mat> examples;
        for (int e = 0; e < 3; ++e) examples.push_back(exampleMask(80 + 10 * e, 60, k + e));
        testsupport::TeachClass(k, examples);
    }
    MRVN::MakeSPClassMap(dataSet);
    return dataSet;
}

}  // namespace bench
