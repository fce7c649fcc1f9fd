#include "output/gui/TImageView.h"

#include <QContextMenuEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPen>
#include <QThread>

namespace {

// A deep copy of an 8-bit image in a QImage; null for other kinds.
QImage toQImage(const cv::Mat& image) {
    if (image.empty() || image.depth() != CV_8U) return {};
    const int bytesPerLine = static_cast<int>(image.step);
    switch (image.channels()) {
        case 3:
            return QImage(image.data, image.cols, image.rows, bytesPerLine, QImage::Format_BGR888)
                .copy();
        case 1:
            return QImage(image.data, image.cols, image.rows, bytesPerLine,
                          QImage::Format_Grayscale8)
                .copy();
        default:
            return {};
    }
}

}  // namespace

TImageView::TImageView(const QString& windowName, QWidget* parent)
    : QWidget(parent), registeredName(windowName.toStdString()) {
    setObjectName(windowName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    move(0, 0);
    nsDisplay::registerDisplay(registeredName, this);
}

TImageView::~TImageView() {
    // After this returns no thread calls showImage on this object any more.
    nsDisplay::unregisterDisplay(registeredName, this);
}

void TImageView::showImage(const cv::Mat& image, int frameNo) {
    QImage copy = toQImage(image);
    if (copy.isNull()) return;
    if (QThread::currentThread() == thread()) {
        // A frame posted earlier is older than this one and must not replace it
        // later (the black frame of a new panel size follows the old thread's last).
        {
            std::lock_guard lock(pendingMutex);
            pending = QImage();
            hasPending = false;
        }
        setShownImage(copy, frameNo);
        return;
    }
    bool posted;
    {
        std::lock_guard lock(pendingMutex);
        posted = hasPending;
        pending = std::move(copy);
        pendingFrameNo = frameNo;
        hasPending = true;
    }
    // Queued to the GUI thread; dropped by Qt if this view is gone by then.
    if (!posted) QMetaObject::invokeMethod(this, &TImageView::showPending, Qt::QueuedConnection);
}

void TImageView::showPending() {
    QImage image;
    int frameNo = 0;
    {
        std::lock_guard lock(pendingMutex);
        image = std::move(pending);
        frameNo = pendingFrameNo;
        pending = QImage();
        hasPending = false;
    }
    if (!image.isNull()) setShownImage(image, frameNo);
}

void TImageView::setShownImage(const QImage& image, int frameNo) {
    shown = image;
    shownFrameNo = frameNo;
    if (size() != image.size()) setFixedSize(image.size());
    if (pos() != QPoint(0, 0)) move(0, 0);
    update();
}

void TImageView::contextMenuEvent(QContextMenuEvent* event) {
    // Only a click points at something; a menu key does not.
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->ignore();
        return;
    }
    // The picture is drawn one image pixel per widget pixel at the top-left, so a
    // widget point is a picture pixel.
    Q_EMIT pictureContextMenu(event->pos(), event->globalPos());
    event->accept();
}

void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (shown.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(QPoint(0, 0), shown);
    if (!outlineRect.isEmpty()) {
        // Two colours, so that it shows on light and dark pictures alike.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRect(outlineRect.adjusted(-2, -2, 1, 1));
        painter.setPen(QPen(QColor(255, 230, 0), 1));
        painter.drawRect(outlineRect.adjusted(-2, -2, 1, 1));
    }
}

void TImageView::setOutline(QRect rect) {
    if (rect == outlineRect) return;
    outlineRect = rect;
    update();
}
