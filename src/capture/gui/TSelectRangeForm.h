#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "capture/CaptureRange.h"

class QKeyEvent;
class QShowEvent;
class QHideEvent;
class QTimer;
class TSelectRangePanel;
class nsPointerQuery;

// The range selection window: a frameless layer over the union of all monitors
// on which the user drags the capture rectangle with the left button, clicks
// to confirm the previous selection, presses Enter to confirm what is shown or
// Escape to cancel. It shows a still picture of the screen taken just before it
// opened, tinted light cyan, so the choice is visible without a compositor.
//
// Every coordinate here is in device pixels of the desktop, relative to the
// union's top-left corner, whatever scale factor Qt applies to the interface.
// On X11 the window covers the union exactly, so these are its own pixels. A
// Wayland client cannot place or size its window: there the window fills one
// output, and a union that does not fit it is shown scaled down (see View).
// Created once by the main window and shown modally by OpenCapture before
// every run. GUI thread only.
class TSelectRangeForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectRangeForm(QWidget* parent = nullptr);
    ~TSelectRangeForm() override;

    // Bounds, previous selection and monitors for the next show; `still` is
    // the screen under the union (may be null: then the window is half
    // transparent where the desktop composites it).
    void prepare(const TCaptureRange& range, const QImage& still);

    // The confirmed selection (union pixels, right and bottom inclusive).
    TDesktopRect selection() const { return selectRect; }
    // Where the selection outline is (union pixels), and whether it is shown.
    QRect rangeShapeRect() const { return rangeShape; }
    bool rangeShapeVisible() const { return rangeShapeShown; }
    // The window's bounds in virtual-screen device pixels.
    QRect deviceBounds() const { return bounds; }
    // Why the last confirmation was refused; empty when none was.
    QString refusal() const { return refusalText; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TSelectRangePanel;

    void FormShow();
    void ShowAfterTimerTimer();
    void FormKeyDown(int key);
    void SelectRangePanelMouseDown(QPoint pos);
    void SelectRangePanelMouseMove(QPoint pos);
    void SelectRangePanelDragOver(QPoint pos);
    void SelectRangePanelEndDrag(QPoint pos);

    // How the union is shown on the panel: panel device pixel = offset +
    // scale * union pixel. Identity unless the platform is Wayland and the
    // union does not fit the panel: then it is scaled down to fit, centred.
    struct View {
        double scale = 1.0;
        QPoint offset;
        QRect toPanel(const QRect& unionRect) const;
        // Clamped to the union, whose size is given, when scaled.
        QPoint toUnion(QPoint panelPoint, QSize unionSize) const;
    };
    View view() const;

    void applyBounds();
    void placeRangeShape(const TDesktopRect& rect);
    TDesktopRect shapeSelection() const;
    // Closes with OK when selectRect can be captured; otherwise stays open and
    // says why.
    void confirmSelection();
    double devicePixelRatioNow() const;
    // A mouse event's position in window device pixels, from Qt's (scaled,
    // rounded) position refined by the server's exact pointer position.
    QPoint devicePosition(QPointF qtPosition);
    // A panel mouse position (Qt units) in union pixels.
    QPoint unionPosition(QPointF qtPosition);

    TSelectRangePanel* SelectRangePanel = nullptr;
    QTimer* ShowAfterTimer = nullptr;
    std::unique_ptr<nsPointerQuery> pointer;  // while shown

    QRect bounds;  // device pixels
    std::vector<TDesktopRect> monitors;
    bool sharedOnly = false;  // monitors shared through the portal: nothing beyond them
    QImage tintedStill;
    // tintedStill at the size the scaled view shows it (Wayland, a union larger
    // than the screen); made when that size changes.
    const QImage& scaledStill(QSize size) const;
    mutable QImage scaledCache;

    QPoint dragStart;
    bool buttonDown = false;
    bool dragStarted = false;
    bool isDragged = false;
    bool hasLastSelection = false;
    TDesktopRect lastRect;
    TDesktopRect selectRect;
    QRect rangeShape;
    bool rangeShapeShown = false;
    QString refusalText;
};
