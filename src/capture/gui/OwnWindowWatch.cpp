#include "capture/gui/OwnWindowWatch.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>

#include "capture/OwnWindows.h"

namespace {

bool isOverlay(const QWidget* w) {
    if (!w->isWindow()) return false;
    if (w->objectName() == QLatin1String("SelectRangeForm")) return false;
    // Menus, and dialogs that hold the program while they are open. A window that
    // stays open beside the run (the help) is not one: it would stop the run.
    if (qobject_cast<const QMenu*>(w)) return true;
    const auto* dialog = qobject_cast<const QDialog*>(w);
    return dialog && dialog->isModal();
}

}  // namespace

TOwnWindowWatch::TOwnWindowWatch(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

TOwnWindowWatch::~TOwnWindowWatch() {
    qApp->removeEventFilter(this);
    nsOwnWindows::publish({});
}

bool TOwnWindowWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            if (watched->isWidgetType() && isOverlay(static_cast<QWidget*>(watched))) publish();
            break;
        default:
            break;
    }
    return false;
}

void TOwnWindowWatch::publish() const {
    // A Wayland client does not know where its windows are.
    const bool placed = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    std::vector<cv::Rect> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !isOverlay(w)) continue;
        if (!placed) {
            shown.push_back(nsOwnWindows::kAnywhere);
            continue;
        }
        // Desktop pixels, with the frame the window manager adds.
        const QRect r = w->frameGeometry();
        const double dpr = w->windowHandle() ? w->windowHandle()->devicePixelRatio() : 1.0;
        const int x0 = static_cast<int>(std::floor(r.left() * dpr));
        const int y0 = static_cast<int>(std::floor(r.top() * dpr));
        const int x1 = static_cast<int>(std::ceil((r.right() + 1) * dpr));
        const int y1 = static_cast<int>(std::ceil((r.bottom() + 1) * dpr));
        shown.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
    nsOwnWindows::publish(shown);
}
