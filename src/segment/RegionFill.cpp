#include "segment/RegionFill.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVANE_X86_LEVELS 1
#endif

namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

// Bits from..to (0..63, from <= to) of a word.
std::uint64_t bitRange(int from, int to) {
    const std::uint64_t upTo = to == 63 ? kAll : (std::uint64_t{1} << (to + 1)) - 1;
    return upTo & (kAll << from);
}

void setRun(std::uint64_t* row, int left, int right, bool value) {
    const int w0 = left >> 6;
    const int w1 = right >> 6;
    for (int w = w0; w <= w1; ++w) {
        const std::uint64_t bits = bitRange(w == w0 ? (left & 63) : 0, w == w1 ? (right & 63) : 63);
        if (value)
            row[w] |= bits;
        else
            row[w] &= ~bits;
    }
}

// Bits set in a word, without a library call on processors where the build may not
// assume a population-count instruction.
int bitCount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

int countRun(const std::uint64_t* row, int left, int right) {
    const int w0 = left >> 6;
    const int w1 = right >> 6;
    int count = 0;
    for (int w = w0; w <= w1; ++w)
        count += bitCount(row[w] &
                                      bitRange(w == w0 ? (left & 63) : 0, w == w1 ? (right & 63) : 63));
    return count;
}

// Every bit of `open` joined to a bit of `from` (within open) by the bits between them,
// toward bit 0; `from` lies within open. Doubling steps: after each, a bit reaches twice
// as far down through open bits.
std::uint64_t fillDown(std::uint64_t from, std::uint64_t open) {
    from |= open & (from >> 1);
    open &= open >> 1;
    from |= open & (from >> 2);
    open &= open >> 2;
    from |= open & (from >> 4);
    open &= open >> 4;
    from |= open & (from >> 8);
    open &= open >> 8;
    from |= open & (from >> 16);
    open &= open >> 16;
    return from | (open & (from >> 32));
}

#if defined(MORVANE_X86_LEVELS)
// Bits of the pixels at or below `at` (dark side) or at or above it: one comparison,
// since every range reaches 0 or 255. Returns the first pixel not handled.
__attribute__((target("avx2"))) int levelBitsAvx2(const uchar* s, int cols, uchar at,
                                                  bool below, std::uint64_t* out) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(at));
    int x = 0;
    for (; x + 64 <= cols; x += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 32));
        const __m256i ea = below ? _mm256_min_epu8(a, t) : _mm256_max_epu8(a, t);
        const __m256i eb = below ? _mm256_min_epu8(b, t) : _mm256_max_epu8(b, t);
        const auto lo32 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(ea, a)));
        const auto hi32 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(eb, b)));
        out[x >> 6] = lo32 | (static_cast<std::uint64_t>(hi32) << 32);
    }
    return x;
}

// 64 pixels a comparison: the comparison's mask is the word.
__attribute__((target("avx512f,avx512bw"))) int levelBitsAvx512(const uchar* s, int cols,
                                                                  uchar at, bool below,
                                                                  std::uint64_t* out) {
    const __m512i t = _mm512_set1_epi8(static_cast<char>(at));
    int x = 0;
    for (; x + 64 <= cols; x += 64) {
        const __m512i v = _mm512_loadu_si512(s + x);
        out[x >> 6] = below ? _mm512_cmple_epu8_mask(v, t) : _mm512_cmpge_epu8_mask(v, t);
    }
    return x;
}

int levelBitsSse2(const uchar* s, int cols, uchar at, bool below, std::uint64_t* out) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(at));
    int x = 0;
    for (; x + 64 <= cols; x += 64) {
        std::uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 16 * k));
            const __m128i e = below ? _mm_min_epu8(v, t) : _mm_max_epu8(v, t);
            word |= static_cast<std::uint64_t>(
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(e, v))))
                    << (16 * k);
        }
        out[x >> 6] = word;
    }
    return x;
}

const auto levelBits = LevelBitsVariants().front().run;
#endif

}  // namespace

std::vector<TLevelBitsVariant> LevelBitsVariants() {
    std::vector<TLevelBitsVariant> variants;
#if defined(MORVANE_X86_LEVELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        variants.push_back({"avx512", levelBitsAvx512});
    if (__builtin_cpu_supports("avx2")) variants.push_back({"avx2", levelBitsAvx2});
    variants.push_back({"sse2", levelBitsSse2});
#endif
    return variants;
}

void TFillMemo::Reset() {
    static std::atomic<std::uint64_t> frames{0};
    std::lock_guard lock(mutex);
    used = 0;
    generation = ++frames;
    std::fill(std::begin(sideEdges), std::end(sideEdges), -1);
}

int TFillMemo::SideEdges(int side, const std::function<int()>& count) {
    std::lock_guard lock(mutex);
    int& edges = sideEdges[side];
    if (edges < 0) edges = count();
    return edges;
}

void TFillMemo::Store(uchar lo, uchar hi, const cv::Rect& box, int words,
                      const std::uint64_t* marks, bool whole) {
    std::lock_guard lock(mutex);
    if (used == regions.size()) regions.emplace_back();
    Region& r = regions[used++];
    r.lo = lo;
    r.hi = hi;
    r.whole = whole;
    r.box = box;
    r.firstWord = box.x >> 6;
    r.rowWords = ((box.x + box.width - 1) >> 6) - r.firstWord + 1;
    r.bits.resize(static_cast<std::size_t>(box.height) * r.rowWords);
    for (int k = 0; k < box.height; ++k) {
        const std::uint64_t* from =
            marks + static_cast<std::size_t>(box.y + k) * words + r.firstWord;
        std::copy(from, from + r.rowWords, r.bits.begin() + static_cast<std::ptrdiff_t>(k) * r.rowWords);
    }
}

bool TFillMemo::Region::Meets(const cv::Rect& area, int words,
                              const std::uint64_t* marks) const {
    const cv::Rect both = area & box;
    if (both.empty()) return false;
    const int w0 = both.x >> 6;
    const int w1 = (both.x + both.width - 1) >> 6;
    for (int y = both.y; y < both.y + both.height; ++y) {
        const std::uint64_t* mine = bits.data() + static_cast<std::size_t>(y - box.y) * rowWords;
        const std::uint64_t* theirs = marks + static_cast<std::size_t>(y) * words;
        for (int w = w0; w <= w1; ++w)
            if ((mine[w - firstWord] & theirs[w]) != 0) return true;
    }
    return false;
}

TFillMemo::Hit TFillMemo::Apply(uchar lo, uchar hi, const cv::Rect& area, int words,
                                std::uint64_t* marks) const {
    std::lock_guard lock(mutex);
    // Wider ranges give more of the asked region; of one range, a whole region more
    // than a part.
    const auto rank = [](const Region& r) { return 2 * (r.hi - r.lo) + (r.whole ? 1 : 0); };
    const Region* best = nullptr;
    for (std::size_t k = 0; k < used; ++k) {
        const Region& r = regions[k];
        // Only a range within the asked one gives a part of the asked region.
        if (r.lo < lo || r.hi > hi) continue;
        if (best != nullptr && rank(r) <= rank(*best)) continue;
        if (!r.Meets(area, words, marks)) continue;
        best = &r;
        if (r.lo == lo && r.hi == hi && r.whole) break;
    }
    if (best == nullptr) return {};
    const Region& r = *best;
    for (int row = 0; row < r.box.height; ++row) {
        std::uint64_t* to = marks + static_cast<std::size_t>(r.box.y + row) * words + r.firstWord;
        const std::uint64_t* from = r.bits.data() + static_cast<std::size_t>(row) * r.rowWords;
        for (int w = 0; w < r.rowWords; ++w) to[w] |= from[w];
    }
    return {r.box, r.lo == lo && r.hi == hi && r.whole};
}

void TRegionFill::Begin(const cv::Mat& image, uchar low, uchar high, std::uint64_t frame) {
    Clear();        // marks a cut-out left behind (none, normally)
    dropPending();  // rows a fill left pending when it was cut short by an exception
    src = &image;
    lo = low;
    hi = high;
    if (image.rows != rows || image.cols != cols) {
        rows = image.rows;
        cols = image.cols;
        words = (cols + 63) / 64;
        const std::size_t size = static_cast<std::size_t>(rows) * words;
        marks.assign(size, 0);
        pend.assign(size, 0);
        pendFirst.assign(static_cast<std::size_t>(rows), words);
        pendLast.assign(static_cast<std::size_t>(rows), -1);
        pendTop = rows;
        pendBottom = -1;
        runs.assign(static_cast<std::size_t>(words), 0);
        for (Levels& side : sides) {
            side.bits.assign(size, 0);
            side.stamp.assign(static_cast<std::size_t>(rows), 0);
            side.current = 0;
            side.frame = 0;
        }
    }
    side = low == 0 ? 0 : 1;
    Levels& kept = sides[side];
    const bool same = frame != 0 && kept.frame == frame && kept.data == image.data &&
                      kept.lo == low && kept.hi == high;
    if (!same) {
        if (++kept.current == 0) {
            std::fill(kept.stamp.begin(), kept.stamp.end(), 0);
            kept.current = 1;
        }
        kept.data = image.data;
        kept.lo = low;
        kept.hi = high;
        kept.frame = frame;
    }
    top = 0;
    bottom = -1;
}

const std::uint64_t* TRegionFill::levelRow(int y) {
    Levels& level = sides[side];
    std::uint64_t* out = level.bits.data() + static_cast<std::size_t>(y) * words;
    std::uint32_t& rowStamp = level.stamp[static_cast<std::size_t>(y)];
    if (rowStamp == level.current) return out;
    rowStamp = level.current;
    const uchar* s = src->ptr<uchar>(y);
    int x = 0;
#if defined(MORVANE_X86_LEVELS)
    if (lo == 0 || hi == 255) {
        const bool below = lo == 0;
        const uchar at = below ? hi : lo;
        x = levelBits(s, cols, at, below, out);
    }
#endif
    std::fill(out + (x >> 6), out + words, 0);
    for (; x < cols; ++x)
        if (s[x] >= lo && s[x] <= hi) out[x >> 6] |= std::uint64_t{1} << (x & 63);
    return out;
}

bool TRegionFill::Open(int x, int y) {
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    return (levelRow(y)[x >> 6] & ~markRow(y)[x >> 6] & bit) != 0;
}

void TRegionFill::note(const Span& run) {
    if (top > bottom) {
        top = bottom = run.y;
        left = run.left;
        right = run.right;
        return;
    }
    top = std::min(top, run.y);
    bottom = std::max(bottom, run.y);
    left = std::min(left, run.left);
    right = std::max(right, run.right);
}

void TRegionFill::Mark(int x, int y) {
    std::uint64_t& word = markRow(y)[x >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (x & 63);
    if ((word & bit) != 0) return;
    word |= bit;
    note({y, x, x});
}

// Queues the first pixel of every open run of row y within [from, to].
void TRegionFill::queueRuns(int y, int from, int to, const Span& parent) {
    const std::uint64_t* level = levelRow(y);
    const std::uint64_t* mark = markRow(y);
    const int w0 = from >> 6;
    const int w1 = to >> 6;
    std::uint64_t carry = 0;
    for (int w = w0; w <= w1; ++w) {
        const std::uint64_t open =
            level[w] & ~mark[w] & bitRange(w == w0 ? (from & 63) : 0, w == w1 ? (to & 63) : 63);
        std::uint64_t starts = open & ~((open << 1) | carry);
        while (starts != 0) {
            seeds.push_back({w * 64 + __builtin_ctzll(starts), y, parent});
            starts &= starts - 1;
        }
        carry = open >> 63;
    }
}

// Span fill: each popped seed is widened to its whole run on the row, the run is marked,
// and the runs touching it on the neighbouring rows are queued by their first pixel. On
// the row it was found from, the part under that parent run is skipped: the parent run
// is marked whole, so nothing there is open.
void TRegionFill::Fill(int x, int y) {
    seeds.clear();
    seeds.push_back({x, y, Span{-1, 0, -1}});
    Spread(-1);
}

bool TRegionFill::Spread(int budget) {
    while (!seeds.empty()) {
        const Seed seed = seeds.back();
        seeds.pop_back();
        const std::uint64_t* level = levelRow(seed.y);
        std::uint64_t* mark = markRow(seed.y);
        const auto open = [&](int w) { return level[w] & ~mark[w]; };
        const int w = seed.x >> 6;
        const int b = seed.x & 63;
        if (((open(w) >> b) & 1) == 0) continue;

        // Left end: just above the nearest closed pixel below the seed.
        int left = 0;
        std::uint64_t closed = b == 0 ? 0 : ~open(w) & ((std::uint64_t{1} << b) - 1);
        for (int v = w;;) {
            if (closed != 0) {
                left = v * 64 + (63 - __builtin_clzll(closed)) + 1;
                break;
            }
            if (--v < 0) break;
            closed = ~open(v);
        }
        // Right end: just below the nearest closed pixel above the seed. Bits past the
        // row's end are never thresholded, so the run stops there at the latest.
        int right = cols - 1;
        closed = b == 63 ? 0 : ~open(w) & (kAll << (b + 1));
        for (int v = w;;) {
            if (closed != 0) {
                right = v * 64 + __builtin_ctzll(closed) - 1;
                break;
            }
            if (++v >= words) break;
            closed = ~open(v);
        }

        setRun(mark, left, right, true);
        const Span run{seed.y, left, right};
        note(run);
        --budget;

        for (const int ny : {seed.y - 1, seed.y + 1}) {
            if (ny < 0 || ny >= rows) continue;
            const Span& parent = seed.parent;
            if (ny != parent.y || parent.left > parent.right) {
                queueRuns(ny, left, right, run);
                continue;
            }
            if (left < parent.left) queueRuns(ny, left, std::min(right, parent.left - 1), run);
            if (right > parent.right) queueRuns(ny, std::max(left, parent.right + 1), right, run);
        }
        if (budget == 0 && !seeds.empty()) return false;
    }
    return true;
}

// Every open pixel next to the region (which lies in box) is pending, and the row-wise
// fill takes in the whole open region around each. A pixel of the wider region that the
// narrower one lacks is joined to it by a path of thresholded pixels, and the first of
// them outside it lies next to it: so the fill reaches all of them. Every mark belongs
// to the region.
void TRegionFill::Grow(const cv::Rect& box) {
    seedsToRows();
    const int y0 = std::max(0, box.y - 1);
    const int y1 = std::min(rows - 1, box.y + box.height);
    const int w0 = std::max(0, (box.x - 1) >> 6);
    const int w1 = std::min(words - 1, (box.x + box.width) >> 6);
    for (int y = y0; y <= y1; ++y) {
        const std::uint64_t* level = levelRow(y);
        const std::uint64_t* mark = markRow(y);
        const std::uint64_t* above = y > 0 ? markRow(y - 1) : nullptr;
        const std::uint64_t* below = y + 1 < rows ? markRow(y + 1) : nullptr;
        for (int w = w0; w <= w1; ++w) {
            std::uint64_t near = (mark[w] << 1) | (mark[w] >> 1);
            if (w > 0) near |= mark[w - 1] >> 63;
            if (w + 1 < words) near |= mark[w + 1] << 63;
            if (above != nullptr) near |= above[w];
            if (below != nullptr) near |= below[w];
            runs[static_cast<std::size_t>(w)] = near & level[w] & ~mark[w];
        }
        pendBits(y, w0, w1, runs.data());
    }
    SpreadRows({});
}

void TRegionFill::pendBits(int y, int first, int last, const std::uint64_t* bits) {
    // Only open pixels can join: a row already taken in, or closed there, waits for
    // nothing.
    const std::uint64_t* level = levelRow(y);
    const std::uint64_t* mark = markRow(y);
    std::uint64_t* p = pend.data() + static_cast<std::size_t>(y) * words;
    int& from = pendFirst[static_cast<std::size_t>(y)];
    int& to = pendLast[static_cast<std::size_t>(y)];
    bool any = false;
    for (int w = first; w <= last; ++w) {
        const std::uint64_t open = bits[w] & level[w] & ~mark[w];
        if (open == 0) continue;
        p[w] |= open;
        from = std::min(from, w);
        to = std::max(to, w);
        any = true;
    }
    if (!any) return;
    pendTop = std::min(pendTop, y);
    pendBottom = std::max(pendBottom, y);
}

void TRegionFill::seedsToRows() {
    for (const Seed& seed : seeds) {
        // pendBits reads only the seed's own word.
        const int w = seed.x >> 6;
        runs[static_cast<std::size_t>(w)] = std::uint64_t{1} << (seed.x & 63);
        pendBits(seed.y, w, w, runs.data());
    }
    seeds.clear();
}

bool TRegionFill::widenRow(int y, int& first, int& last) {
    const int a = pendFirst[static_cast<std::size_t>(y)];
    const int b = pendLast[static_cast<std::size_t>(y)];
    if (a > b) return false;
    pendFirst[static_cast<std::size_t>(y)] = words;
    pendLast[static_cast<std::size_t>(y)] = -1;
    const std::uint64_t* level = levelRow(y);
    std::uint64_t* mark = markRow(y);
    std::uint64_t* p = pend.data() + static_cast<std::size_t>(y) * words;

    // Each word on its own first: up from the lowest pending bit of each run to the
    // run's end (adding the pending bits to the open ones carries through each run from
    // there, and the carries mark the way), then down to the run's start. The words do
    // not wait for each other.
    for (int w = a; w <= b; ++w) {
        const std::uint64_t open = level[w] & ~mark[w];
        const std::uint64_t x = p[w] & open;
        p[w] = 0;
        const std::uint64_t up = x == 0 ? 0 : open & (((open + x) ^ open ^ x) | x);
        runs[static_cast<std::size_t>(w)] = up == 0 ? 0 : fillDown(up, open);
    }
    // Then the runs that go on across a word's end: up into the next word's first run,
    // word by word while one reaches the top bit...
    int top = b;
    for (int w = a; w + 1 < words; ++w) {
        const bool reaches = (runs[static_cast<std::size_t>(w)] >> 63) != 0;
        if (w >= top && !reaches) break;
        if (!reaches) continue;
        const std::uint64_t open = level[w + 1] & ~mark[w + 1];
        if ((open & 1) == 0) {
            if (w + 1 > top) break;  // past the words of this row's runs
            continue;
        }
        const std::uint64_t closed = ~open;
        const std::uint64_t firstRun = closed == 0 ? kAll : (closed & (0 - closed)) - 1;
        if (w + 1 > top) {
            runs[static_cast<std::size_t>(w + 1)] = firstRun;
            top = w + 1;
        } else {
            runs[static_cast<std::size_t>(w + 1)] |= firstRun;
        }
    }
    // ...and down into the previous word's last run while one reaches bit 0.
    int bottom = a;
    for (int w = top; w > 0; --w) {
        const bool reaches = (runs[static_cast<std::size_t>(w)] & 1) != 0;
        if (w <= bottom && !reaches) break;
        if (!reaches) continue;
        const std::uint64_t open = level[w - 1] & ~mark[w - 1];
        if ((open >> 63) == 0) {
            if (w - 1 < bottom) break;  // past the words of this row's runs
            continue;
        }
        const std::uint64_t closed = ~open;
        const std::uint64_t lastRun = closed == 0 ? kAll : kAll << (64 - __builtin_clzll(closed));
        if (w - 1 < bottom) {
            runs[static_cast<std::size_t>(w - 1)] = lastRun;
            bottom = w - 1;
        } else {
            runs[static_cast<std::size_t>(w - 1)] |= lastRun;
        }
    }

    int from = -1;
    int to = -1;
    for (int w = bottom; w <= top; ++w) {
        const std::uint64_t r = runs[static_cast<std::size_t>(w)];
        if (r == 0) continue;
        mark[w] |= r;
        if (from < 0) from = w * 64 + __builtin_ctzll(r);
        to = w * 64 + 63 - __builtin_clzll(r);
    }
    if (from < 0) return false;
    note({y, from, to});
    first = bottom;
    last = top;
    return true;
}

bool TRegionFill::SpreadRows(const std::function<bool()>& fails) {
    bool down = true;
    while (pendTop <= pendBottom) {
        // The sweep takes the pending rows ahead of it as it goes; those it leaves
        // pending behind it are the next sweep's.
        int lo = pendTop;
        int hi = pendBottom;
        pendTop = rows;
        pendBottom = -1;
        int first = 0;
        int last = -1;
        for (int k = 0; k <= hi - lo; ++k) {
            const int y = down ? lo + k : hi - k;
            if (!widenRow(y, first, last)) continue;
            const int ahead = down ? y + 1 : y - 1;
            const int behind = down ? y - 1 : y + 1;
            if (ahead >= 0 && ahead < rows) {
                const int top = pendTop;
                const int bottom = pendBottom;
                pendBits(ahead, first, last, runs.data());
                // Taken by this sweep, not left for the next.
                pendTop = top;
                pendBottom = bottom;
                if (down)
                    hi = std::max(hi, ahead);
                else
                    lo = std::min(lo, ahead);
            }
            if (behind >= 0 && behind < rows) pendBits(behind, first, last, runs.data());
        }
        down = !down;
        if (pendTop <= pendBottom && fails && fails()) {
            dropPending();
            return false;
        }
    }
    return true;
}

void TRegionFill::dropPending() {
    for (int y = pendTop; y <= pendBottom; ++y) {
        int& from = pendFirst[static_cast<std::size_t>(y)];
        int& to = pendLast[static_cast<std::size_t>(y)];
        if (from <= to)
            std::fill(pend.begin() + static_cast<std::ptrdiff_t>(y) * words + from,
                      pend.begin() + static_cast<std::ptrdiff_t>(y) * words + to + 1, 0);
        from = words;
        to = -1;
    }
    pendTop = rows;
    pendBottom = -1;
}

bool TRegionFill::FirstFill(int x, int y, TFillMemo* memo, const std::function<bool()>& fails) {
    seeds.clear();
    seeds.push_back({x, y, Span{-1, 0, -1}});
    // A few runs from the seed first: a seed on the soft rim of a stored region reaches
    // it within them.
    constexpr int kProbeRuns = 64;
    const bool probed = Spread(kProbeRuns);
    if (!probed && memo != nullptr) {
        const TFillMemo::Hit hit = memo->Apply(lo, hi, Reached(), words, marks.data());
        if (!hit.box.empty()) {
            note({hit.box.y, hit.box.x, hit.box.x + hit.box.width - 1});
            note({hit.box.y + hit.box.height - 1, hit.box.x, hit.box.x + hit.box.width - 1});
            if (fails && fails()) return false;
            if (hit.exact) return true;
            // The runs still queued lie next to the marks: growing reaches them too.
            Grow(Reached());
            memo->Store(lo, hi, Reached(), words, marks.data());
            return true;
        }
    }
    // The rest row by row.
    if (!probed) {
        seedsToRows();
        if (!SpreadRows(fails)) {
            // Nothing else is marked yet: the marks are a part of this region.
            if (memo != nullptr) memo->Store(lo, hi, Reached(), words, marks.data(), false);
            return false;
        }
    }
    // Nothing else is marked yet: the marks are exactly this region.
    const cv::Rect box = Reached();
    if (memo != nullptr && box.area() >= TFillMemo::kMinArea)
        memo->Store(lo, hi, box, words, marks.data());
    return true;
}

int TRegionFill::CountMarked(const cv::Rect& area) const {
    if (area.empty()) return 0;
    const int right = area.x + area.width - 1;
    const int w0 = area.x >> 6;
    const int w1 = right >> 6;
    int count = 0;
    if (w0 == w1) {
        // Within one word (a border strip down the side): one count per row.
        const std::uint64_t bits = bitRange(area.x & 63, right & 63);
        for (int y = area.y; y < area.y + area.height; ++y)
            count += bitCount(markRow(y)[w0] & bits);
        return count;
    }
    for (int y = area.y; y < area.y + area.height; ++y)
        count += countRun(markRow(y), area.x, right);
    return count;
}

void TRegionFill::CopyMarked(const cv::Rect& area, cv::Mat& out) const {
    out.create(area.size(), CV_8UC1);
    for (int r = 0; r < area.height; ++r) {
        const std::uint64_t* mark = markRow(area.y + r);
        uchar* o = out.ptr<uchar>(r);
        int c = 0;
        while (c < area.width) {
            const int x = area.x + c;
            const int bit = x & 63;
            const int n = std::min(64 - bit, area.width - c);
            const std::uint64_t word = mark[x >> 6] >> bit;
            const std::uint64_t want = n == 64 ? kAll : (std::uint64_t{1} << n) - 1;
            if ((word & want) == 0) {
                std::fill(o + c, o + c + n, uchar{0});
            } else if ((word & want) == want) {
                std::fill(o + c, o + c + n, uchar{255});
            } else {
                for (int i = 0; i < n; ++i) o[c + i] = ((word >> i) & 1) != 0 ? 255 : 0;
            }
            c += n;
        }
    }
}

cv::Rect TRegionFill::Reached() const {
    if (top > bottom) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Every mark lies in the reached box: clearing its words row by row costs a few
// word writes per row, however many runs the fills made.
void TRegionFill::Clear() {
    if (top <= bottom) {
        const int w0 = left >> 6;
        const int w1 = right >> 6;
        for (int y = top; y <= bottom; ++y) std::fill(markRow(y) + w0, markRow(y) + w1 + 1, 0);
    }
    top = 0;
    bottom = -1;
}

std::unique_ptr<TRegionFill> TRegionFillPool::Take() {
    {
        std::lock_guard lock(mutex);
        if (!idle.empty()) {
            std::unique_ptr<TRegionFill> fill = std::move(idle.back());
            idle.pop_back();
            return fill;
        }
    }
    return std::make_unique<TRegionFill>();
}

void TRegionFillPool::Give(std::unique_ptr<TRegionFill> fill) {
    std::lock_guard lock(mutex);
    idle.push_back(std::move(fill));
}
