#pragma once

#include <QLabel>

// A label whose preferred height is the height its text needs when wrapped at the label's current
// width, so a layout grows it line by line as the window narrows.
class WrappingTextField : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingTextField(QWidget* parent = nullptr);
    explicit WrappingTextField(const QString& text, QWidget* parent = nullptr);

    // Without word wrap the label's own size hint; with it, the current width and the height
    // that the text needs at that width.
    QSize intrinsicContentSize() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
