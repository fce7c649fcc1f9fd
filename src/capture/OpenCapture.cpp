#include "capture/OpenCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <exception>
#include <opencv2/core.hpp>

#include "capture/TSelectRangeForm.h"
#include "capture/nsDesktopCapture.h"
#include "nslib/nsLib.h"

namespace {

// The screen under the union, taken while the window is still hidden.
QImage stillOfUnion(const TDesktopRect& u) {
    if (u.right <= u.left || u.bottom <= u.top) return QImage();
    const cv::Mat bgr = nsDesktopCapture::grabStill(u.left, u.top, u.right - 1, u.bottom - 1);
    if (bgr.empty()) return QImage();
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step),
                  QImage::Format_BGR888)
        .copy();
}

// The windows the selection covered show what it drew until they repaint. Our
// own repaint through these events (user input waits, so nothing can start a
// second run meanwhile); other programs repaint in the same time. Without this the
// first picture of a run would show the selection's outline.
void letCoveredWindowsRepaint() {
    constexpr int kSettleMs = 100;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

}  // namespace

bool OpenCapture(TSelectRangeForm& form, bool reuse, TDesktopRect& captureRect,
                 TCaptureSize& captureSize) {
    TCaptureRange range;
    range.load();
    if (reuse) return true;

    form.prepare(range, stillOfUnion(range.monitorUnion()));
    if (form.exec() != QDialog::Accepted) return false;
    letCoveredWindowsRepaint();
    try {
        return range.confirm(form.selection(), captureRect, captureSize);
    } catch (const std::exception& e) {
        // The rectangle is good for this run; only remembering it failed.
        nsLib::ErrMsgBox(nullptr, "%s", e.what());
        return true;
    }
}
