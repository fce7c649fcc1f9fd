#include "segment/RegionFill.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

// A light field (grey 230) with a dark bar along the top and left border and soft-edged
// shapes and text on both: every edge passes through all the grey levels between its
// two sides, so a region grows pixel by pixel as its grey-level range widens.
cv::Mat softScene() {
    cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(230));
    grey(cv::Rect(0, 0, 320, 30)).setTo(40);
    grey(cv::Rect(0, 30, 60, 210)).setTo(40);
    cv::putText(grey, "Fill 42", cv::Point(70, 22), cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(220), 2, cv::LINE_AA);
    cv::putText(grey, "ab", cv::Point(4, 120), cv::FONT_HERSHEY_SIMPLEX, 0.9,
                cv::Scalar(250), 2, cv::LINE_AA);
    cv::circle(grey, cv::Point(150, 120), 30, cv::Scalar(90), cv::FILLED, cv::LINE_AA);
    cv::ellipse(grey, cv::Point(240, 180), cv::Size(50, 18), 30, 0, 360, cv::Scalar(20),
                cv::FILLED, cv::LINE_AA);
    cv::putText(grey, "Morvane", cv::Point(90, 215), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(30), 2, cv::LINE_AA);
    return grey;
}

struct Region {
    cv::Rect box;
    cv::Mat pixels;  // 255 where filled, over box
};

Region plainFill(const cv::Mat& grey, uchar lo, uchar hi, cv::Point seed) {
    TRegionFill fill;
    fill.Begin(grey, lo, hi);
    Region r;
    if (fill.Open(seed.x, seed.y)) fill.Fill(seed.x, seed.y);
    r.box = fill.Reached();
    if (!r.box.empty()) fill.CopyMarked(r.box, r.pixels);
    fill.Clear();
    return r;
}

// The first fill of a cut-out with the given range, after an earlier cut-out of this
// frame stored the region of `stored` around `storedSeed` in the memo. With `partly`,
// the earlier cut-out was told that it fails at the first step of its fill, so that
// the memo holds only the part it had filled by then.
Region memoFill(const cv::Mat& grey, uchar storedLo, uchar storedHi, cv::Point storedSeed,
                uchar lo, uchar hi, cv::Point seed, bool partly = false) {
    TFillMemo memo;
    memo.Reset();
    TRegionFill fill;
    fill.Begin(grey, storedLo, storedHi);
    const bool whole = fill.FirstFill(storedSeed.x, storedSeed.y, &memo, [&] { return partly; });
    EXPECT_EQ(whole, !partly);
    if (partly) {
        const int part = fill.CountMarked(cv::Rect(0, 0, grey.cols, grey.rows));
        EXPECT_LT(part, cv::countNonZero(plainFill(grey, storedLo, storedHi, storedSeed).pixels));
    }
    fill.Clear();

    TRegionFill other;  // another worker's grower
    other.Begin(grey, lo, hi);
    Region r;
    if (other.Open(seed.x, seed.y)) other.FirstFill(seed.x, seed.y, &memo);
    r.box = other.Reached();
    if (!r.box.empty()) other.CopyMarked(r.box, r.pixels);
    other.Clear();
    return r;
}

// The first pixel (raster order) of `wide` that `narrow` lacks but touches: a seed on
// the soft rim of the narrower region.
cv::Point rimPixel(const Region& narrow, const Region& wide, cv::Size frame) {
    if (narrow.box.empty() || wide.box.empty()) return {-1, -1};
    cv::Mat n = cv::Mat::zeros(frame, CV_8UC1);
    cv::Mat w = cv::Mat::zeros(frame, CV_8UC1);
    narrow.pixels.copyTo(n(narrow.box));
    wide.pixels.copyTo(w(wide.box));
    cv::Mat grown;
    cv::dilate(n, grown, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (w.at<uchar>(y, x) != 0 && n.at<uchar>(y, x) == 0 && grown.at<uchar>(y, x) != 0)
                return {x, y};
    return {-1, -1};
}

void expectSameRegion(const Region& expected, const Region& actual, const std::string& what) {
    ASSERT_EQ(expected.box, actual.box) << what;
    if (expected.box.empty()) return;
    EXPECT_EQ(cv::countNonZero(expected.pixels != actual.pixels), 0) << what;
}

// Box of the non-zero pixels of a mask, from their points: boundingRect of an 8-bit image
// misreads narrow images and views into larger ones.
cv::Rect maskBox(const cv::Mat& mask) {
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

}  // namespace

// A stored region of the frame is reused for a later first fill, copied as it is or
// grown to a wider grey-level range, and a stored part of a region is grown to the
// rest; whichever way, the region is exactly the one a plain fill reaches. Seeds inside
// the stored region, on its soft rim, and apart from it.
TEST(RegionFillMemo, ReusedRegionsEqualPlainFills) {
    const cv::Mat grey = softScene();
    const cv::Point inBar(5, 5);          // the dark bar
    const cv::Point inField(300, 100);    // the light field
    struct Case {
        const char* name;
        uchar storedLo, storedHi;
        cv::Point storedSeed;
        uchar lo, hi;
    } cases[] = {
        {"dark, same range", 0, 45, inBar, 0, 45},
        {"dark, wider by a few levels", 0, 45, inBar, 0, 52},
        {"dark, much wider", 0, 45, inBar, 0, 160},
        {"dark, wide enough to join the circle", 0, 45, inBar, 0, 235},
        {"bright, same range", 225, 255, inField, 225, 255},
        {"bright, wider", 225, 255, inField, 200, 255},
        {"bright, much wider", 225, 255, inField, 100, 255},
        {"stored range not within the asked one", 0, 60, inBar, 0, 50},
        {"other side", 0, 45, inBar, 200, 255},
    };
    for (const Case& c : cases) {
        const Region narrow = plainFill(grey, c.storedLo, c.storedHi, c.storedSeed);
        ASSERT_GE(narrow.box.area(), TFillMemo::kMinArea) << c.name << ": not stored";
        const Region wide = plainFill(grey, c.lo, c.hi, c.storedSeed);

        std::vector<std::pair<std::string, cv::Point>> seeds = {
            {"seed inside", c.storedSeed}, {"seed apart", cv::Point(150, 120)}};
        const cv::Point rim = rimPixel(narrow, wide, grey.size());
        if (rim.x >= 0) seeds.emplace_back("seed on the rim", rim);
        for (const auto& [where, seed] : seeds) {
            const std::string what = std::string(c.name) + ", " + where;
            const Region plain = plainFill(grey, c.lo, c.hi, seed);
            expectSameRegion(plain,
                             memoFill(grey, c.storedLo, c.storedHi, c.storedSeed, c.lo, c.hi, seed),
                             what);
            expectSameRegion(
                plain, memoFill(grey, c.storedLo, c.storedHi, c.storedSeed, c.lo, c.hi, seed, true),
                what + ", only a part stored");
        }
    }
}

// After a grown first fill the grower's marks are exactly that region: later fills of
// the same cut-out and the clean-up start from it, and the next cut-out starts clean.
TEST(RegionFillMemo, GrownRegionLeavesNoStrayMarks) {
    const cv::Mat grey = softScene();
    TFillMemo memo;
    memo.Reset();
    TRegionFill fill;
    fill.Begin(grey, 0, 45);
    fill.FirstFill(5, 5, &memo);
    fill.Clear();

    fill.Begin(grey, 0, 120);
    fill.FirstFill(5, 5, &memo);
    const cv::Rect box = fill.Reached();
    const Region plain = plainFill(grey, 0, 120, {5, 5});
    EXPECT_EQ(box, plain.box);
    EXPECT_EQ(fill.CountMarked(cv::Rect(0, 0, grey.cols, grey.rows)),
              cv::countNonZero(plain.pixels));
    fill.Clear();
    EXPECT_EQ(fill.CountMarked(cv::Rect(0, 0, grey.cols, grey.rows)), 0);
}

// A grower keeps the thresholded rows of its last range per side while the frame stays
// the same, and works them out afresh for a new frame in the same image buffer, for a
// new range and for a cut-out that names no frame.
TEST(RegionFillLevels, RowsAreReusedOnlyWithinOneFrameAndRange) {
    cv::Mat grey = softScene();
    TRegionFill fill;
    const auto fillAt = [&](uchar lo, uchar hi, std::uint64_t frame) {
        fill.Begin(grey, lo, hi, frame);
        fill.Fill(5, 5);
        const int marked = fill.CountMarked(cv::Rect(0, 0, grey.cols, grey.rows));
        fill.Clear();
        return marked;
    };
    const auto plainCount = [&](uchar lo, uchar hi) {
        return cv::countNonZero(plainFill(grey, lo, hi, {5, 5}).pixels);
    };
    EXPECT_EQ(fillAt(0, 45, 7), plainCount(0, 45));
    EXPECT_EQ(fillAt(200, 255, 7), plainCount(200, 255));  // the other side in between
    EXPECT_EQ(fillAt(0, 45, 7), plainCount(0, 45));

    // The next frame brightens the dark bar's top rows in the same buffer.
    grey(cv::Rect(0, 0, 320, 10)).setTo(100);
    for (const std::uint64_t frame : {std::uint64_t{8}, std::uint64_t{0}}) {
        EXPECT_EQ(fillAt(0, 45, frame), plainCount(0, 45)) << "frame " << frame;
        grey(cv::Rect(0, 0, 320, 5)).setTo(120);
    }
    EXPECT_EQ(fillAt(0, 110, 9), plainCount(0, 110));
    EXPECT_EQ(fillAt(0, 130, 9), plainCount(0, 130));
}

// The processor picks the widest variant of the row thresholding it can run; each must
// give the bits of a plain comparison, at the extreme levels too.
TEST(RegionFillLevels, EveryVariantGivesThePlainComparison) {
    cv::RNG rng(11);
    std::vector<uchar> row(200);
    for (uchar& v : row) v = static_cast<uchar>(rng.uniform(0, 256));
    row[3] = 0;
    row[70] = 255;
    for (const TLevelBitsVariant& variant : LevelBitsVariants()) {
        for (const int at : {0, 1, 100, 254, 255}) {
            for (const bool below : {true, false}) {
                std::vector<std::uint64_t> bits(4, 0);
                const int done = variant.run(row.data(), 200, static_cast<uchar>(at), below,
                                             bits.data());
                ASSERT_EQ(done, 192) << variant.name;
                for (int x = 0; x < done; ++x) {
                    const bool expected = below ? row[static_cast<size_t>(x)] <= at
                                                : row[static_cast<size_t>(x)] >= at;
                    ASSERT_EQ(((bits[static_cast<size_t>(x >> 6)] >> (x & 63)) & 1) != 0, expected)
                        << variant.name << " at " << at << (below ? " below" : " above")
                        << ", pixel " << x;
                }
            }
        }
    }
}

// A first fill goes on row by row once its first runs are filled. Its region must be
// exactly the 4-connected one a flood fill reaches, also where a run crosses several
// 64-pixel words, where a region is joined only through a corridor one pixel high (no
// row above or below helps the row along), and in regions of random specks that need
// many sweeps down and up.
TEST(RegionFillRows, FirstFillEqualsFloodFill) {
    // Dark (open at 0..127) on light.
    const auto corridors = [] {
        cv::RNG rng(5);
        cv::Mat grey(240, 640, CV_8UC1, cv::Scalar(200));
        for (const cv::Rect block : {cv::Rect(0, 0, 150, 240), cv::Rect(490, 0, 150, 240)}) {
            cv::Mat specks(block.size(), CV_8UC1);
            rng.fill(specks, cv::RNG::UNIFORM, 0, 256);
            grey(block).setTo(40, specks < 192);  // three quarters open: one region
        }
        for (int k = 0; k < 40; ++k) {
            const int y = 2 + 6 * k;
            const int len = 20 + (k * 37) % 300;
            if (k % 3 == 0) grey.row(y).colRange(150, 490).setTo(40);        // both blocks
            if (k % 3 == 1) grey.row(y).colRange(150, 150 + len).setTo(40);  // dead end right
            if (k % 3 == 2) grey.row(y).colRange(490 - len, 490).setTo(40);  // dead end left
        }
        return grey;
    };
    const auto specks = [](int seed, int percent) {
        cv::RNG rng(static_cast<std::uint64_t>(seed));
        cv::Mat noise(200, 333, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 100);
        cv::Mat grey(noise.size(), CV_8UC1, cv::Scalar(200));
        grey.setTo(40, noise < percent);
        return grey;
    };
    // Two halves apart: a fill of the left one stopped after its first sweep must leave
    // nothing pending for the next fill of the same grower.
    cv::Mat walled = specks(4, 75);
    walled.col(166).setTo(200);
    struct Case {
        const char* name;
        cv::Mat grey;
        std::vector<cv::Point> seeds;
        cv::Point stoppedFirst{-1, -1};  // a fill from here stops before each seed's
    } cases[] = {
        {"corridors", corridors(), {{10, 10}, {600, 200}, {300, 2}, {480, 200}, {160, 3}}},
        {"specks 62%", specks(1, 62), {{0, 0}, {166, 100}, {332, 199}}},
        {"specks 70%", specks(2, 70), {{5, 5}, {300, 150}}},
        {"specks 80%", specks(3, 80), {{100, 100}}},
        {"walled, after a stopped fill", walled, {{300, 100}, {200, 10}}, {10, 100}},
    };
    for (Case& c : cases) {
        for (const cv::Point seed : c.seeds) c.grey.at<uchar>(seed) = 40;
        if (c.stoppedFirst.x >= 0) c.grey.at<uchar>(c.stoppedFirst) = 40;
        const cv::Mat open = c.grey <= 127;
        TRegionFill fill;
        for (const cv::Point seed : c.seeds) {
            if (c.stoppedFirst.x >= 0) {
                fill.Begin(c.grey, 0, 127);
                EXPECT_FALSE(fill.FirstFill(c.stoppedFirst.x, c.stoppedFirst.y, nullptr,
                                            [] { return true; }))
                    << c.name << ": the stopped fill ended by itself";
                fill.Clear();
            }
            const std::string what = std::string(c.name) + " from " + std::to_string(seed.x) +
                                     "," + std::to_string(seed.y);
            cv::Mat expected = cv::Mat::zeros(open.rows + 2, open.cols + 2, CV_8UC1);
            if (open.at<uchar>(seed) != 0)
                cv::floodFill(open, expected, seed, 0, nullptr, 0, 0,
                              4 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
            expected = expected(cv::Rect(1, 1, open.cols, open.rows)).clone();

            fill.Begin(c.grey, 0, 127);
            int sweeps = 0;
            if (fill.Open(seed.x, seed.y)) {
                EXPECT_TRUE(fill.FirstFill(seed.x, seed.y, nullptr, [&] {
                    ++sweeps;
                    return false;
                })) << what;
            }
            cv::Mat actual = cv::Mat::zeros(open.size(), CV_8UC1);
            const cv::Rect box = fill.Reached();
            if (!box.empty()) {
                cv::Mat pixels;
                fill.CopyMarked(box, pixels);
                pixels.copyTo(actual(box));
            }
            EXPECT_EQ(box, maskBox(expected)) << what;
            EXPECT_EQ(cv::countNonZero(actual != expected), 0) << what;
            // A region this large goes on row by row, over more than one sweep.
            if (cv::countNonZero(expected) > 5000) {
                EXPECT_GT(sweeps, 0) << what;
            }
            fill.Clear();
        }
    }
}

// Random frames of widths around the 64-pixel words, random ranges and seeds, and per
// frame one memo and two growers that go on from fill to fill, some after a fill that
// was stopped early: every first fill marks exactly what a flood fill reaches, and
// nothing outside its box. (A row's work once read words left over from an earlier
// row; these frames caught it a few times in a thousand fills.)
TEST(RegionFillRows, RandomFramesEqualFloodFill) {
    cv::RNG rng(3);
    const int widths[] = {1, 5, 63, 64, 65, 127, 128, 129, 191, 192, 193, 300};
    const auto flood = [](const cv::Mat& grey, uchar lo, uchar hi, cv::Point seed) {
        const cv::Mat open = (grey >= lo) & (grey <= hi);
        cv::Mat mask = cv::Mat::zeros(grey.rows + 2, grey.cols + 2, CV_8UC1);
        cv::floodFill(open, mask, seed, 0, nullptr, 0, 0, 4 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        const cv::Mat all = mask(cv::Rect(1, 1, grey.cols, grey.rows));
        Region r;
        r.box = maskBox(all);
        r.pixels = all(r.box).clone();
        return r;
    };
    int compared = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        const int w = widths[rng.uniform(0, 12)];
        const int h = rng.uniform(1, 120);
        cv::Mat grey(h, w, CV_8UC1);
        if (rng.uniform(0, 3) == 0) {
            rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
        } else {
            // Blocks of one level with a little noise: long runs and large regions.
            cv::Mat blocks(h / 4 + 1, w / 8 + 1, CV_8UC1);
            rng.fill(blocks, cv::RNG::UNIFORM, 0, 256);
            cv::resize(blocks, grey, grey.size(), 0, 0, cv::INTER_NEAREST);
            cv::Mat noise(h, w, CV_8UC1);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 40);
            grey += noise;
        }
        TFillMemo memo;
        memo.Reset();
        TRegionFill growers[2];
        for (int k = 0; k < 6; ++k) {
            const bool dark = rng.uniform(0, 2) == 1;
            const auto at = static_cast<uchar>(rng.uniform(0, 256));
            const uchar lo = dark ? 0 : at;
            const uchar hi = dark ? at : 255;
            const cv::Point seed(rng.uniform(0, w), rng.uniform(0, h));
            const int mode = rng.uniform(0, 3);  // 0: memo, 1: memo after a stopped fill, 2: none
            TRegionFill& fill = growers[k % 2];
            if (mode == 1) {
                const cv::Point other(rng.uniform(0, w), rng.uniform(0, h));
                const int stopAt = rng.uniform(1, 4);
                int asked = 0;
                fill.Begin(grey, lo, hi, memo.Generation());
                if (fill.Open(other.x, other.y))
                    fill.FirstFill(other.x, other.y, &memo, [&] { return ++asked >= stopAt; });
                fill.Clear();
            }
            fill.Begin(grey, lo, hi, memo.Generation());
            if (fill.Open(seed.x, seed.y)) {
                const std::string what = "frame " + std::to_string(frame) + ", fill " +
                                         std::to_string(k) + " (" + std::to_string(w) + " x " +
                                         std::to_string(h) + ")";
                EXPECT_TRUE(fill.FirstFill(seed.x, seed.y, mode == 2 ? nullptr : &memo,
                                           [] { return false; }))
                    << what;
                Region actual;
                actual.box = fill.Reached();
                if (!actual.box.empty()) fill.CopyMarked(actual.box, actual.pixels);
                const Region expected = flood(grey, lo, hi, seed);
                expectSameRegion(expected, actual, what);
                EXPECT_EQ(fill.CountMarked(cv::Rect(0, 0, w, h)), cv::countNonZero(expected.pixels))
                    << what << ": marks outside the box";
                ++compared;
            }
            fill.Clear();
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(compared, 4000);
}
