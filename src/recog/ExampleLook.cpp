/*
 * Keeps the small colour picture that belongs to an example's mask: shrinks it, saves it, loads it
 * and removes it. Each call derives the file's place from the mask path through ExampleLookPath,
 * so mask and look stay paired by name alone. Saving passes the crop through ShrinkLook first, and
 * loading gives an empty Mat for whatever cannot be used.
 */
#include "recog/ExampleLook.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "nslib/nsFiles.h"

namespace fs = std::filesystem;

namespace MRVN {

namespace {

// A look file larger than this is certainly not one of ours.
constexpr qint64 kMaxLookBytes = 1 << 20;

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

std::string ExampleLookPath(const std::string& maskPath) {
    const fs::path mask(maskPath);
    return (mask.parent_path() / kLookFolderName / mask.filename()).string();
}

cv::Mat ShrinkLook(const cv::Mat& colourCrop) {
    if (colourCrop.empty() || colourCrop.depth() != CV_8U) return {};
    cv::Mat bgr;
    switch (colourCrop.channels()) {
        case 1: cv::cvtColor(colourCrop, bgr, cv::COLOR_GRAY2BGR); break;
        case 3: bgr = colourCrop; break;
        case 4: cv::cvtColor(colourCrop, bgr, cv::COLOR_BGRA2BGR); break;
        default: return {};
    }
    // A crop of 200 by 100 has scale 64 / 200 = 0.32 and becomes 64 by 32. One of 300 by 2 would
    // round to a height of 0, which the lower bound of 1 prevents.
    const int side = std::max(bgr.cols, bgr.rows);
    // Cloned because a 3-channel bgr still shares its pixels with the caller's crop.
    if (side <= kMaxLookSide) return bgr.clone();
    const double scale = static_cast<double>(kMaxLookSide) / side;
    const cv::Size size(std::max(1, static_cast<int>(std::lround(bgr.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(bgr.rows * scale))));
    cv::Mat small;
    cv::resize(bgr, small, size, 0.0, 0.0, cv::INTER_AREA);
    return small;
}

bool SaveExampleLook(const std::string& maskPath, const cv::Mat& colourCrop, std::string* why) {
    const cv::Mat look = ShrinkLook(colourCrop);
    if (look.empty()) return fail(why, "the object has no colour picture");
    const fs::path path(ExampleLookPath(maskPath));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The folder itself is tested, since create_directories also returns false when it already
    // exists.
    if (!fs::is_directory(path.parent_path(), ec))
        return fail(why, "the folder " + path.parent_path().string() + " cannot be made");
    std::vector<uchar> png;
    if (!cv::imencode(".png", look, png)) return fail(why, "the look cannot be encoded");
    const int error =
        nsFiles::WriteFile(path.string(), png.data(), png.size(), nsFiles::Existing::Replace);
    if (error != 0)
        return fail(why, "cannot write " + path.string() + ": " + nsFiles::ErrorText(error));
    return true;
}

cv::Mat LoadExampleLook(const std::string& maskPath) {
    const std::string path = ExampleLookPath(maskPath);
    std::string why;
    const int fd = nsFiles::OpenRegularFile(path, why);
    if (fd < 0) return {};
    QFile file;
    // Once open succeeds, QFile closes the descriptor on every return below; when it fails, the
    // descriptor must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // Tested before reading, so an oversized file never fills memory.
    if (file.size() > kMaxLookBytes) return {};
    const QByteArray bytes = file.read(kMaxLookBytes);
    if (bytes.isEmpty()) return {};
    cv::Mat look;
    try {
        // This Mat only wraps the bytes without copying them, so bytes must outlive the decoding.
        const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1,
                          const_cast<char*>(bytes.constData()));
        look = cv::imdecode(raw, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        look.release();
    }
    return look;
}

bool RemoveExampleLook(const std::string& maskPath) {
    const fs::path path(ExampleLookPath(maskPath));
    std::error_code ec;
    fs::remove(path, ec);
    // Judged by what is left, so a look that never existed counts as gone. symlink_status looks at
    // the name itself, so a link whose target is missing still counts as present.
    const bool gone = !fs::exists(fs::symlink_status(path, ec));
    // Only an empty folder goes: remove() leaves a folder with files in it.
    fs::remove(path.parent_path(), ec);
    return gone;
}

}  // namespace MRVN
