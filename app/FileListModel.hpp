#pragma once

#include <QAbstractListModel>
#include <QList>

#include <memory>
#include <vector>

class HEICFile;

// The main window's list of files, in list order, for the view that shows it. It owns the files:
// removing one from the list deletes it. A file whose last conversion failed is marked: a
// warning badge on its icon, its name in the error colour, and the failure's message as its
// tooltip (otherwise the tooltip is its path).
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        PathRole = Qt::UserRole + 1,
        // The message of the file's failed conversion; empty when it has not failed.
        FailureRole,
    };

    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;

    QList<HEICFile*> files() const;

    // Appends the files in their order. The same source may be listed more than once.
    void addFiles(std::vector<std::unique_ptr<HEICFile>> files);

    // Removes and deletes the listed ones among files; others are ignored.
    void removeFiles(const QList<HEICFile*>& files);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void filesChanged();

private:
    void fileChanged(const HEICFile* file, const QList<int>& roles);

    std::vector<std::unique_ptr<HEICFile>> listed;
};
