#pragma once

#include <complex>
#include <memory>
#include <opencv2/core.hpp>

// Fingerprint of a binary image: the image stretched onto a 128 x 128 grid.
//
// Mc is the count grid: cell (i, j) at index i * 128 + j holds (set count, clear count).
// A fingerprint made from one image has (1, 0) or (0, 1) in every cell; a learned
// fingerprint is the cell-wise sum of many of them. Np is the unit grid that norm()
// derives from Mc; scores are read from it, so no square root is taken per candidate.
//
// No locking of its own: a fingerprint belongs to the thread that drives a run (the
// GUI thread in the window, the calling thread in the command line and in Python).
// The learned fingerprints are shared; who may read and write them, and under which
// lock, is said where they are kept (recog/LearnedState.h).
class MN {
public:
    static constexpr int kSize = 128;
    static constexpr int kCells = kSize * kSize;

    MN();
    MN(const MN& src);
    MN& operator=(const MN& src);
    virtual ~MN();

    // classNo 0, isSet false, both grids zero; the grids stay allocated.
    void init();

    // Fills Mc from an 8-bit single-channel image (any non-zero pixel of the
    // 128 x 128 stretch is "set") unless the fingerprint is already set and force is
    // false. An empty image throws cv::Exception from the resize. Always true.
    bool Set64ArrayFromBitmap(cv::Mat& image, bool force);
    bool SetFormMat(cv::Mat& image);

    // dst = src stretched to 128 x 128 (bilinear), of the type of src. Always true.
    bool CreateNBitmapFromBitmap(cv::Mat& dst, const cv::Mat& src);

    // Checked access to Mc: outside 0..127 get_sp gives (-1, 0) and set_sp stores
    // nothing and returns false.
    std::complex<int> get_sp(int i, int j);
    bool set_sp(int i, int j, const std::complex<int>& value);

    // Unchecked addresses of the cells (i, j).
    std::complex<int>* getMc(int i, int j) const;
    std::complex<double>* getNp(int i, int j) const;

    // Cell-wise sum of Mc; Np, classNo and isSet stay.
    MN& operator+=(const MN& other);
    // Fresh fingerprint whose Mc is this Mc minus the other's.
    MN operator-(const MN& other) const;
    // Compares Mc only.
    bool operator==(const MN& other) const;

    // Np = Mc scaled to unit length per cell; (0, 0) cells stay (0, 0). Always true.
    bool norm();

    // Score in 0..1 of the candidate against this learned fingerprint: the mean over
    // all cells of the squared Np component that matches the candidate's cell (real
    // part when the candidate cell's set count is exactly 1, imaginary otherwise).
    double GetMatchRatio(MN& candidate);
    double GetMatchPoint(MN& candidate);

    bool SetClass(int classNo);
    int GetClass();

    // |value| < 0.0001.
    bool is_zero(double value);

    // Copies src onto dst whole when both have the same size, otherwise into the
    // region of dst at (x, y) of the size of src (a region outside dst throws).
    void PinP_tr(cv::Mat& dst, const cv::Mat& src, int x, int y);

private:
    int classNo;
    bool isSet;
    std::unique_ptr<std::complex<int>[]> Mc;
    std::unique_ptr<std::complex<double>[]> Np;
};
