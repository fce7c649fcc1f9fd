/*
 * Paints the button pictures at run time. MakeToolIcon renders a glyph twice, once in colour with
 * the fill that fillOf picks and once in greys, and stores the two under the icon's normal and
 * disabled modes. Both go through drawGlyph, so the shapes are the same and only ink and fill
 * differ.
 */
#include "app/gui/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kSize = 24;

// The coordinates are written for a square of kSize, 24 pixels, and nothing scales them, so a
// change of kSize needs new coordinates here.
void drawGlyph(QPainter& p, ToolGlyph glyph, const QColor& ink, const QColor& fill) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(fill);
    switch (glyph) {
        case ToolGlyph::Input:  // a screen with a dashed capture rectangle
            p.drawRect(QRectF(2, 4, 20, 14));
            p.setPen(QPen(ink, 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(6, 7, 10, 8));
            p.setPen(QPen(ink, 2));
            p.drawLine(QPointF(8, 21), QPointF(16, 21));
            break;
        case ToolGlyph::Output:  // a sheet with an arrow leaving it
            p.drawRect(QRectF(3, 3, 12, 17));
            p.setPen(QPen(ink, 2));
            p.drawLine(QPointF(10, 12), QPointF(21, 12));
            p.drawLine(QPointF(17, 8), QPointF(21, 12));
            p.drawLine(QPointF(17, 16), QPointF(21, 12));
            break;
        case ToolGlyph::Learn:  // three class folders
            // Each folder is 8 high but starts 5 lower, at (2, 4), (4, 9) and (6, 14), so it
            // covers part of the one before; the last ends at y 22, inside the square.
            for (int i = 0; i < 3; ++i) p.drawRect(QRectF(2 + 2 * i, 4 + 5 * i, 16, 8));
            break;
        case ToolGlyph::Execute: {
            QPainterPath play;
            play.moveTo(6, 3);
            play.lineTo(20, 12);
            play.lineTo(6, 21);
            // Closing the path makes the pen draw the left edge too; the fill alone would not need
            // it.
            play.closeSubpath();
            p.drawPath(play);
            break;
        }
        case ToolGlyph::Pause:
            p.drawRect(QRectF(5, 4, 5, 16));
            p.drawRect(QRectF(14, 4, 5, 16));
            break;
        case ToolGlyph::Stop:
            p.drawRect(QRectF(5, 5, 14, 14));
            break;
        case ToolGlyph::Quit:  // an open door
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(4, 3, 12, 18));
            p.setBrush(fill);
            p.drawPolygon(
                QPolygonF({QPointF(4, 3), QPointF(12, 6), QPointF(12, 23), QPointF(4, 21)}));
            p.setPen(QPen(ink, 2));
            p.drawLine(QPointF(15, 12), QPointF(22, 12));
            p.drawLine(QPointF(19, 9), QPointF(22, 12));
            p.drawLine(QPointF(19, 15), QPointF(22, 12));
            break;
        case ToolGlyph::SampleMovies:  // a film strip
            p.drawRect(QRectF(3, 5, 18, 14));
            p.setBrush(ink);
            // The holes start at x 5, 9.5, 14 and 18.5; the last ends at 20.5, just inside the
            // strip's edge at 21.
            for (int i = 0; i < 4; ++i) {
                p.drawRect(QRectF(5 + 4.5 * i, 6, 2, 2));
                p.drawRect(QRectF(5 + 4.5 * i, 16, 2, 2));
            }
            break;
    }
}

QColor fillOf(ToolGlyph glyph) {
    switch (glyph) {
        case ToolGlyph::Execute:
            return QColor(40, 170, 60);
        case ToolGlyph::Pause:
            return QColor(230, 170, 30);
        case ToolGlyph::Stop:
            return QColor(210, 50, 40);
        case ToolGlyph::Quit:
            return QColor(150, 110, 70);
        case ToolGlyph::Learn:
            return QColor(240, 200, 80);
        // Input, Output and SampleMovies share this blue.
        default:
            return QColor(120, 170, 230);
    }
}

QPixmap render(ToolGlyph glyph, bool enabled) {
    QPixmap pixmap(kSize, kSize);
    // A new QPixmap holds undefined pixels, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (enabled)
        drawGlyph(p, glyph, QColor(40, 40, 40), fillOf(glyph));
    else
        drawGlyph(p, glyph, QColor(150, 150, 150), QColor(215, 215, 215));
    return pixmap;
}

}  // namespace

QIcon MakeToolIcon(ToolGlyph glyph) {
    QIcon icon;
    icon.addPixmap(render(glyph, true), QIcon::Normal);
    // Without this pixmap Qt would derive a disabled look from the normal one.
    icon.addPixmap(render(glyph, false), QIcon::Disabled);
    return icon;
}
