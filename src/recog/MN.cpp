/*
 * Reduces a binary picture to a 128 x 128 grid of set and clear counts and scores one such grid
 * against another. Learned grids are summed with operator+=, then norm() turns the two counts of a
 * cell into a unit vector in Np. GetMatchRatio reads Np on the learned side and Mc on the
 * candidate side, so a candidate needs no norm(). Filling, adding and set_sp change Mc alone:
 * norm() must run after the last of them and before a score is taken.
 */
#include "recog/MN.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "recog/ScoreTable.h"

namespace {

// A power of two, so the product adds no rounding error; it has to follow kSize.
constexpr double kCellWeight = 0.00006103515625;  // 1 / 16384

bool inGrid(int i, int j) { return i >= 0 && i < MN::kSize && j >= 0 && j < MN::kSize; }

std::size_t cellIndex(int i, int j) {
    return static_cast<std::size_t>(i) * MN::kSize + static_cast<std::size_t>(j);
}

}  // namespace

MN::MN()
    : classNo(0),
      isSet(false),
      Mc(std::make_unique<std::complex<int>[]>(kCells)),
      Np(std::make_unique<std::complex<double>[]>(kCells)) {}

// The default constructor runs first because operator= copies into grids that must already be
// allocated.
MN::MN(const MN& src) : MN() { *this = src; }

MN& MN::operator=(const MN& src) {
    if (this != &src) {
        classNo = src.classNo;
        isSet = src.isSet;
        std::copy(src.Mc.get(), src.Mc.get() + kCells, Mc.get());
        std::copy(src.Np.get(), src.Np.get() + kCells, Np.get());
    }
    return *this;
}

MN::~MN() = default;

void MN::init() {
    classNo = 0;
    isSet = false;
    std::fill(Mc.get(), Mc.get() + kCells, std::complex<int>());
    std::fill(Np.get(), Np.get() + kCells, std::complex<double>());
}

bool MN::Set64ArrayFromBitmap(cv::Mat& image, bool force) {
    // A second picture is ignored, yet reported as true, unless force is set.
    if (!force && isSet) return true;
    cv::Mat scaled;
    CreateNBitmapFromBitmap(scaled, image);
    if (scaled.rows == kSize) {
        for (int i = 0; i < kSize; ++i) {
            const uchar* row = scaled.ptr<uchar>(i);
            std::complex<int>* cells = Mc.get() + cellIndex(i, 0);
            for (int j = 0; j < kSize; ++j)
                cells[j] = row[j] != 0 ? std::complex<int>(1, 0) : std::complex<int>(0, 1);
        }
    }
    isSet = true;
    return true;
}

bool MN::SetFormMat(cv::Mat& image) { return Set64ArrayFromBitmap(image, false); }

bool MN::CreateNBitmapFromBitmap(cv::Mat& dst, const cv::Mat& src) {
    MRVN::StretchToGrid(src, dst);
    return true;
}

std::complex<int> MN::get_sp(int i, int j) {
    if (!inGrid(i, j)) return {-1, 0};
    return Mc[cellIndex(i, j)];
}

bool MN::set_sp(int i, int j, const std::complex<int>& value) {
    if (!inGrid(i, j)) return false;
    Mc[cellIndex(i, j)] = value;
    return true;
}

std::complex<int>* MN::getMc(int i, int j) const { return Mc.get() + cellIndex(i, j); }

std::complex<double>* MN::getNp(int i, int j) const { return Np.get() + cellIndex(i, j); }

MN& MN::operator+=(const MN& other) {
    for (int k = 0; k < kCells; ++k) Mc[k] += other.Mc[k];
    return *this;
}

// The result has isSet false and Np all zero: it scores 0 until norm() is called.
MN MN::operator-(const MN& other) const {
    MN result;
    for (int k = 0; k < kCells; ++k) result.Mc[k] = Mc[k] - other.Mc[k];
    return result;
}

bool MN::operator==(const MN& other) const {
    return std::equal(Mc.get(), Mc.get() + kCells, other.Mc.get());
}

bool MN::norm() {
    for (int k = 0; k < kCells; ++k) {
        const double s = Mc[k].real();
        const double c = Mc[k].imag();
        // Without this case 0 / 0 would give NaN, which would spread through the whole score.
        if (Mc[k].real() == 0 && Mc[k].imag() == 0) {
            Np[k] = {0.0, 0.0};
            continue;
        }
        // Counts (3, 1) give m = 3.162 and Np = (0.949, 0.316); squared, a set candidate cell
        // earns 0.9 and a clear one 0.1.
        const double m = std::sqrt(s * s + c * c);
        Np[k] = {s / m, c / m};
    }
    return true;
}

// Four running sums over the cells k = 0, 1, 2, 3 (mod 4), each in cell order, and no
// branch per cell: the same terms as one sequential sum, added in another order.
double MN::GetMatchRatio(MN& candidate) {
    // The standard lets an array of std::complex<double> be read as doubles, real and imaginary
    // parts alternating.
    const double* unit = reinterpret_cast<const double*>(Np.get());
    const std::complex<int>* cells = candidate.Mc.get();
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < kCells; k += 4) {
        for (int l = 0; l < 4; ++l) {
            // Real part (index 2k) for a set cell, imaginary part (2k + 1) otherwise.
            const double v = unit[2 * (k + l) + (cells[k + l].real() == 1 ? 0 : 1)];
            lanes[l] += v * v;
        }
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) * kCellWeight;
}

double MN::GetMatchPoint(MN& candidate) { return GetMatchRatio(candidate); }

bool MN::SetClass(int no) {
    classNo = no;
    return true;
}

int MN::GetClass() { return classNo; }

bool MN::is_zero(double value) { return std::fabs(value) < 0.0001; }

void MN::PinP_tr(cv::Mat& dst, const cv::Mat& src, int x, int y) {
    if (dst.rows == src.rows && dst.cols == src.cols) {
        src.copyTo(dst);
        return;
    }
    // region shares the pixels of dst. src must have the type of dst, or copyTo would give region
    // a buffer of its own and leave dst unchanged.
    cv::Mat region = dst(cv::Rect(x, y, src.cols, src.rows));
    src.copyTo(region);
}
