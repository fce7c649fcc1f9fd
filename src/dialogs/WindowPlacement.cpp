#include "dialogs/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace nsPlacement {

QRect PlaceOnScreens(QPoint topLeft, QSize storedSize, QSize minimumSize) {
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect home = primary ? primary->availableGeometry() : QRect(0, 0, 640, 480);
    // Garbage sizes (zero, negative, larger than any monitor) are brought into range
    // first, so that the visibility test below sees a real window.
    const QSize size(std::clamp(storedSize.width(), std::max(1, minimumSize.width()),
                                std::max(home.width(), minimumSize.width())),
                     std::clamp(storedSize.height(), std::max(1, minimumSize.height()),
                                std::max(home.height(), minimumSize.height())));
    const int needWidth = std::min(size.width(), kMinVisibleWidth);
    const int needHeight = std::min(size.height(), kMinVisibleHeight);
    // In 64 bits: a stored corner near the ends of the int range must not wrap round.
    const long long left = topLeft.x();
    const long long top = topLeft.y();
    const long long right = left + size.width();  // exclusive
    const long long bottom = top + size.height();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect m = screen->availableGeometry();
        const long long seenWidth =
            std::min<long long>(right, m.x() + m.width()) - std::max<long long>(left, m.x());
        const long long seenHeight =
            std::min<long long>(bottom, m.y() + m.height()) - std::max<long long>(top, m.y());
        // On a monitor, so the corner plus the size stays far inside the int range.
        if (seenWidth >= needWidth && seenHeight >= needHeight) return QRect(topLeft, size);
    }
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(home.center());
    return centred;
}

QPoint CentredOn(const QRect& owner, QSize size) {
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(owner.center());
    return centred.topLeft();
}

}  // namespace nsPlacement
