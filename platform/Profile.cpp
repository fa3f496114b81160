/*
 * Keeps settings in an INI file through one shared QSettings object, opened at first use or when
 * the names change. Each public function holds the store's mutex for its whole length, and the
 * helpers whose names end in Locked rely on that and do not take it themselves. A write changes
 * the object in memory and then goes through SyncLocked, which updates the file at once or, while
 * a batch is open, leaves that to the destructor of the last ProfileBatch.
 */
#include "platform/Profile.h"

#include "platform/LastError.h"

#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// One QSettings object serves every thread under one lock. It is detached from any thread so
// that Qt's own delayed write (an event posted to the object) never runs behind the lock's
// back; every write is synced at once instead.
struct Store {
    // Not recursive: a public function must not call another one while it holds this.
    std::mutex mutex;
    QString company = QStringLiteral("Brenvale");
    QString application = QStringLiteral("Kestrin");
    QString filePath;
    std::unique_ptr<QSettings> settings;
    // A count, not a flag, since batches may nest or overlap between threads.
    int openBatches = 0;
};

Store& TheStore() {
    static Store store;
    return store;
}

QString ComputeFilePath(const QString& company, const QString& application) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + u'/' + company + u'/' + application + QStringLiteral(".ini");
}

// Sets the path and the object together, so that both name the same file. The object it replaces
// is destroyed here.
void OpenLocked(Store& store) {
    store.filePath = ComputeFilePath(store.company, store.application);
    store.settings = std::make_unique<QSettings>(store.filePath, QSettings::IniFormat);
    // Done right after construction: a QObject can only be moved away by the thread it belongs to,
    // which is still the calling one.
    store.settings->moveToThread(nullptr);
}

// The reference holds until SetRegistryKey replaces the object, so use it only under the lock.
QSettings& SettingsLocked(Store& store) {
    if (!store.settings) {
        OpenLocked(store);
    }
    return *store.settings;
}

// QSettings takes the slash as the end of the group: "View" and "Width" become "View/Width", the
// entry Width under [View].
QString KeyOf(std::string_view section, std::string_view name) {
    return QString::fromUtf8(section.data(), qsizetype(section.size())) + u'/' +
           QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// Decoding replaces a malformed byte with U+FFFD, so the round trip differs: a lone E9 comes back
// as EF BF BD.
bool IsValidUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A value written by hand with unquoted commas reads back from the INI file as a list.
QString TextOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(u',');
    }
    return value.toString();
}

// Within a batch, true means only that the value is held in memory. Otherwise false comes with a
// last error that tells refused access from a malformed file.
bool SyncLocked(QSettings& settings) {
    if (TheStore().openBatches > 0) {
        return true;
    }
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        SetLastError(error::AccessDenied);
        return false;
    case QSettings::FormatError:
        SetLastError(error::GeneralFailure);
        return false;
    }
    return false;
}

} // namespace

void SetRegistryKey(std::string_view company, std::string_view application) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    if (store.settings) {
        // Sends values still pending to the old file before the switch. SyncLocked would skip this
        // inside a batch.
        store.settings->sync();
    }
    store.company = QString::fromUtf8(company.data(), qsizetype(company.size()));
    store.application = QString::fromUtf8(application.data(), qsizetype(application.size()));
    OpenLocked(store);
}

std::string ProfileFilePath() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    // Called for its effect: the path is empty until the store has been opened.
    SettingsLocked(store);
    return store.filePath.toStdString();
}

int GetProfileInt(std::string_view section, std::string_view name, int defaultValue) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const QVariant value = SettingsLocked(store).value(KeyOf(section, name));
    if (!value.isValid()) {
        return defaultValue;
    }
    bool ok = false;
    // Decimal only: " 42 " reads as 42, while "0x10", an empty text or a number too large for int
    // gives the default.
    const int number = TextOf(value).trimmed().toInt(&ok, 10);
    return ok ? number : defaultValue;
}

std::string GetProfileString(std::string_view section, std::string_view name,
                             std::string_view defaultValue) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const QVariant value = SettingsLocked(store).value(KeyOf(section, name));
    // Only a missing key is invalid; a stored empty string is returned as empty.
    if (!value.isValid()) {
        return std::string(defaultValue);
    }
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray().toStdString();
    }
    return TextOf(value).toStdString();
}

bool WriteProfileInt(std::string_view section, std::string_view name, int value) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    QSettings& settings = SettingsLocked(store);
    // Stored as text, the form in which the INI file gives it back, so reads go the same way
    // before and after a reload.
    settings.setValue(KeyOf(section, name), QString::number(value));
    return SyncLocked(settings);
}

bool WriteProfileString(std::string_view section, std::string_view name, std::string_view value) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    QSettings& settings = SettingsLocked(store);
    const QByteArray bytes(value.data(), qsizetype(value.size()));
    // Bytes that are not UTF-8 (a path in another code page) are kept as bytes, which the INI
    // file holds as @ByteArray(...), so that they read back unchanged.
    if (IsValidUtf8(bytes)) {
        settings.setValue(KeyOf(section, name), QString::fromUtf8(bytes));
    } else {
        settings.setValue(KeyOf(section, name), bytes);
    }
    return SyncLocked(settings);
}

void FlushProfile() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    SyncLocked(SettingsLocked(store));
}

ProfileBatch::ProfileBatch() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    ++store.openBatches;
}

ProfileBatch::~ProfileBatch() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    // The count drops first, as SyncLocked writes nothing while it is above zero. With two batches
    // open, 2 to 1 writes nothing and 1 to 0 writes the file.
    if (--store.openBatches == 0) {
        SyncLocked(SettingsLocked(store));
    }
}

} // namespace platform
