/*
 * A settings store over one INI-format QSettings file plus an in-memory map of registered
 * fallbacks, with every access serialised by one mutex. Value looks in the file first and falls
 * back to the map. SetValue writes only to the file, and Synchronize flushes it and reports the
 * file's status.
 */
#include "app/platform/UserDefaults.hpp"

#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace Platform
{
    namespace
    {
        constexpr const char* StoreFileName = "brivant-heic-converter.conf";
    }

    struct UserDefaults::Impl
    {
        explicit Impl(const QString& filePath) : settings(filePath, QSettings::IniFormat)
        {
        }

        // Mutable so the const Value can lock it.
        mutable std::mutex mutex;
        QSettings settings;
        QVariantMap registered;
    };

    UserDefaults& UserDefaults::Standard()
    {
        // Built on first call, in the generic configuration folder joined to the file name by a
        // slash.
        static UserDefaults store(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  QLatin1Char('/') + QLatin1String(StoreFileName));
        return store;
    }

    UserDefaults::UserDefaults(const QString& filePath) : impl(std::make_unique<Impl>(filePath))
    {
    }

    UserDefaults::~UserDefaults() = default;

    QString UserDefaults::FilePath() const
    {
        return impl->settings.fileName();
    }

    void UserDefaults::RegisterDefaults(const QVariantMap& defaults)
    {
        const std::lock_guard lock(impl->mutex);
        // Inserting a map replaces the values of keys that are already registered.
        impl->registered.insert(defaults);
    }

    QVariant UserDefaults::Value(const QString& key) const
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->settings.contains(key))
        {
            return impl->settings.value(key);
        }
        return impl->registered.value(key);
    }

    void UserDefaults::SetValue(const QString& key, const QVariant& value)
    {
        const std::lock_guard lock(impl->mutex);
        impl->settings.setValue(key, value);
    }

    bool UserDefaults::Synchronize()
    {
        const std::lock_guard lock(impl->mutex);
        impl->settings.sync();
        return impl->settings.status() == QSettings::NoError;
    }
}
