/*
 * Shows the one about window of the shared controller, built on first show and built again after
 * it has been closed. libraryNotices gathers Qt and the engine's linked libraries with their
 * run-time versions and translated licence names. librariesHtml turns them into an escaped HTML
 * table, and makeAboutWindow lays that table out under the icon, name and version. The dialog
 * deletes itself when closed, which nulls the QPointer the controller keeps, so the next show
 * builds a fresh one.
 */
#include "app/orrin/ORAboutWindowController.hpp"

#include "heic/LinkedLibraries.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

namespace
{
    // Looks the text up under the controller's translation context, the same context
    // QT_TRANSLATE_NOOP names below, so the extracted keys and the run-time lookups match.
    QString translated(const char* text)
    {
        return QCoreApplication::translate("ORAboutWindowController", text);
    }

    struct LibraryNotice
    {
        QString name;
        QString version;
        QString licence;
    };

    // Qt, then every library the engine links, each with the version loaded at run time. The
    // licence names are English keys of the translation table.
    std::vector<LibraryNotice> libraryNotices()
    {
        // QT_TRANSLATE_NOOP only marks the Qt licence name for extraction; translated then looks
        // it up at run time, as it does for each library's licence key.
        std::vector<LibraryNotice> notices{{QStringLiteral("Qt"), QString::fromLatin1(qVersion()),
                                            translated(QT_TRANSLATE_NOOP("ORAboutWindowController", "GNU LGPL 3.0"))}};
        for (const HEIC::LinkedLibrary& library : HEIC::LinkedLibraries())
        {
            notices.push_back({QString::fromStdString(library.name), QString::fromStdString(library.version),
                               translated(library.licence.c_str())});
        }
        return notices;
    }

    QString librariesHtml()
    {
        // Every piece of text is HTML-escaped before it enters the markup, so a name or version
        // holding < or & cannot break the table.
        QString html = QStringLiteral("<p><b>%1</b></p><table cellspacing=\"0\" cellpadding=\"2\">")
                           .arg(translated("Built with").toHtmlEscaped());
        for (const LibraryNotice& library : libraryNotices())
        {
            html += QStringLiteral("<tr><td>%1 %2</td><td style=\"padding-left: 12px\">%3</td></tr>")
                        .arg(library.name.toHtmlEscaped(), library.version.toHtmlEscaped(),
                             library.licence.toHtmlEscaped());
        }
        return html + QStringLiteral("</table>");
    }

    QDialog* makeAboutWindow()
    {
        // No parent, so the dialog is its own top-level window.
        auto* dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("aboutWindow"));
        dialog->setWindowTitle(translated("About %1").arg(QGuiApplication::applicationDisplayName()));

        auto* icon = new QLabel;
        icon->setPixmap(QGuiApplication::windowIcon().pixmap(96, 96));
        icon->setAlignment(Qt::AlignHCenter);

        auto* name = new QLabel(QGuiApplication::applicationDisplayName());
        QFont nameFont = name->font();
        // 1.4 times the default size, so 10 pt becomes 14 pt.
        nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
        nameFont.setBold(true);
        name->setFont(nameFont);
        name->setAlignment(Qt::AlignHCenter);

        auto* version = new QLabel(translated("Version %1").arg(QCoreApplication::applicationVersion()));
        version->setObjectName(QStringLiteral("versionLabel"));
        version->setAlignment(Qt::AlignHCenter);
        version->setTextInteractionFlags(Qt::TextSelectableByMouse);

        auto* libraries = new QLabel(librariesHtml());
        libraries->setObjectName(QStringLiteral("librariesLabel"));
        libraries->setTextFormat(Qt::RichText);
        libraries->setWordWrap(true);
        libraries->setMinimumWidth(440);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 24, 24, 16);
        layout->setSpacing(8);
        layout->addWidget(icon);
        layout->addWidget(name);
        layout->addWidget(version);
        layout->addSpacing(12);
        layout->addWidget(libraries);
        layout->addSpacing(8);
        layout->addWidget(buttons);
        // Fixed size: the dialog takes the layout's size hint and cannot be resized.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        return dialog;
    }
}

ORAboutWindowController& ORAboutWindowController::shared()
{
    static ORAboutWindowController instance;
    return instance;
}

void ORAboutWindowController::show()
{
    if (aboutWindow == nullptr)
    {
        aboutWindow = makeAboutWindow();
    }
    // show, raise and activateWindow together bring an already open window to the front, instead
    // of only leaving it visible behind others.
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
}

QDialog* ORAboutWindowController::window() const
{
    return aboutWindow;
}
