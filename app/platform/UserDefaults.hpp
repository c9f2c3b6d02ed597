#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace Platform
{
    // The per-user settings store: values kept in a settings file, read back by key, with
    // fallback values that the program registers at start and that are never written to the
    // file. Safe to use from several threads.
    class UserDefaults
    {
    public:
        // The store in the user's configuration folder.
        static UserDefaults& Standard();

        // A store kept in the given file (created when first written).
        explicit UserDefaults(const QString& filePath);
        ~UserDefaults();

        UserDefaults(const UserDefaults&) = delete;
        UserDefaults& operator=(const UserDefaults&) = delete;

        QString FilePath() const;

        // Adds fallback values, replacing earlier fallbacks of the same keys; the stored
        // values are left alone.
        void RegisterDefaults(const QVariantMap& defaults);

        // The stored value, else the registered fallback, else an invalid variant. Stored
        // values come back in the file's own representation (text for numbers and flags), so
        // callers convert them to the type they expect.
        QVariant Value(const QString& key) const;

        void SetValue(const QString& key, const QVariant& value);

        // Writes pending changes to the file and rereads it; false when the file could not be
        // written or read.
        bool Synchronize();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
