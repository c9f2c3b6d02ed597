#pragma once

#include <QFileDialog>

// The Open command's dialog: HEIC files and folders alike, several at once, starting in the
// user's Pictures folder. Confirming with a
// folder selected takes the folder instead of entering it; double-clicking a folder still
// enters it. It only chooses what to open, so it cannot create, rename or delete anything.
class OpenDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit OpenDialog(QWidget* parent = nullptr);

    void accept() override;
};
