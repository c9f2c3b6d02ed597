#pragma once

#include <QWidget>

#include <functional>

class QMimeData;

// The window's drop target. While a drag that the owner accepts hovers over it, an indicator
// covers the view: a 25% black tint with a hint. The rest of the time the indicator is hidden and
// the view is a plain container for its content.
class DropView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool dragging READ isDragging WRITE setDragging NOTIFY draggingChanged)

public:
    // Decides whether a drag with this data is welcome; Qt::IgnoreAction refuses it.
    using DragHandler = std::function<Qt::DropAction(const QMimeData&)>;
    // Takes the dropped data; false when nothing was taken.
    using DropHandler = std::function<bool(const QMimeData&)>;

    explicit DropView(QWidget* parent = nullptr);

    bool isDragging() const;
    void setDragging(bool dragging);

    void setOnDrag(DragHandler handler);
    void setOnDrop(DropHandler handler);

    // The hint shown while dragging.
    void setIndicatorText(const QString& text);

    // The widget that shows the drop indication; hidden while no drag hovers.
    QWidget* indicator() const;

signals:
    void draggingChanged(bool dragging);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void updateIndicator();

    bool dragging = false;
    DragHandler onDrag;
    DropHandler onDrop;
    QWidget* dropIndicator = nullptr;
    Qt::DropAction acceptedAction = Qt::IgnoreAction;
};
