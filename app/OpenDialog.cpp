#include "app/OpenDialog.hpp"

#include <QAction>
#include <QFileInfo>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent, tr("Open"))
{
    setOption(QFileDialog::DontUseNativeDialog);
    // Read-only: no "New Folder" button or menu entry, no renaming or deleting from the list.
    setOption(QFileDialog::ReadOnly);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters({tr("HEIC and AVIF images (*.heic *.heif *.hif *.avif *.HEIC *.HEIF *.HIF *.AVIF)"),
                    tr("All files (*)")});
    // Photos are usually kept there; without such a folder the dialog starts at its usual place.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
    {
        setDirectory(pictures);
    }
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
