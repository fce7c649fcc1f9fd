#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace MRVN {

// The settings file in memory: key paths "SECTION/sub/name" to text values.
// The file is INI text in UTF-8 as Qt's QSettings writes it: the first path
// component is the [section], the rest is the key with "\" between the parts.
// Reading never fails: lines that make no sense are skipped. Not thread-safe.
class IniFile {
public:
    // Parses INI text; garbage lines are ignored.
    void parse(const QByteArray& text);
    QByteArray serialize() const;

    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    // Removes the key itself and every key below it.
    void remove(const QString& key);
    // Names of the groups directly below the group (empty = top level).
    std::vector<QString> childGroups(const QString& group) const;

private:
    std::map<QString, QString> values;
};

}  // namespace MRVN
