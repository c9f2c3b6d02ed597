#include "app/FileListModel.hpp"

#include "app/HEICFile.hpp"

#include <QSet>

#include <algorithm>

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
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(files.size()) - 1);
    for (auto& file : files)
    {
        const HEICFile* source = file.get();
        connect(file.get(), &HEICFile::iconChanged, this, [this, source] { iconChanged(source); });
        listed.push_back(std::move(file));
    }
    endInsertRows();
    emit filesChanged();
}

void FileListModel::removeFiles(const QList<HEICFile*>& files)
{
    const QSet<const HEICFile*> doomed(files.cbegin(), files.cend());
    bool removed = false;
    // From the back, so the rows still to look at keep their numbers.
    for (int row = rowCount() - 1; row >= 0; --row)
    {
        if (doomed.contains(listed[static_cast<size_t>(row)].get()))
        {
            beginRemoveRows(QModelIndex(), row, row);
            listed.erase(listed.begin() + row);
            endRemoveRows();
            removed = true;
        }
    }
    if (removed)
    {
        emit filesChanged();
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(listed.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
    {
        return {};
    }
    const HEICFile& file = *listed[static_cast<size_t>(index.row())];
    switch (role)
    {
    case Qt::DisplayRole:
        return file.name();
    case Qt::DecorationRole:
        return file.icon();
    case Qt::ToolTipRole:
    case PathRole:
        return file.path();
    default:
        return {};
    }
}

void FileListModel::iconChanged(const HEICFile* file)
{
    const auto found = std::find_if(listed.cbegin(), listed.cend(), [file](const auto& listedFile) {
        return listedFile.get() == file;
    });
    if (found != listed.cend())
    {
        const QModelIndex changed = index(static_cast<int>(found - listed.cbegin()));
        emit dataChanged(changed, changed, {Qt::DecorationRole});
    }
}
