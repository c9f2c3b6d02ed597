#pragma once

#include <QAbstractListModel>
#include <QList>

#include <memory>
#include <vector>

class HEICFile;

// The main window's list of files, in list order, for the view that shows it. It owns the files:
// removing one from the list deletes it.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        PathRole = Qt::UserRole + 1,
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
    void iconChanged(const HEICFile* file);

    std::vector<std::unique_ptr<HEICFile>> listed;
};
