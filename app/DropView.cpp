/*
 * Turns drags over the view into calls to its owner and shows an overlay while one is accepted. On
 * enter, the owner's drag handler picks the drop action for drags that carry URLs; that answer is
 * kept in acceptedAction and reused for every move and for the drop, where the drop handler takes
 * the data. The dragging flag drives a child indicator widget that covers the whole view. Resizes
 * keep the indicator covering the view, and children added during a drag are kept below it. The
 * enter event resets acceptedAction and the drop event clears it again.
 */
#include "app/DropView.hpp"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

namespace
{
    // Covers the drop view while a drag hovers: a 25% black tint, a dashed outline of the
    // target and the hint on a dark label, readable over any content. Transparent for the mouse,
    // so it never takes a click or a drag from the content below.
    class DropIndicator : public QWidget
    {
    public:
        explicit DropIndicator(QWidget* parent) : QWidget(parent)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setObjectName(QStringLiteral("dropIndicator"));
            QFont hintFont = font();
            // The hint font is 1.3 times the widget's own and bold: a 10 pt font gives a 13 pt
            // hint.
            hintFont.setPointSizeF(hintFont.pointSizeF() * 1.3);
            hintFont.setBold(true);
            setFont(hintFont);
        }

        void setText(const QString& text)
        {
            hint = text;
            update();
        }

    protected:
        void paintEvent(QPaintEvent* event) override
        {
            QPainter painter(this);
            // Only the exposed area is tinted; the 0.25 alpha leaves the content readable below.
            painter.fillRect(event->rect(), QColor::fromRgbF(0.0, 0.0, 0.0, 0.25));
            painter.setRenderHint(QPainter::Antialiasing);

            constexpr qreal outlineInset = 10.0;
            QPen outline(Qt::white, 2.0, Qt::DashLine);
            painter.setPen(outline);
            painter.setBrush(Qt::NoBrush);
            // Inset by 10 on every side: on a 400×300 view the dashed outline runs from (10,10) to
            // (390,290), with 12-pixel corner radii.
            painter.drawRoundedRect(QRectF(rect()).adjusted(outlineInset, outlineInset, -outlineInset, -outlineInset),
                                    12.0, 12.0);

            // Without a hint only the tint and the outline are drawn.
            if (hint.isEmpty())
            {
                return;
            }
            // The text is measured with the same rectangle and flags that drawText uses below, so
            // the dark label fits the wrapped, centred text.
            const QRect textBounds = fontMetrics().boundingRect(rect(), Qt::AlignCenter | Qt::TextWordWrap, hint);
            // The label is padded 18 pixels left and right and 10 above and below; a corner radius
            // of half its height makes its ends round, so a 20-pixel-high text gives a 40-pixel
            // label with radius 20.
            const QRectF label = QRectF(textBounds).adjusted(-18.0, -10.0, 18.0, 10.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0.0, 0.0, 0.0, 0.65));
            painter.drawRoundedRect(label, label.height() / 2.0, label.height() / 2.0);
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, hint);
        }

    private:
        QString hint;
    };
}

DropView::DropView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    // The indicator is a child of the view; updateIndicator sizes it and hides it, since dragging
    // starts false.
    dropIndicator = new DropIndicator(this);
    updateIndicator();
}

bool DropView::isDragging() const
{
    return dragging;
}

void DropView::setDragging(bool newDragging)
{
    // Setting the same value again repaints nothing and emits no draggingChanged.
    if (dragging == newDragging)
    {
        return;
    }
    dragging = newDragging;
    updateIndicator();
    update();
    emit draggingChanged(dragging);
}

void DropView::setOnDrag(DragHandler handler)
{
    onDrag = std::move(handler);
}

void DropView::setOnDrop(DropHandler handler)
{
    onDrop = std::move(handler);
}

void DropView::setIndicatorText(const QString& text)
{
    // The cast holds because the constructor is the only place that sets dropIndicator, always to
    // a DropIndicator.
    static_cast<DropIndicator*>(dropIndicator)->setText(text);
}

QWidget* DropView::indicator() const
{
    return dropIndicator;
}

void DropView::dragEnterEvent(QDragEnterEvent* event)
{
    // Reset first, so a drag refused here is also refused by the moves that follow, whatever an
    // earlier drag was given.
    acceptedAction = Qt::IgnoreAction;
    // Only drags of files and folders are offered to the owner.
    if (onDrag && event->mimeData() != nullptr && event->mimeData()->hasUrls())
    {
        acceptedAction = onDrag(*event->mimeData());
    }
    if (acceptedAction == Qt::IgnoreAction)
    {
        // A refused drag leaves dragging false, so no overlay appears for it.
        event->ignore();
        return;
    }
    event->setDropAction(acceptedAction);
    event->accept();
    setDragging(true);
}

void DropView::dragMoveEvent(QDragMoveEvent* event)
{
    // The whole view is one target, so the answer of the enter event holds everywhere in it.
    if (acceptedAction == Qt::IgnoreAction)
    {
        event->ignore();
        return;
    }
    event->setDropAction(acceptedAction);
    event->accept();
}

void DropView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Leaving clears the overlay; acceptedAction stays until the next enter or drop resets it.
    setDragging(false);
    event->accept();
}

void DropView::dropEvent(QDropEvent* event)
{
    // The overlay goes before the handler runs, whether or not the handler takes the data.
    setDragging(false);
    const bool taken = onDrop && event->mimeData() != nullptr && onDrop(*event->mimeData());
    if (taken)
    {
        // The drop reports the action chosen when the drag entered.
        event->setDropAction(acceptedAction);
        event->accept();
    }
    else
    {
        event->ignore();
    }
    // Cleared so nothing of this drag carries over to the next.
    acceptedAction = Qt::IgnoreAction;
}

void DropView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The indicator always spans the whole view.
    dropIndicator->setGeometry(rect());
}

void DropView::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // Content added later must not cover the indicator.
    if (event->added() && dropIndicator != nullptr && dragging)
    {
        dropIndicator->raise();
    }
}

void DropView::updateIndicator()
{
    // Also runs from the constructor, before any resize; resizeEvent keeps the geometry in step
    // afterwards.
    dropIndicator->setGeometry(rect());
    dropIndicator->setVisible(dragging);
    if (dragging)
    {
        dropIndicator->raise();
    }
}
