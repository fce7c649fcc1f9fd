#pragma once

#include <QImage>
#include <QWidget>
#include <mutex>
#include <string>

#include "output/TImageDisplay.h"

// The display view ("image2"): shows the annotated frames unscaled at the top-left
// of its parent panel, with the exact size of the last image shown, and keeps
// showing it until the next one arrives. It registers itself under its window
// name so the drawing thread can reach it (nsDisplay::showImage).
//
// showImage may be called from any thread. From another thread it converts the
// image into its own copy and posts it to the GUI thread (queued); it never waits
// for the GUI thread, which may be waiting for the drawing thread's lock. On the
// GUI thread it shows at once, so a size set there takes effect before the call
// returns. Everything else runs on the GUI thread.
class TImageView : public QWidget, public TImageDisplay {
    Q_OBJECT
public:
    explicit TImageView(const QString& windowName, QWidget* parent = nullptr);
    ~TImageView() override;

    void showImage(const cv::Mat& image, int frameNo = 0) override;
    // The image shown now (null before the first one), and the number of the result
    // it shows (0: none). GUI thread.
    QImage shownImage() const { return shown; }
    int shownFrame() const { return shownFrameNo; }
    // A rectangle (pixels of the picture) drawn over the picture until cleared with
    // an empty one: the object a menu is about. GUI thread.
    void setOutline(QRect rect);
    QRect outline() const { return outlineRect; }

Q_SIGNALS:
    // A right click on the picture, at a point of the picture shown (its pixels).
    void pictureContextMenu(QPoint at, QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setShownImage(const QImage& image, int frameNo);
    void showPending();

    std::string registeredName;
    QImage shown;
    int shownFrameNo = 0;
    QRect outlineRect;
    // The newest image posted from another thread and not yet shown. Only one is
    // kept: a GUI thread that falls behind skips to the latest frame.
    std::mutex pendingMutex;
    QImage pending;
    int pendingFrameNo = 0;
    bool hasPending = false;
};
