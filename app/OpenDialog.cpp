#include "app/OpenDialog.hpp"

#include <QAction>
#include <QFileInfo>
#include <QToolButton>

#include <algorithm>

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent, tr("Open"))
{
    setOption(QFileDialog::DontUseNativeDialog);
    // Read-only: no "New Folder" button or menu entry, no renaming or deleting from the list.
    setOption(QFileDialog::ReadOnly);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters({tr("HEIC and AVIF images (*.heic *.heif *.avif *.HEIC *.HEIF *.AVIF)"), tr("All files (*)")});
    setLabelText(QFileDialog::Accept, tr("Open"));

    // Read-only only disables the "New Folder" button; its context-menu twin follows the
    // button when the menu opens, and is left out of the menu while the button is hidden.
    if (auto* newFolder = findChild<QToolButton*>(QStringLiteral("newFolderButton")))
    {
        newFolder->setEnabled(false);
        newFolder->hide();
        if (QAction* action = newFolder->defaultAction())
        {
            action->setEnabled(false);
        }
    }
    for (QAction* action : findChildren<QAction*>())
    {
        if (action->objectName() == QLatin1String("qt_new_folder_action"))
        {
            action->setEnabled(false);
        }
    }
}

void OpenDialog::accept()
{
    const QStringList chosen = selectedFiles();
    const bool allExist = !chosen.isEmpty() && std::all_of(chosen.cbegin(), chosen.cend(), [](const QString& path) {
        return QFileInfo::exists(path);
    });
    if (allExist && std::any_of(chosen.cbegin(), chosen.cend(), [](const QString& path) { return QFileInfo(path).isDir(); }))
    {
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
