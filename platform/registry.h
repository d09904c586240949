#pragma once
// The per-user settings store. Keys such as "Software\Varko\ZELVO_41" are kept as one INI
// file each under the user's config folder; subkeys below a key are INI groups. Every value
// is stored as text, as the program always wrote it; typed reads fall back to the caller's
// default when a value is missing or does not parse.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QSettings;

namespace platform {

class RegistryKey {
public:
    // keyPath: a backslash path below the current user, e.g. "Software\\Varko\\Common".
    explicit RegistryKey(const QString& keyPath);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The file that holds this key.
    QString FileName() const;
    // True when something other than a regular file stands at that path (a FIFO, a device,
    // a folder): it is never opened, reads give the defaults and writes are dropped.
    bool Refused() const { return !settings_; }

    // section: a subkey path below the key ("Localization", "Data\\Sub"); "" is the key itself.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // Accepts "." or "," as the decimal separator, so a locale change loses nothing.
    double ReadFloat(const QString& section, const QString& ident, double def) const;
    QByteArray ReadBinary(const QString& section, const QString& ident) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    // Written with "." whatever the locale.
    void WriteFloat(const QString& section, const QString& ident, double value);
    void WriteBinary(const QString& section, const QString& ident, const QByteArray& value);

    bool ValueExists(const QString& section, const QString& ident) const;
    void DeleteValue(const QString& section, const QString& ident);
    void EraseSection(const QString& section);
    QStringList ReadSection(const QString& section) const;  // value names
    QStringList ReadSubKeys(const QString& section) const;

    // Writes pending changes to disk; also done on destruction.
    bool Flush();

private:
    static QString SectionGroup(const QString& section);
    static QString GroupOf(const QString& section, const QString& ident);
    bool SyncChecked();  // with mutex_ held
    QString file_;
    std::unique_ptr<QSettings> settings_;
    mutable std::mutex mutex_;
    bool dirty_ = false;  // written since the last sync that reached the disk
};

// Where the key files live: $XDG_CONFIG_HOME (or ~/.config) + "/Varko".
QString RegistryFolder();

}  // namespace platform
