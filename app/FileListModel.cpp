/*
 * Keeps the listed files as owned pointers in a vector whose index is the row, and serves them to
 * the view through data. Each added file's iconChanged and failureChanged signals are connected to
 * fileChanged, which looks up the file's current row by pointer and emits dataChanged for the
 * roles that depend on that change. Rows are inserted and removed inside the begin and end calls
 * the view needs, and filesChanged follows every call that actually changed the rows.
 */
#include "app/FileListModel.hpp"

#include "app/HEICFile.hpp"

#include <QBrush>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <algorithm>

namespace
{
    // The error colour, used both for a failed file's name and for the badge.
    const QColor FailureColour(0xc0, 0x1c, 0x28);

    // The icon with a round warning badge in its lower right corner, at every size it has.
    QIcon WithFailureBadge(const QIcon& icon)
    {
        QIcon badged;
        QList<QSize> sizes = icon.availableSizes();
        // An icon without listed sizes still gets one badged pixmap, at 96×96.
        if (sizes.isEmpty())
        {
            sizes.append(QSize(96, 96));
        }
        for (const QSize& size : sizes)
        {
            QPixmap pixmap = icon.pixmap(size);
            // A size the icon cannot render becomes a transparent canvas, so the badge is still
            // drawn.
            if (pixmap.isNull())
            {
                pixmap = QPixmap(size);
                pixmap.fill(Qt::transparent);
            }
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The badge side is 40% of the shorter edge but at least 12: a 96×96 pixmap gets 38.4
            // pixels, a 16×16 one gets 12 rather than 6.4.
            const qreal side = qMax<qreal>(12, qMin(pixmap.width(), pixmap.height()) * 0.4);
            const QRectF badge(pixmap.width() - side, pixmap.height() - side, side, side);
            // The white rim scales with the badge: 3.2 pixels wide on a 38.4-pixel badge.
            painter.setPen(QPen(Qt::white, side / 12));
            painter.setBrush(FailureColour);
            painter.drawEllipse(badge.adjusted(1, 1, -1, -1));
            QFont font = painter.font();
            font.setBold(true);
            // The mark is 70% of the badge side, truncated: 26 pixels on a 38.4-pixel badge.
            font.setPixelSize(static_cast<int>(side * 0.7));
            painter.setFont(font);
            painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
            painter.end();
            badged.addPixmap(pixmap);
        }
        return badged;
    }
}

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent)
{
}

FileListModel::~FileListModel() = default;

QList<HEICFile*> FileListModel::files() const
{
    QList<HEICFile*> result;
    result.reserve(static_cast<qsizetype>(listed.size()));
    for (const auto& file : listed)
    {
        result.append(file.get());
    }
    return result;
}

void FileListModel::addFiles(std::vector<std::unique_ptr<HEICFile>> files)
{
    if (files.empty())
    {
        return;
    }
    // New rows follow the existing ones: with 3 listed and 2 added, rows 3 to 4 are announced.
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(files.size()) - 1);
    for (auto& file : files)
    {
        const HEICFile* source = file.get();
        // The file's row is looked up when a signal arrives, not now, because removals shift rows.
        // The connections have the file as sender, so they end when it is deleted.
        connect(file.get(), &HEICFile::iconChanged, this, [this, source] { fileChanged(source, {Qt::DecorationRole}); });
        connect(file.get(), &HEICFile::failureChanged, this, [this, source] {
            // A failure changes the badge, the tooltip, the name's colour and FailureRole at once.
            fileChanged(source, {Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole, FailureRole});
        });
        // Ownership moves into the list only after the connections are made, still inside the
        // insert bracket.
        listed.push_back(std::move(file));
    }
    endInsertRows();
    emit filesChanged();
}

void FileListModel::removeFiles(const QList<HEICFile*>& files)
{
    // A set for quick lookup; pointers that are not listed, or given twice, change nothing.
    const QSet<const HEICFile*> doomed(files.cbegin(), files.cend());
    bool removed = false;
    // From the back, so the rows still to look at keep their numbers.
    for (int row = rowCount() - 1; row >= 0; --row)
    {
        // Erasing the unique_ptr deletes the file itself.
        if (doomed.contains(listed[static_cast<size_t>(row)].get()))
        {
            beginRemoveRows(QModelIndex(), row, row);
            listed.erase(listed.begin() + row);
            endRemoveRows();
            removed = true;
        }
    }
    // filesChanged only when at least one row went.
    if (removed)
    {
        emit filesChanged();
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: below any valid index there are no rows.
    return parent.isValid() ? 0 : static_cast<int>(listed.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
    {
        return {};
    }
    const HEICFile& file = *listed[static_cast<size_t>(index.row())];
    // The failure is read once through its locked accessor and then used for every role.
    const QString failure = file.failure();
    switch (role)
    {
    case Qt::DisplayRole:
        return file.name();
    case Qt::DecorationRole:
        // The badged icon is built anew on every request for a failed file.
        return failure.isEmpty() ? file.icon() : WithFailureBadge(file.icon());
    case Qt::ToolTipRole:
        return failure.isEmpty() ? file.path() : failure;
    case Qt::ForegroundRole:
        if (failure.isEmpty())
        {
            // An empty value lets the view use its usual text colour.
            return {};
        }
        return QBrush(FailureColour);
    case PathRole:
        return file.path();
    case FailureRole:
        return failure;
    default:
        return {};
    }
}

void FileListModel::fileChanged(const HEICFile* file, const QList<int>& roles)
{
    const auto found = std::find_if(listed.cbegin(), listed.cend(), [file](const auto& listedFile) {
        return listedFile.get() == file;
    });
    // A file no longer in the list gives no dataChanged.
    if (found != listed.cend())
    {
        const QModelIndex changed = index(static_cast<int>(found - listed.cbegin()));
        emit dataChanged(changed, changed, roles);
    }
}
