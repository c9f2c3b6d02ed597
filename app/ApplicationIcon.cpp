/*
 * Draws the application's icon with QPainter in a fixed 128 x 128 design space and wraps the
 * drawing in an icon engine, so each size asked of the icon is painted afresh rather than scaled
 * from a bitmap. pixmap paints into a transparent pixmap through paint, which hands its rectangle
 * to paintIcon to scale the design space onto it.
 */
#include "app/ApplicationIcon.hpp"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace
{
    // Paints in the 128 x 128 design space of the SVG, scaled to the target.
    void paintIcon(QPainter& painter, const QRectF& target)
    {
        // The painter's state is saved here and restored at the end, so the caller's transform,
        // pen and brush are unchanged afterwards.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(target.topLeft());
        // A 32 x 32 target scales by 0.25, so the tile from 8 to 120 covers 2 to 30.
        painter.scale(target.width() / 128.0, target.height() / 128.0);
        // The filled shapes have no outline until the arrow's pen is set.
        painter.setPen(Qt::NoPen);

        QLinearGradient tile(0, 8, 0, 120);
        tile.setColorAt(0, QColor(0x4f, 0x8f, 0xf7));
        tile.setColorAt(1, QColor(0x2a, 0x5f, 0xd0));
        painter.setBrush(tile);
        painter.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);

        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(24, 26, 64, 54), 8, 8);

        QLinearGradient sky(0, 32, 0, 74);
        sky.setColorAt(0, QColor(0xff, 0xd3, 0x6b));
        sky.setColorAt(1, QColor(0xff, 0x9e, 0x45));
        painter.setBrush(sky);
        painter.drawRoundedRect(QRectF(30, 32, 52, 42), 4, 4);

        painter.setBrush(QColor(0xff, 0xf6, 0xd8));
        painter.drawEllipse(QPointF(70, 44), 6, 6);

        QPainterPath hills;
        hills.moveTo(30, 74);
        hills.lineTo(48, 52);
        hills.lineTo(60, 64);
        hills.lineTo(68, 56);
        hills.lineTo(82, 74);
        hills.closeSubpath();
        painter.setBrush(QColor(0x2f, 0x7d, 0x4f));
        painter.drawPath(hills);

        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(88, 88), 22, 22);

        QPen arrowPen(QColor(0x2a, 0x5f, 0xd0), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(arrowPen);
        // No brush, so the arrowhead polyline is only stroked, not filled.
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(78, 88), QPointF(96, 88));
        const QPointF arrowHead[] = {QPointF(89, 80), QPointF(97, 88), QPointF(89, 96)};
        painter.drawPolyline(arrowHead, 3);
        painter.restore();
    }

    class PaintedIconEngine : public QIconEngine
    {
    public:
        // Mode and state are ignored: a disabled or selected icon is painted the same.
        void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
        {
            paintIcon(*painter, rect);
        }

        QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
        {
            QPixmap pixmap(size);
            // Transparent first, so the corners outside the rounded tile show what lies beneath.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
            return pixmap;
        }

        QIconEngine* clone() const override
        {
            // The engine keeps no state, so a fresh instance is an exact copy.
            return new PaintedIconEngine;
        }
    };
}

QIcon applicationIcon()
{
    return QIcon(new PaintedIconEngine);
}
