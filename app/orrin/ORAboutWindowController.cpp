#include "app/orrin/ORAboutWindowController.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
    QString translated(const char* text)
    {
        return QCoreApplication::translate("ORAboutWindowController", text);
    }

    struct LibraryNotice
    {
        const char* name;
        const char* licence;
    };

    // What the program links against, as shipped by the distribution.
    constexpr LibraryNotice libraryNotices[] = {
        {"Qt", QT_TRANSLATE_NOOP("ORAboutWindowController", "GNU LGPL 3.0")},
        {"FFmpeg (libavcodec, libavutil)", QT_TRANSLATE_NOOP("ORAboutWindowController", "GNU LGPL 2.1 or later (GNU GPL 2 or later with GPL parts)")},
        {"libjpeg-turbo", QT_TRANSLATE_NOOP("ORAboutWindowController", "IJG License and BSD 3-Clause License")},
        {"libpng", QT_TRANSLATE_NOOP("ORAboutWindowController", "libpng License")},
        {"zlib", QT_TRANSLATE_NOOP("ORAboutWindowController", "zlib License")},
    };

    QString librariesHtml()
    {
        QString html = QStringLiteral("<p><b>%1</b></p><table cellspacing=\"0\" cellpadding=\"2\">")
                           .arg(translated("Built with").toHtmlEscaped());
        for (const LibraryNotice& library : libraryNotices)
        {
            QString name = QString::fromUtf8(library.name).toHtmlEscaped();
            if (name == QLatin1String("Qt"))
            {
                name += QLatin1Char(' ') + QString::fromLatin1(qVersion());
            }
            html += QStringLiteral("<tr><td>%1</td><td style=\"padding-left: 12px\">%2</td></tr>")
                        .arg(name, translated(library.licence).toHtmlEscaped());
        }
        return html + QStringLiteral("</table>");
    }

    QDialog* makeAboutWindow()
    {
        auto* dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("aboutWindow"));
        dialog->setWindowTitle(translated("About %1").arg(QGuiApplication::applicationDisplayName()));

        auto* icon = new QLabel;
        icon->setPixmap(QGuiApplication::windowIcon().pixmap(96, 96));
        icon->setAlignment(Qt::AlignHCenter);

        auto* name = new QLabel(QGuiApplication::applicationDisplayName());
        QFont nameFont = name->font();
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
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
}

QDialog* ORAboutWindowController::window() const
{
    return aboutWindow;
}
