#include "settings/RegistryIni.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

namespace MRVN {

QString storeFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Ardwyn/Morvane.ini");
}

TRegistryIniFile::TRegistryIniFile(const QString& keyPath)
    : settings(std::make_shared<QSettings>(storeFilePath(), QSettings::IniFormat)) {
    QString path = keyPath;
    path.replace(u'\\', u'/');
    prefix = path.isEmpty() ? QString() : path + u'/';
}

TRegistryIniFile::TRegistryIniFile(const TRegistryIniFile& parent, const QString& subKey)
    : prefix(parent.prefix + subKey + u'/'), settings(parent.settings) {}

TRegistryIniFile::~TRegistryIniFile() = default;

QString TRegistryIniFile::key(const QString& section, const QString& name) const {
    return prefix + section + u'/' + name;
}

QString TRegistryIniFile::ReadString(const QString& section, const QString& name,
                                     const QString& def) const {
    const QVariant v = settings->value(key(section, name));
    if (!v.isValid()) return def;
    // An unquoted comma in a hand-edited file makes Qt read a list; keep the text.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

void TRegistryIniFile::WriteString(const QString& section, const QString& name,
                                   const QString& value) {
    settings->setValue(key(section, name), value);
}

int TRegistryIniFile::ReadInteger(const QString& section, const QString& name, int def) const {
    const QVariant v = settings->value(key(section, name));
    if (!v.isValid()) return def;
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok, 10);
    return ok ? value : def;
}

void TRegistryIniFile::WriteInteger(const QString& section, const QString& name, int value) {
    settings->setValue(key(section, name), value);
}

bool TRegistryIniFile::ReadBool(const QString& section, const QString& name, bool def) const {
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteBool(const QString& section, const QString& name, bool value) {
    settings->setValue(key(section, name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistryIniFile::ValueExists(const QString& section, const QString& name) const {
    return settings->contains(key(section, name));
}

QStringList TRegistryIniFile::ReadSections() const {
    if (prefix.isEmpty()) return settings->childGroups();
    settings->beginGroup(prefix.chopped(1));
    QStringList groups = settings->childGroups();
    settings->endGroup();
    return groups;
}

void TRegistryIniFile::EraseSection(const QString& section) { settings->remove(prefix + section); }

void TRegistryIniFile::Commit() {
    settings->sync();
    if (settings->status() == QSettings::AccessError)
        throw StoreError("The settings file " + settings->fileName().toStdString() +
                         " cannot be written.");
}

}  // namespace MRVN
