#include "capture/gui/OpenCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <exception>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/gui/TSelectRangeForm.h"
#include "capture/nsDesktopCapture.h"
#include "capture/nsFrameSource.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"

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

// The portal's shared monitors and a still of them, in place of the screen's.
// False, with `failure` set, when the portal refused or gave no picture.
bool useSharedMonitors(TCaptureRange& range, QImage& still, std::string& failure) {
    std::vector<cv::Rect> shared;
    std::string why;
    const cv::Mat bgr =
        nsFrameSource::grabMonitors(range.inputSetting().captureSource, shared, why);
    if (bgr.empty()) {
        failure = "Cannot capture the screen: " + why;
        return false;
    }
    std::vector<TDesktopRect> monitors;
    for (const cv::Rect& m : shared) monitors.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
    range.useMonitors(monitors);
    // The union always holds (0, 0); the still starts at the monitors' own corner.
    const TDesktopRect u = range.monitorUnion();
    QImage picture(u.right - u.left, u.bottom - u.top, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QImage shown(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step),
                       QImage::Format_BGR888);
    int left = shared.front().x, top = shared.front().y;
    for (const cv::Rect& m : shared) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
    }
    QPainter painter(&picture);
    painter.drawImage(QPoint(left - u.left, top - u.top), shown);
    painter.end();
    still = picture;
    return true;
}

}  // namespace

void LetCoveredWindowsRepaint() {
    constexpr int kSettleMs = 100;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

bool OpenCapture(TSelectRangeForm& form, bool reuse, TDesktopRect& captureRect,
                 TCaptureSize& captureSize, std::string* why) {
    TCaptureRange range;
    range.load();
    if (reuse) return true;

    const bool portal =
        nsFrameSource::resolve(range.inputSetting().captureSource) == MRVN::CaptureSource::Portal;
    QImage still;
    if (portal) {
        std::string failure;
        if (!useSharedMonitors(range, still, failure)) {
            if (why)
                *why = failure;
            else
                nsLib::ErrMsgBox(nullptr, "%s", failure.c_str());
            return false;
        }
    } else {
        still = stillOfUnion(range.monitorUnion());
    }
    // On Wayland the form fills the screen (a client cannot place its windows).
    form.prepare(range, still);
    // A cancel: false with *why left empty.
    if (form.exec() != QDialog::Accepted) return false;
    // Only when unchanged pictures are skipped: there the first picture may be the
    // only one of a still screen. Working on every pass, the next passes show the
    // repainted windows anyway.
    MRVN::typInputSetting input;
    if (!MRVN::loadInputSetting(input) || input.skipUnchangedFrames) LetCoveredWindowsRepaint();
    try {
        if (range.confirm(form.selection(), captureRect, captureSize)) return true;
        const char* refused = "The selected rectangle cannot be captured.";
        if (why)
            *why = refused;
        else
            nsLib::ErrMsgBox(nullptr, "%s", refused);
        return false;
    } catch (const std::exception& e) {
        // The rectangle is good for this run; only remembering it failed.
        nsLib::ErrMsgBox(nullptr, "%s", e.what());
        return true;
    }
}
