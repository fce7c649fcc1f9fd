/*
 * Lets the user choose the capture rectangle on a tinted still of the desktop. prepare() must come
 * before the window is shown, because it stores the union, the monitors, the previous selection
 * and the still that FormShow, the painting and the final check read. Mouse input goes from the
 * panel through unionPosition() to the drag methods, which keep selectRect and the drawn outline,
 * rangeShape, in step. A release or Enter leads to confirmSelection(), which either accepts the
 * dialog or leaves a refusal text for the panel to paint. Painting and mouse input share one View,
 * so the outline stays under the pointer when the union is scaled down.
 */
#include "capture/gui/TSelectRangeForm.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "capture/PortalCoverage.h"
#include "capture/nsPointerQuery.h"

namespace {

const QColor kLayerColour(128, 255, 255);
// Serves twice: as the tint's strength over a still, and, without a still, as the opacity of the
// whole window, 128 / 255 or about one half.
const int kLayerAlpha = 128;
const QColor kShapeColour(0, 128, 255);
const int kShapePenWidth = 3;
// The pointer must move this far from the press before a drag begins.
const int kDragThreshold = 10;

// Qt's Wayland platforms are all named "wayland" or "wayland-...".
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

// The panel filling the form: draws the tinted still, the selection outline and
// any refusal, and hands its mouse input (in union pixels) to the form.
class TSelectRangePanel : public QWidget {
public:
    explicit TSelectRangePanel(TSelectRangeForm* form) : QWidget(form), form(form) {
        setObjectName(QStringLiteral("SelectRangePanel"));
        setCursor(Qt::CrossCursor);
        // Without tracking, Qt sends moves only while a button is held, which is all a drag needs.
        setMouseTracking(false);
    }

protected:
    // Works in two unit systems: the still and the outline in device pixels, then the refusal text
    // in Qt units after restore(), so that font and margins follow the interface scale.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double dpr = form->devicePixelRatioNow();
        const TSelectRangeForm::View view = form->view();
        const bool scaled = view.scale != 1.0;
        painter.save();
        painter.scale(1.0 / dpr, 1.0 / dpr);  // draw in device pixels
        const QRect all(0, 0, form->bounds.width(), form->bounds.height());
        if (scaled) {
            // The union scaled once per size, not at every repaint of a drag.
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size()) * dpr), Qt::black);
            const QRect shown = view.toPanel(all);
            if (form->tintedStill.isNull())
                painter.fillRect(shown, kLayerColour);
            else
                painter.drawImage(shown.topLeft(), form->scaledStill(shown.size()));
        } else if (form->tintedStill.isNull()) {
            painter.fillRect(all, kLayerColour);
        } else {
            // Painted first so that any part of the union the still does not reach shows the layer
            // colour.
            painter.fillRect(all, kLayerColour);
            painter.drawImage(QPoint(0, 0), form->tintedStill);
        }
        if (form->rangeShapeShown) {
            // The outline keeps its width in device pixels at any scale.
            const QRect r = view.toPanel(form->rangeShape);
            // With a pen of 3, a shape up to 6 pixels wide or high has no room for a hollow
            // middle, so it is filled.
            if (r.width() <= 2 * kShapePenWidth || r.height() <= 2 * kShapePenWidth) {
                painter.fillRect(r, kShapeColour);
            } else {
                // The outline lies inside the shape's bounds, as a hollow shape does.
                painter.fillRect(QRect(r.left(), r.top(), r.width(), kShapePenWidth), kShapeColour);
                // QRect::bottom() is the last row inside the rectangle, hence the + 1: with top 10
                // and height 20 it is 29, and the strip covers rows 27 to 29.
                painter.fillRect(
                    QRect(r.left(), r.bottom() - kShapePenWidth + 1, r.width(), kShapePenWidth),
                    kShapeColour);
                painter.fillRect(QRect(r.left(), r.top(), kShapePenWidth, r.height()),
                                 kShapeColour);
                painter.fillRect(
                    QRect(r.right() - kShapePenWidth + 1, r.top(), kShapePenWidth, r.height()),
                    kShapeColour);
            }
        }
        painter.restore();
        if (!form->refusalText.isEmpty()) {
            QFont font = painter.font();
            font.setPointSize(font.pointSize() + 6);
            painter.setFont(font);
            // Wrapped to the panel, so that a long reason fits a small screen.
            const int margin = std::min(48, width() / 10);
            const QRect room = rect().adjusted(margin, margin, -margin, -margin);
            const int flags = Qt::AlignCenter | Qt::TextWordWrap;
            // Measured with the same flags as the drawing below, so the box fits the wrapped text.
            const QRect text = painter.boundingRect(room, flags, form->refusalText);
            const QRect box = text.adjusted(-16, -12, 16, 12);
            painter.fillRect(box, QColor(255, 255, 255, 230));
            painter.setPen(Qt::black);
            painter.drawText(text, flags, form->refusalText);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) form->SelectRangePanelMouseDown(toUnion(event));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        form->SelectRangePanelMouseMove(toUnion(event));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) form->SelectRangePanelEndDrag(toUnion(event));
    }

private:
    // The layout has no margins, so a position in the panel is also one in the window, as
    // devicePosition() expects.
    QPoint toUnion(const QMouseEvent* event) const {
        return form->unionPosition(event->position());
    }

    TSelectRangeForm* form;
};

TSelectRangeForm::TSelectRangeForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SelectRangeForm"));
    setWindowTitle(QStringLiteral("SelectRangeForm"));
    resize(500, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SelectRangePanel = new TSelectRangePanel(this);
    layout->addWidget(SelectRangePanel);
    // Single shot: each show starts it once, and 100 ms later the geometry is applied again.
    ShowAfterTimer = new QTimer(this);
    ShowAfterTimer->setObjectName(QStringLiteral("ShowAfterTimer"));
    ShowAfterTimer->setInterval(100);
    ShowAfterTimer->setSingleShot(true);
    connect(ShowAfterTimer, &QTimer::timeout, this, [this] { ShowAfterTimerTimer(); });
}

// Defined here because the unique_ptr member needs the complete nsPointerQuery type, which the
// header only declares.
TSelectRangeForm::~TSelectRangeForm() = default;

// Before the native window exists there is no handle, and the widget's own ratio stands in.
double TSelectRangeForm::devicePixelRatioNow() const {
    if (const QWindow* window = windowHandle()) return window->devicePixelRatio();
    return devicePixelRatioF();
}

QRect TSelectRangeForm::View::toPanel(const QRect& unionRect) const {
    return QRectF(QPointF(offset) + QPointF(unionRect.topLeft()) * scale,
                  QSizeF(unionRect.size()) * scale)
        .toRect();
}

// At scale 0.5 with offset 100 and a union 1080 long, panel 300 gives (300 - 100) / 0.5 = 400,
// panel 50 gives -100 and is clamped to 0, and panel 700 gives 1200 and is clamped to 1079. At
// scale 1 the point passes through unclamped.
QPoint TSelectRangeForm::View::toUnion(QPoint panelPoint, QSize unionSize) const {
    if (scale == 1.0) return panelPoint;
    // A drag that strays into the border ends at the union's edge.
    const auto axis = [this](int at, int origin, int length) {
        const long v = std::lround((at - origin) / scale);
        return static_cast<int>(std::clamp(v, 0L, std::max(0L, static_cast<long>(length) - 1)));
    };
    return QPoint(axis(panelPoint.x(), offset.x(), unionSize.width()),
                  axis(panelPoint.y(), offset.y(), unionSize.height()));
}

// Computed anew at each call, so a resized panel takes effect at the next paint or mouse event. A
// union of 3840 x 1080 on a panel of 1920 x 1080 gives scale min(0.5, 1) = 0.5 and offset (0,
// 270).
TSelectRangeForm::View TSelectRangeForm::view() const {
    if (!onWayland() || bounds.isEmpty()) return View{};
    const double dpr = devicePixelRatioNow();
    const double width = SelectRangePanel->width() * dpr;
    const double height = SelectRangePanel->height() * dpr;
    if ((bounds.width() <= width && bounds.height() <= height) || width < 1 || height < 1)
        return View{};
    View v;
    v.scale = std::min(width / bounds.width(), height / bounds.height());
    v.offset = QPoint(static_cast<int>((width - bounds.width() * v.scale) / 2),
                      static_cast<int>((height - bounds.height() * v.scale) / 2));
    return v;
}

// The cache is keyed by size alone, so prepare() has to clear it whenever the still is replaced;
// otherwise a new still of the same size would show the old picture.
const QImage& TSelectRangeForm::scaledStill(QSize size) const {
    if (scaledCache.size() != size)
        scaledCache = tintedStill.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaledCache;
}

QPoint TSelectRangeForm::unionPosition(QPointF qtPosition) {
    return view().toUnion(devicePosition(qtPosition), bounds.size());
}

// At ratio 1.5 a Qt position of 101 becomes 151.5 and rounds to 152, with a slack of 2. A server
// position of 151 is then taken as exact, while 160 is too far off and 152 stands. Both axes must
// agree.
QPoint TSelectRangeForm::devicePosition(QPointF qtPosition) {
    const double dpr = devicePixelRatioNow();
    const QPoint scaled(static_cast<int>(std::lround(qtPosition.x() * dpr)),
                        static_cast<int>(std::lround(qtPosition.y() * dpr)));
    if (dpr == 1.0 || !pointer) return scaled;
    int x = 0, y = 0;
    if (!pointer->position(x, y)) return scaled;
    const QPoint exact(x - bounds.left(), y - bounds.top());
    // The pointer may have moved on since the event: only a position within
    // Qt's rounding of the event's own is taken.
    const int slack = static_cast<int>(std::ceil(dpr));
    if (std::abs(exact.x() - scaled.x()) <= slack && std::abs(exact.y() - scaled.y()) <= slack)
        return exact;
    return scaled;
}

void TSelectRangeForm::prepare(const TCaptureRange& range, const QImage& still) {
    const TDesktopRect u = range.monitorUnion();
    bounds = QRect(u.left, u.top, u.right - u.left, u.bottom - u.top);
    monitors = range.monitors();
    sharedOnly = range.monitorsShared();
    hasLastSelection = range.hasLastSelection();
    lastRect = range.lastRect();

    // Both images go, so a show without a still cannot paint the previous one.
    tintedStill = QImage();
    scaledCache = QImage();
    if (!still.isNull()) {
        // Painting detaches this image from the caller's, which keeps its colours. At half
        // strength black turns to about (64, 128, 128) and white to about (191, 255, 255).
        tintedStill = still.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&tintedStill);
        QColor tint = kLayerColour;
        tint.setAlpha(kLayerAlpha);
        painter.fillRect(tintedStill.rect(), tint);
    }
    // Without a still picture the desktop shows through where it is composited.
    setWindowOpacity(tintedStill.isNull() ? kLayerAlpha / 255.0 : 1.0);
    applyBounds();
}

void TSelectRangeForm::applyBounds() {
    if (onWayland()) {
        // A Wayland client can neither place nor size its window over several
        // outputs: the window fills its output, and View fits the union in.
        // A geometry set here would end the full-screen state, after which the
        // window took the union's size and showed the first output's part of
        // the still alone, at full size.
        setWindowState(windowState() | Qt::WindowFullScreen);
        return;
    }
    // Qt places windows in its own scaled units; the window must cover the
    // union's device pixels exactly.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpr = screen ? screen->devicePixelRatio() : 1.0;
    // Near edges round down and far edges up, so no part of the union is lost: at ratio 1.5 a
    // right edge of 1000 is 666.67 units and becomes 667.
    const int x0 = static_cast<int>(std::floor(bounds.left() / dpr));
    const int y0 = static_cast<int>(std::floor(bounds.top() / dpr));
    const int x1 = static_cast<int>(std::ceil((bounds.left() + bounds.width()) / dpr));
    const int y1 = static_cast<int>(std::ceil((bounds.top() + bounds.height()) / dpr));
    setGeometry(QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)));
}

void TSelectRangeForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Undoes what FormShow took: without the release, keys would still be directed to the hidden
// window.
void TSelectRangeForm::hideEvent(QHideEvent* event) {
    releaseKeyboard();
    pointer.reset();
    QDialog::hideEvent(event);
}

void TSelectRangeForm::FormShow() {
    selectRect = TDesktopRect{};
    refusalText.clear();
    buttonDown = dragStarted = false;
    if (hasLastSelection) {
        // The stored selection is in virtual-screen pixels; the window starts
        // at the union's top-left.
        const long long l = static_cast<long long>(lastRect.left) - bounds.left();
        const long long t = static_cast<long long>(lastRect.top) - bounds.top();
        const long long w = static_cast<long long>(lastRect.right) - lastRect.left;
        const long long h = static_cast<long long>(lastRect.bottom) - lastRect.top;
        // The differences are taken in 64 bits, since stored values may be far apart. Below 2^30
        // each, position plus size still fits an int; anything else, or a negative size, shows no
        // outline.
        const bool fits = std::llabs(l) < (1LL << 30) && std::llabs(t) < (1LL << 30) && w >= 0 &&
                          h >= 0 && w < (1LL << 30) && h < (1LL << 30);
        rangeShape = fits ? QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(w),
                                  static_cast<int>(h))
                          : QRect();
        rangeShapeShown = fits;
    } else {
        rangeShape = QRect();
        rangeShapeShown = false;
    }
    // Unlike dragStarted, this lasts until the next show, so after a refused drag a plain click
    // checks the same range again.
    isDragged = false;
    // The server's pointer position is an X11 one; Wayland tells no client.
    if (!onWayland()) pointer = std::make_unique<nsPointerQuery>();
    activateWindow();
    raise();
    grabKeyboard();
    ShowAfterTimer->start();
    SelectRangePanel->update();
}

void TSelectRangeForm::ShowAfterTimerTimer() {
    ShowAfterTimer->stop();
    // A window manager may have moved or clipped the window while mapping it.
    applyBounds();
}

// Not passed on to QDialog, whose own handling of Enter and Escape would otherwise run too.
void TSelectRangeForm::keyPressEvent(QKeyEvent* event) { FormKeyDown(event->key()); }

void TSelectRangeForm::FormKeyDown(int key) {
    if (key == Qt::Key_Escape) {
        reject();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The outline holds the previous selection or the latest drag, so Enter takes what is
        // shown. Without a previous selection, selectRect stands as the last drag or FormShow left
        // it, and the check decides.
        if (hasLastSelection) selectRect = shapeSelection();
        confirmSelection();
    }
}

void TSelectRangeForm::SelectRangePanelMouseDown(QPoint pos) {
    dragStart = pos;
    buttonDown = true;
    dragStarted = false;
}

void TSelectRangeForm::SelectRangePanelMouseMove(QPoint pos) {
    if (!buttonDown) return;
    // The threshold is in pixels the user sees, also where the union is scaled.
    const double scale = view().scale;
    // At scale 0.5 the pointer must travel 20 union pixels along one axis. Once begun, the drag
    // goes on even if the pointer returns to its start.
    if (!dragStarted && (std::abs(pos.x() - dragStart.x()) * scale >= kDragThreshold ||
                         std::abs(pos.y() - dragStart.y()) * scale >= kDragThreshold))
        dragStarted = true;
    if (dragStarted) SelectRangePanelDragOver(pos);
}

// Works for a drag in any direction: from (300, 200) to (100, 250) gives left 100, top 200, right
// 300, bottom 250.
void TSelectRangeForm::SelectRangePanelDragOver(QPoint pos) {
    isDragged = true;
    selectRect.left = std::min(pos.x(), dragStart.x());
    selectRect.right = std::max(pos.x(), dragStart.x());
    selectRect.top = std::min(pos.y(), dragStart.y());
    selectRect.bottom = std::max(pos.y(), dragStart.y());
    placeRangeShape(selectRect);
}

void TSelectRangeForm::SelectRangePanelEndDrag(QPoint pos) {
    if (!buttonDown) return;
    // The release may lie beyond the last move reported, so its position is applied first.
    if (dragStarted) SelectRangePanelDragOver(pos);
    // Cleared before confirming, because a refusal leaves the window open for another drag.
    buttonDown = dragStarted = false;
    if (isDragged) {
        confirmSelection();
    } else if (hasLastSelection && rangeShapeShown) {
        // A plain click confirms the previous selection.
        selectRect = shapeSelection();
        confirmSelection();
    }
}

void TSelectRangeForm::placeRangeShape(const TDesktopRect& rect) {
    rangeShape = QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    rangeShapeShown = true;
    SelectRangePanel->update();
}

// Inverse of placeRangeShape(): inclusive edges 100 and 300 are kept as left 100, width 200.
// QRect::right() would give 299, so the edge is rebuilt as left + width.
TDesktopRect TSelectRangeForm::shapeSelection() const {
    return TDesktopRect{rangeShape.left(), rangeShape.top(), rangeShape.left() + rangeShape.width(),
                        rangeShape.top() + rangeShape.height()};
}

void TSelectRangeForm::confirmSelection() {
    // The monitors are in virtual-screen pixels: with the union starting at -1920, a left edge of
    // 100 is tested as -1820. selectRect itself stays in union pixels.
    const TDesktopRect onScreen{selectRect.left + bounds.left(), selectRect.top + bounds.top(),
                                selectRect.right + bounds.left(), selectRect.bottom + bounds.top()};
    switch (TCaptureRange::check(onScreen, monitors)) {
        case CaptureRangeCheck::Usable:
            if (sharedOnly) {
                // Through the portal only what the shared monitors show can be captured.
                std::vector<cv::Rect> shared;
                QString names;
                for (const TDesktopRect& m : monitors) {
                    // A monitor's right and bottom are exclusive, so there is no + 1 here, unlike
                    // for the selection below; the names list inclusive edges.
                    shared.emplace_back(m.left, m.top, m.right - m.left, m.bottom - m.top);
                    names += (names.isEmpty() ? QString() : QStringLiteral(", ")) +
                             QString::asprintf("%d %d %d %d", m.left, m.top, m.right - 1,
                                               m.bottom - 1);
                }
                long long width = static_cast<long long>(onScreen.right) - onScreen.left + 1;
                // Cut to a multiple of 4 as nsDesktopCapture::init does: 100 to 300 is 201
                // columns, of which 200 count, so a dropped column need not lie on a shared
                // monitor.
                width -= width % 4;
                const cv::Rect area(onScreen.left, onScreen.top, static_cast<int>(width),
                                    onScreen.bottom - onScreen.top + 1);
                if (!nsPortalCoverage::covers(shared, area)) {
                    refusalText =
                        QStringLiteral("Part of this range is on no shared monitor (shared: %1).\n"
                                       "Drag a range on the shared monitors, or press Escape "
                                       "to cancel.")
                            .arg(names);
                    // Leaves the switch without accept(), so the window stays open and the reason
                    // is painted.
                    break;
                }
            }
            refusalText.clear();
            accept();
            return;
        case CaptureRangeCheck::TooNarrow:
            refusalText = QStringLiteral(
                "Nothing can be captured here: the range must be at least 4 pixels wide.\n"
                "Drag a larger range, or press Escape to cancel.");
            break;
        case CaptureRangeCheck::TooFlat:
            refusalText = QStringLiteral(
                "Nothing can be captured here: the range is too flat to be scaled to 1280 pixels "
                "wide.\nDrag a taller range, or press Escape to cancel.");
            break;
        case CaptureRangeCheck::OutsideMonitors:
            refusalText = QStringLiteral(
                "Nothing can be captured here: the range lies outside every monitor.\n"
                "Drag a range on a monitor, or press Escape to cancel.");
            break;
    }
    // Reached only on a refusal. The text stays over the panel during the next drag, until another
    // confirmation or show replaces or clears it.
    SelectRangePanel->update();
}
