#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>


namespace MRVN {

// A failure of the settings file itself (it cannot be written). Loads never
// raise it; saves do, and the GUI shows it in an error box.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save that was made on the condition that a section does not exist yet found it
// there when it came to write (another program saved it first). Nothing is written.
class StoreConflict : public StoreError {
public:
    using StoreError::StoreError;
};

// Path of the per-user settings file: $XDG_CONFIG_HOME/Ardwyn/Morvane.ini
// (~/.config when the variable is unset). Read anew on every call.
QString storeFilePath();

// A store object opened on a key path below the root, such as "" (the root
// itself), "LEARN_DEF" or "LEARN_DEF\\SAMPLE". A section is a direct sub-key
// of the opened key; values live in sections. Nothing is cached across store
// objects: each reads the file when opened. Changes go to disk on Commit(), which
// re-reads the file under a lock, applies this object's changes, writes a new file
// and renames it into place, so a crash or a full disk never leaves a half-written
// store and a failed save leaves nothing behind. GUI thread only.
class TRegistryIniFile {
public:
    explicit TRegistryIniFile(const QString& keyPath);
    // A store object on parent's key path + "\\" + subKey that shares the parent's
    // pending changes, so that one Commit() writes both.
    TRegistryIniFile(const TRegistryIniFile& parent, const QString& subKey);
    virtual ~TRegistryIniFile();

    TRegistryIniFile(const TRegistryIniFile&) = delete;
    TRegistryIniFile& operator=(const TRegistryIniFile&) = delete;

    QString ReadString(const QString& section, const QString& name, const QString& def) const;
    void WriteString(const QString& section, const QString& name, const QString& value);
    // Integer values; a text value holding a decimal integer is converted,
    // anything else gives the default.
    int ReadInteger(const QString& section, const QString& name, int def) const;
    void WriteInteger(const QString& section, const QString& name, int value);
    // Booleans are held as the text "0" or "1" and read as integers.
    bool ReadBool(const QString& section, const QString& name, bool def) const;
    void WriteBool(const QString& section, const QString& name, bool value);
    bool ValueExists(const QString& section, const QString& name) const;

    QStringList ReadSections() const;
    void EraseSection(const QString& section);
    // Erases every section of the key as the file holds them when the changes are
    // written, also those another program added since this object read the file.
    void EraseAllSections();
    // Commit() writes nothing, and throws StoreConflict, when the section exists in
    // the file at that moment. The check and the write happen under the same lock.
    void RequireNoSection(const QString& section);
    // Removes one value (nothing when it does not exist).
    void DeleteKey(const QString& section, const QString& name);

    // Writes pending changes; throws StoreError when the file cannot be written (the
    // message says why: locked by another program, or the system's reason).
    void Commit();

private:
    QString key(const QString& section, const QString& name) const;

    struct Shared;
    QString prefix;  // "A/B/" for the key path "A\\B"
    std::shared_ptr<Shared> shared;
};

}  // namespace MRVN
