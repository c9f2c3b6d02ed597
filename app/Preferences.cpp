/*
 * Keeps the application's settings in memory under a mutex and mirrors each one into a platform
 * settings store. Construction runs load, which registers the shipped property-list defaults with
 * the store as fallbacks. Load then writes every persisted property through its own setter, using
 * a type-checked stored or default value. While loading, the list of persisted names is still
 * empty, so persist skips the store. Only once load publishes that list does each setter, through
 * assign, update its field, emit its change signal outside the lock, and write and flush the
 * value.
 */
#include "app/Preferences.hpp"

#include "app/platform/UserDefaults.hpp"
#include "app/PropertyList.hpp"

#include <QCoreApplication>
#include <QMetaProperty>

#include <limits>
#include <mutex>
#include <optional>

// The state behind the properties; the zero and false initial values are what a setting keeps when
// neither the store nor the defaults give a usable value for it.
struct Preferences::Impl
{
    explicit Impl(Platform::UserDefaults& userDefaults) : store(userDefaults)
    {
    }

    // Referenced, not owned: the store must outlive this object.
    Platform::UserDefaults& store;

    // Guards the values below; never held while a signal is emitted or the store is written.
    mutable std::mutex mutex;
    qint64 format                     = 0;
    bool keepEXIF                     = false;
    bool stripLocation                = false;
    bool keepHDR                      = false;
    int quality                       = 0;
    qint64 maximumSize                = 0;
    bool continueAfterFailure         = false;
    QByteArray exportLocationBookmark;
    bool automaticallyCheckForUpdates = false;
    bool firstLaunch                  = false;
    bool dontShowUpgradeWindow        = false;
    bool inited                       = false;
    // Names of the persisted settings, empty until load finishes; persist writes only names found
    // here, which is what keeps load from writing back what it reads.
    QStringList properties;
};

namespace
{
    // Properties that describe the object itself rather than a setting.
    bool IsPersisted(const QString& name)
    {
        // Only these two names are excluded, so any property declared by the class is persisted
        // unless it is named here.
        return !name.isEmpty() && name != QLatin1String("inited") && name != QLatin1String("properties");
    }

    // value as the setting's type, or nothing when it is not a value of that type. Stored values
    // come back as text, so text is read strictly: a number must be all digits and fit, a flag
    // must say true or false (or 1 or 0). A hand-edited "abc" is thus refused instead of read
    // as 0 or as true.
    std::optional<QVariant> ValueOfType(const QVariant& value, QMetaType type)
    {
        // An invalid variant is no value at all, so the caller can fall back to the defaults.
        if (!value.isValid())
        {
            return std::nullopt;
        }
        // Text is trimmed, so " 42 " reads as 42 and " true" as true.
        const bool isText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
        const QString text = value.toString().trimmed();
        switch (type.id())
        {
        case QMetaType::Bool:
            // A real boolean passes, but a number does not: an int 1 that is not text is refused
            // rather than taken as true.
            if (value.typeId() == QMetaType::Bool)
            {
                return value;
            }
            if (isText && (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")))
            {
                return QVariant(true);
            }
            if (isText && (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")))
            {
                return QVariant(false);
            }
            return std::nullopt;
        case QMetaType::Int:
        case QMetaType::LongLong:
        {
            bool ok = false;
            qlonglong number = 0;
            // Only text and whole-number variants are accepted; a double such as 2.5 leaves ok
            // false and is refused instead of being truncated to 2.
            if (isText)
            {
                number = text.toLongLong(&ok);
            }
            else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                     value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Short)
            {
                number = value.toLongLong(&ok);
            }
            // A 64-bit target takes whatever toLongLong accepted; an int target must fit, so
            // "3000000000" fails for quality instead of being narrowed.
            const bool fits = type.id() == QMetaType::LongLong ||
                              (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max());
            if (!ok || !fits)
            {
                return std::nullopt;
            }
            // Built as a 64-bit variant and narrowed only after the range check, so the conversion
            // to int cannot lose digits.
            QVariant converted(number);
            converted.convert(type);
            return converted;
        }
        // Bytes are accepted only from text; a variant of any other type is refused.
        case QMetaType::QByteArray:
            if (isText)
            {
                return QVariant(value.toByteArray());
            }
            return std::nullopt;
        default:
        {
            // Any other type is left to QVariant's own conversion and refused when that conversion
            // fails.
            QVariant converted = value;
            if (converted.convert(type))
            {
                return converted;
            }
            return std::nullopt;
        }
        }
    }
}

Preferences& Preferences::sharedInstance()
{
    // A function-local static, so concurrent first calls construct it once; the object is never
    // deleted and lives until the process ends.
    static Preferences* const instance = [] {
        auto* created = new Preferences(Platform::UserDefaults::Standard());
        // Bound controls and queued signals need the object on the main thread, whichever
        // thread asked for it first.
        if (const QCoreApplication* application = QCoreApplication::instance();
            application != nullptr && created->thread() != application->thread())
        {
            // With no application object yet, the instance stays on the thread that created it.
            created->moveToThread(application->thread());
        }
        return created;
    }();
    return *instance;
}

Preferences::Preferences(Platform::UserDefaults& store, const QString& defaultsPath)
    : impl(std::make_unique<Impl>(store))
{
    // Loading here means every property holds its stored or default value before the constructor
    // returns.
    load(defaultsPath);
}

Preferences::~Preferences() = default;

QString Preferences::defaultsResourcePath()
{
    // The ":/" prefix names Qt's resource system rather than the file system.
    return QStringLiteral(":/Defaults.plist");
}

void Preferences::load(const QString& defaultsPath)
{
    // Marked before the defaults are read, so it is true even when they cannot be read.
    impl->inited = true;

    const std::optional<QVariantMap> defaults = PropertyList::ReadDictionary(defaultsPath);
    // Without a readable defaults file nothing is registered, and settings missing from the store
    // keep their initial values.
    if (defaults)
    {
        impl->store.RegisterDefaults(*defaults);
    }

    // Until the list of persisted names is set at the end, setting a property only loads it:
    // nothing is written back to the store.
    QStringList names;
    const QMetaObject* type = metaObject();
    // Walks only the properties declared by this class, from the last declared to the first,
    // skipping those inherited from QObject such as objectName; names therefore ends up in reverse
    // declaration order.
    for (int index = type->propertyCount() - 1; index >= type->propertyOffset(); --index)
    {
        const QMetaProperty property = type->property(index);
        const QString name           = QString::fromLatin1(property.name());
        if (!IsPersisted(name))
        {
            continue;
        }
        names.append(name);

        // A stored value of another kind (a hand-edited file, say) gives way to the shipped
        // default; without a usable value at all the setting stays as it is instead of loading
        // nonsense into it.
        std::optional<QVariant> value = ValueOfType(impl->store.Value(name), property.metaType());
        // Example: a stored quality of "high" fails the type check, so the defaults' quality is
        // used; if that is missing or bad too, quality stays 0.
        if (!value && defaults)
        {
            value = ValueOfType(defaults->value(name), property.metaType());
        }
        if (value)
        {
            // The write goes through the setter, so it emits the change signal when the value
            // differs from the initial one; persist returns early because the names are not
            // published yet.
            property.write(this, *value);
        }
    }

    // Publishing the names ends loading: from here on every setter writes to the store.
    const std::lock_guard lock(impl->mutex);
    impl->properties = names;
}

void Preferences::persist(const char* name)
{
    const QString key = QString::fromLatin1(name);
    {
        const std::lock_guard lock(impl->mutex);
        // Unpersisted names, and every call made during load, return here without touching the
        // store.
        if (!impl->properties.contains(key))
        {
            return;
        }
    }
    // The lock is released by now because property() reads through the accessor, which takes the
    // same non-recursive mutex.
    impl->store.SetValue(key, property(name));
    // A failed flush only warns; the in-memory value stays set.
    if (!impl->store.Synchronize())
    {
        qWarning("The settings could not be written to %s", qUtf8Printable(impl->store.FilePath()));
    }
}

template <typename Value, typename Signal>
void Preferences::assign(Value Impl::*field, const Value& value, Signal changed, const char* name)
{
    bool isChange = false;
    {
        const std::lock_guard lock(impl->mutex);
        // Values are compared with ==, so for the bookmark a change means different byte contents.
        isChange = !((*impl).*field == value);
        (*impl).*field = value;
    }
    if (isChange)
    {
        // Emitted after the lock is released: a slot on this thread that reads any setting would
        // otherwise block on the non-recursive mutex.
        emit(this->*changed)(value);
    }
    // Every assignment is stored, also one that repeats the current value: a value the user
    // chose must stay theirs even when it equals today's fallback.
    persist(name);
}

// Each accessor copies its field under the lock, so a reader on another thread never sees a
// half-written value such as the bookmark bytes.
qint64 Preferences::format() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->format;
}

bool Preferences::keepEXIF() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->keepEXIF;
}

bool Preferences::stripLocation() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->stripLocation;
}

bool Preferences::keepHDR() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->keepHDR;
}

int Preferences::quality() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->quality;
}

qint64 Preferences::maximumSize() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->maximumSize;
}

bool Preferences::continueAfterFailure() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->continueAfterFailure;
}

QByteArray Preferences::exportLocationBookmark() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->exportLocationBookmark;
}

bool Preferences::automaticallyCheckForUpdates() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->automaticallyCheckForUpdates;
}

bool Preferences::firstLaunch() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->firstLaunch;
}

bool Preferences::dontShowUpgradeWindow() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->dontShowUpgradeWindow;
}

bool Preferences::inited() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->inited;
}

QStringList Preferences::properties() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->properties;
}

void Preferences::setFormat(qint64 format)
{
    // Each setter hands assign its field, its change signal and its property name; the name must
    // match the declared property, since persist looks the setting up by that name.
    assign(&Impl::format, format, &Preferences::formatChanged, "format");
}

void Preferences::setKeepEXIF(bool keepEXIF)
{
    assign(&Impl::keepEXIF, keepEXIF, &Preferences::keepEXIFChanged, "keepEXIF");
}

void Preferences::setStripLocation(bool stripLocation)
{
    assign(&Impl::stripLocation, stripLocation, &Preferences::stripLocationChanged, "stripLocation");
}

void Preferences::setKeepHDR(bool keepHDR)
{
    assign(&Impl::keepHDR, keepHDR, &Preferences::keepHDRChanged, "keepHDR");
}

void Preferences::setQuality(int quality)
{
    assign(&Impl::quality, quality, &Preferences::qualityChanged, "quality");
}

void Preferences::setMaximumSize(qint64 maximumSize)
{
    assign(&Impl::maximumSize, maximumSize, &Preferences::maximumSizeChanged, "maximumSize");
}

void Preferences::setContinueAfterFailure(bool continueAfterFailure)
{
    assign(&Impl::continueAfterFailure, continueAfterFailure, &Preferences::continueAfterFailureChanged,
           "continueAfterFailure");
}

void Preferences::setExportLocationBookmark(const QByteArray& bookmark)
{
    assign(&Impl::exportLocationBookmark, bookmark, &Preferences::exportLocationBookmarkChanged,
           "exportLocationBookmark");
}

void Preferences::setAutomaticallyCheckForUpdates(bool automaticallyCheckForUpdates)
{
    assign(&Impl::automaticallyCheckForUpdates, automaticallyCheckForUpdates,
           &Preferences::automaticallyCheckForUpdatesChanged, "automaticallyCheckForUpdates");
}

void Preferences::setFirstLaunch(bool firstLaunch)
{
    assign(&Impl::firstLaunch, firstLaunch, &Preferences::firstLaunchChanged, "firstLaunch");
}

void Preferences::setDontShowUpgradeWindow(bool dontShowUpgradeWindow)
{
    assign(&Impl::dontShowUpgradeWindow, dontShowUpgradeWindow, &Preferences::dontShowUpgradeWindowChanged,
           "dontShowUpgradeWindow");
}
