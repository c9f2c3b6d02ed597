/*
 * Supplies the desktop implementation that desktop() returns. The folder and alert dialogs open
 * window-modal, return at once and answer later through their completion. Choosing paths blocks in
 * the dialog's own event loop, and opening a link goes to QDesktopServices. Each asynchronous
 * dialog deletes itself on close, and its completion lives inside the lambda connected to
 * finished.
 */
#include "app/UserInteraction.hpp"

#include "app/OpenDialog.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace
{
    QString translated(const char* text)
    {
        return QCoreApplication::translate("UserInteraction", text);
    }

    // Information, and any value the switch does not match, falls through to the information icon.
    QMessageBox::Icon iconFor(UserInteraction::Alert::Style style)
    {
        switch (style)
        {
        case UserInteraction::Alert::Style::Warning:
            return QMessageBox::Warning;
        case UserInteraction::Alert::Style::Critical:
            return QMessageBox::Critical;
        case UserInteraction::Alert::Style::Information:
            break;
        }
        return QMessageBox::Information;
    }

    class DesktopInteraction : public UserInteraction
    {
    public:
        void chooseFolder(QWidget* window, const QString& prompt, const QString& startFolder,
                          FolderCompletion completion) override
        {
            auto* dialog = new QFileDialog(window);
            // The dialog frees itself after closing; because it is also the context of the
            // connection, the lambda and its completion go with it.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setWindowTitle(translated("Choose a Destination Folder"));
            dialog->setLabelText(QFileDialog::Accept, prompt);
            if (!startFolder.isEmpty())
            {
                dialog->setDirectory(startFolder);
            }
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
                const QStringList chosen = dialog->selectedFiles();
                // An accepted dialog with nothing selected is reported as a cancel.
                if (result == QDialog::Accepted && !chosen.isEmpty())
                {
                    completion(chosen.first());
                }
                else
                {
                    completion(std::nullopt);
                }
            });
            dialog->open();
        }

        void showAlert(QWidget* window, const Alert& alert, AlertCompletion completion) override
        {
            auto* box = new QMessageBox(iconFor(alert.style), QString(), alert.messageText, QMessageBox::NoButton, window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->setInformativeText(alert.informativeText);

            QList<QAbstractButton*> buttons;
            for (const QString& text : alert.buttons)
            {
                // Only the first button gets AcceptRole. For buttons "Replace" and "Cancel",
                // Replace is the accept, default and escape button.
                const auto role = buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
                buttons.append(box->addButton(text, role));
            }
            if (!buttons.isEmpty())
            {
                box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
                // Escape also picks the first button, so dismissing the box reports answer 0, the
                // same as the default.
                box->setEscapeButton(buttons.first());
            }

            QObject::connect(box, &QMessageBox::finished, box, [box, buttons, completion = std::move(completion)](int) {
                // When the clicked button is null or not one of ours, indexOf gives -1, which is
                // reported as 0.
                const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
                completion(index < 0 ? 0 : index);
            });
            box->open();
        }

        QStringList choosePathsToOpen(QWidget* parent) override
        {
            // This dialog lives on the stack and exec blocks until the user answers, unlike the
            // two dialogs above.
            OpenDialog dialog(parent);
            if (dialog.exec() != QDialog::Accepted)
            {
                return {};
            }
            return dialog.selectedFiles();
        }

        bool openUrl(const QUrl& url) override
        {
            // An invalid URL returns false without asking the desktop.
            return url.isValid() && QDesktopServices::openUrl(url);
        }
    };
}

std::shared_ptr<UserInteraction> UserInteraction::desktop()
{
    return std::make_shared<DesktopInteraction>();
}
