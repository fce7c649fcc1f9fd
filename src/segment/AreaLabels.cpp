#include "segment/AreaLabels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace MRVN {

namespace {

// The first x at or after `x` whose pixel is (set) or is not (!set) zero; `width` when
// there is none. Eight pixels at a time where none of the eight is what is looked for.
int nextWhere(const uchar* row, int x, int width, bool set) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, row + x, sizeof eight);
        const bool anyZero = ((eight - ones) & ~eight & highs) != 0;
        if (set ? eight != 0 : anyZero) break;
    }
    for (; x < width; ++x)
        if ((row[x] != 0) == set) return x;
    return width;
}

}  // namespace

int UnionRoot(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& p = parent[static_cast<std::size_t>(i)];
        p = parent[static_cast<std::size_t>(p)];
        i = p;
    }
    return i;
}

int TAreaLabels::Label(const cv::Mat& picture, cv::Mat& labels, cv::Mat& stats) {
    CV_Assert(picture.type() == CV_8UC1);
    const int width = picture.cols;
    const int height = picture.rows;
    runs.clear();
    rowStart.assign(static_cast<std::size_t>(height) + 1, 0);
    parent.clear();
    parent.push_back(0);  // label 0: the zero pixels

    for (int y = 0; y < height; ++y) {
        rowStart[static_cast<std::size_t>(y)] = static_cast<int>(runs.size());
        const uchar* row = picture.ptr<uchar>(y);
        // The runs of the row above, walked beside this row's.
        std::size_t above =
            y > 0 ? static_cast<std::size_t>(rowStart[static_cast<std::size_t>(y) - 1])
                  : runs.size();
        const std::size_t aboveEnd = runs.size();
        for (int x = nextWhere(row, 0, width, true); x < width;) {
            const int end = nextWhere(row, x, width, false);
            int label = 0;
            // Runs above that touch [x, end) along a side: they overlap in x.
            while (above < aboveEnd && runs[above].end <= x) ++above;
            for (std::size_t a = above; a < aboveEnd && runs[a].begin < end; ++a) {
                const int other = UnionRoot(parent, runs[a].label);
                if (label == 0) {
                    label = other;
                } else if (other != label) {
                    // The smaller label stays the root: the area's first run.
                    const int low = std::min(label, other);
                    parent[static_cast<std::size_t>(std::max(label, other))] = low;
                    label = low;
                }
            }
            if (label == 0) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
            }
            runs.push_back({y, x, end, label});
            x = end < width ? nextWhere(row, end, width, true) : width;
        }
    }
    rowStart[static_cast<std::size_t>(height)] = static_cast<int>(runs.size());

    // Final numbers in the order of the roots, which is the order of each area's first
    // run, row by row.
    final.assign(parent.size(), 0);
    int count = 1;
    for (std::size_t i = 1; i < parent.size(); ++i) {
        const int root = UnionRoot(parent, static_cast<int>(i));
        final[i] = root == static_cast<int>(i) ? count++ : final[static_cast<std::size_t>(root)];
    }

    labels.create(picture.size(), CV_32S);
    stats.create(count, cv::CC_STAT_MAX, CV_32S);
    constexpr int kMax = std::numeric_limits<int>::max();
    for (int i = 1; i < count; ++i) {
        int* s = stats.ptr<int>(i);
        s[cv::CC_STAT_LEFT] = kMax;  // right and bottom, exclusive, kept in width and height
        s[cv::CC_STAT_TOP] = kMax;
        s[cv::CC_STAT_WIDTH] = 0;
        s[cv::CC_STAT_HEIGHT] = 0;
        s[cv::CC_STAT_AREA] = 0;
    }
    long long pixels = 0;
    for (int y = 0; y < height; ++y) {
        int* l = labels.ptr<int>(y);
        int x = 0;
        for (int r = rowStart[static_cast<std::size_t>(y)];
             r < rowStart[static_cast<std::size_t>(y) + 1]; ++r) {
            const Run& run = runs[static_cast<std::size_t>(r)];
            const int label = final[static_cast<std::size_t>(run.label)];
            std::fill(l + x, l + run.begin, 0);
            std::fill(l + run.begin, l + run.end, label);
            x = run.end;
            int* s = stats.ptr<int>(label);
            s[cv::CC_STAT_LEFT] = std::min(s[cv::CC_STAT_LEFT], run.begin);
            s[cv::CC_STAT_TOP] = std::min(s[cv::CC_STAT_TOP], y);
            s[cv::CC_STAT_WIDTH] = std::max(s[cv::CC_STAT_WIDTH], run.end);
            s[cv::CC_STAT_HEIGHT] = y + 1;
            s[cv::CC_STAT_AREA] += run.end - run.begin;
            pixels += run.end - run.begin;
        }
        std::fill(l + x, l + width, 0);
    }
    for (int i = 1; i < count; ++i) {
        int* s = stats.ptr<int>(i);
        s[cv::CC_STAT_WIDTH] -= s[cv::CC_STAT_LEFT];
        s[cv::CC_STAT_HEIGHT] -= s[cv::CC_STAT_TOP];
    }
    int* zero = stats.ptr<int>(0);
    zero[cv::CC_STAT_LEFT] = 0;
    zero[cv::CC_STAT_TOP] = 0;
    zero[cv::CC_STAT_WIDTH] = width;
    zero[cv::CC_STAT_HEIGHT] = height;
    zero[cv::CC_STAT_AREA] = static_cast<int>(static_cast<long long>(width) * height - pixels);
    return count;
}

}  // namespace MRVN
