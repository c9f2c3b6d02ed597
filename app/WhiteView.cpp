/*
 * Paints the widget's exposed area with a fill chosen from its palette: white, or grey at level
 * 0.1 when the window colour's lightness is below one half.
 */
#include "app/WhiteView.hpp"

#include <QPaintEvent>
#include <QPainter>

WhiteView::WhiteView(QWidget* parent) : QWidget(parent)
{
}

QColor WhiteView::backgroundColor(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return dark ? QColor::fromRgbF(0.1, 0.1, 0.1, 1.0) : QColor(Qt::white);
}

void WhiteView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Only the rectangle being repainted is filled.
    painter.fillRect(event->rect(), backgroundColor(palette()));
}
