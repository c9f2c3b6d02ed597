/*
 * Looks up file icons through QFileIconProvider, with the lookup handed to the main queue's Sync
 * so it runs on the main thread.
 */
#include "app/platform/FileIcons.hpp"

#include "app/platform/DispatchQueue.hpp"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>

namespace Platform
{
    namespace
    {
        QIcon LookUpIcon(const QString& path)
        {
            // Built on first use, which happens on the main thread.
            static const QFileIconProvider provider;
            QIcon icon = provider.icon(QFileInfo(path));
            if (icon.isNull())
            {
                // Without an icon theme (a minimal desktop, an off-screen session) the style's
                // generic file icon stands in.
                if (QStyle* style = QApplication::style())
                {
                    icon = style->standardIcon(QStyle::SP_FileIcon);
                }
            }
            return icon;
        }
    }

    QIcon IconForFile(const QString& path)
    {
        QIcon icon;
        // The locals can be captured by reference because Sync returns only after the job has run.
        DispatchQueue::Main().Sync([&icon, &path] { icon = LookUpIcon(path); });
        return icon;
    }
}
