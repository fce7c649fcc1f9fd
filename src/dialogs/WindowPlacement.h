#pragma once

#include <QRect>

// Where a window goes when its stored place is restored. A stored place may lie on a
// monitor that is gone, or be garbage from a hand-edited store: such a window would
// be shown out of reach (and saved back so). GUI thread.
namespace nsPlacement {

// At least this much of a window (or all of it, when it is smaller) must lie on one
// present monitor for its stored place to be kept.
constexpr int kMinVisibleWidth = 64;
constexpr int kMinVisibleHeight = 32;

// The stored place (top-left corner and size, any int values) when enough of it
// lies on a present monitor; otherwise the same size centred on the primary monitor.
// A size that does not fit the monitor is cut to it, one below minimumSize is raised
// to it.
QRect PlaceOnScreens(QPoint topLeft, QSize size, QSize minimumSize = QSize(1, 1));

// The top-left corner that centres a window of that size on `owner`.
QPoint CentredOn(const QRect& owner, QSize size);

}  // namespace nsPlacement
