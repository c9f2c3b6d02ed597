#pragma once

#include <QWidget>

// A plain background: white, or a very dark grey when the application runs with a dark palette.
class WhiteView : public QWidget
{
    Q_OBJECT

public:
    explicit WhiteView(QWidget* parent = nullptr);

    // The fill for a palette: dark palettes (a dark window colour) get grey of level 0.1.
    static QColor backgroundColor(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};
