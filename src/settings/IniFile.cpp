/*
 * Turns INI text into a flat, sorted map from key path to value and back, with the escaping both
 * ways. Parsing undoes line by line what serializing writes: sections and keys go through one pair
 * of escape functions, values through another, so a change to one side of a pair needs the
 * matching change on the other. Paths in the map use "/" and plain text; the escapes exist only in
 * the file's bytes. The sort order of the map lets the group operations walk one run of
 * neighbouring keys.
 */
#include "settings/IniFile.h"

#include <QList>
#include <set>

namespace MRVN {

namespace {

const char kHex[] = "0123456789ABCDEF";
const QString kGeneral = QStringLiteral("General");

// "%" is not in the set, so a literal one is written as %25 and cannot be taken for an escape when
// read.
bool isKeyChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.';
}

// Key escaping: safe characters stay, "/" becomes "\", anything else %XX or %UXXXX.
void appendEscapedKey(const QString& key, QByteArray& out) {
    for (QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if (isKeyChar(c)) {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            // Two digits, high half first: a blank (0x20) becomes %20 and "=" becomes %3D, which
            // is why parse can split a line at its first "=".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += "%U";
            // Four digits from the top down: U+3042 gives %U3042. A character beyond U+FFFF is two
            // QChars and so two such groups.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

QString unescapeKey(const QByteArray& raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            out += u'/';
        } else if (c == '%' && i + 5 < raw.size() && raw[i + 1] == 'U') {
            int v = 0;
            bool ok = true;
            for (int k = 2; k <= 5 && ok; ++k) {
                const int h = hexValue(raw[i + k]);
                ok = h >= 0;
                v = v * 16 + h;
            }
            if (ok) {
                out += QChar(static_cast<char16_t>(v));
                i += 5;
            } else {
                // Only the "%" is kept. i has not moved on, so the "U" and what follows are read
                // next as plain text.
                out += u'%';
            }
        } else if (c == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
                   hexValue(raw[i + 2]) >= 0) {
            out += QChar(static_cast<char16_t>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
            i += 2;
        } else {
            // Keys are written in ASCII; anything else in a hand-edited file is UTF-8.
            qsizetype j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && raw[j] != '%') ++j;
            out += QString::fromUtf8(raw.mid(i, j - i));
            i = j - 1;
        }
    }
    return out;
}

// Value escaping: C-style escapes, quotes around text with , ; = or edge blanks.
void appendEscapedValue(const QString& value, QByteArray& out) {
    QByteArray body;
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    // A leading "@" marks a typed value in QSettings files, so a text that starts with one gets a
    // second, which unescapeValue takes off.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // The reader takes up to four hex digits after \x, so a hex digit that comes next is
        // escaped too: U+0001 and "A" become \x1\x41, where \x1A would read back as one character.
        // The flag stays set, since \x41 could swallow its successor as well.
        if (escapeNextIfHex && c < 0x80 && hexValue(static_cast<char>(c)) >= 0) {
            body += "\\x";
            body += QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
            case 0: body += "\\0"; escapeNextIfHex = true; break;
            case '\a': body += "\\a"; break;
            case '\b': body += "\\b"; break;
            case '\f': body += "\\f"; break;
            case '\n': body += "\\n"; break;
            case '\r': body += "\\r"; break;
            case '\t': body += "\\t"; break;
            case '\v': body += "\\v"; break;
            case '"':
            case '\\':
                body += '\\';
                body += static_cast<char>(c);
                break;
            default:
                if (c <= 0x1F || c == 0x7F) {
                    body += "\\x";
                    body += QByteArray::number(c, 16);
                    escapeNextIfHex = true;
                } else if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                           text[i + 1].isLowSurrogate()) {
                    // Both halves of the pair are encoded together, because one half alone has no
                    // valid UTF-8 form.
                    body += text.mid(i, 2).toUtf8();
                    ++i;
                } else {
                    body += QString(text[i]).toUtf8();
                }
        }
    }
    // parse trims the text after "=", so blanks at the edges survive only inside quotes.
    if (needsQuotes || body.startsWith(' ') || body.endsWith(' ')) {
        out += '"';
        out += body;
        out += '"';
    } else {
        out += body;
    }
}

QString unescapeValue(const QByteArray& raw) {
    QByteArray bytes;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    bool inQuotes = false;
    while (i < n) {
        const char c = raw[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
        } else if (c == '\\' && i + 1 < n) {
            const char e = raw[i + 1];
            i += 2;
            switch (e) {
                case 'a': bytes += '\a'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'v': bytes += '\v'; break;
                case '0': bytes += '\0'; break;
                case 'x': {
                    int v = 0;
                    int digits = 0;
                    // Four digits fill one char16_t, so v stays within its range.
                    while (i < n && hexValue(raw[i]) >= 0 && digits < 4) {
                        v = v * 16 + hexValue(raw[i++]);
                        ++digits;
                    }
                    bytes += QString(QChar(static_cast<char16_t>(v))).toUtf8();
                    break;
                }
                default: bytes += e; break;
            }
        } else {
            bytes += c;
            ++i;
        }
    }
    (void)inQuotes;
    // Decoded once at the end, because a UTF-8 character can span several of the bytes gathered
    // above.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QStringLiteral("@@"))) text.remove(0, 1);
    return text;
}

}  // namespace

void IniFile::parse(const QByteArray& text) {
    values.clear();
    QString section;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // Without a "]" the line is skipped and the section before it stays in force.
            if (close < 0) continue;
            section = unescapeKey(line.mid(1, close - 1).trimmed());
            if (section.compare(kGeneral, Qt::CaseInsensitive) == 0) section.clear();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = unescapeKey(line.left(eq).trimmed());
        if (key.isEmpty()) continue;
        const QString full = section.isEmpty() ? key : section + u'/' + key;
        // A key met twice keeps its last value.
        values[full] = unescapeValue(line.mid(eq + 1).trimmed());
    }
}

QByteArray IniFile::serialize() const {
    // Section -> (key below the section -> value); top-level keys go to [General].
    std::map<QString, std::map<QString, QString>> sections;
    for (const auto& [key, value] : values) {
        // Only the first "/" splits: "LEARN_DEF/A/0/N" goes to section LEARN_DEF under "A/0/N",
        // which is written as A\0\N.
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0)
            sections[kGeneral][key] = value;
        else
            sections[key.left(slash)][key.mid(slash + 1)] = value;
    }
    QByteArray out;
    auto writeSection = [&out](const QString& name, const std::map<QString, QString>& keys) {
        if (!out.isEmpty()) out += '\n';
        out += '[';
        appendEscapedKey(name, out);
        out += "]\n";
        for (const auto& [key, value] : keys) {
            appendEscapedKey(key, out);
            out += '=';
            appendEscapedValue(value, out);
            out += '\n';
        }
    };
    // The top-level keys go first and the other sections follow in map order, so equal contents
    // give equal bytes.
    if (auto it = sections.find(kGeneral); it != sections.end()) writeSection(kGeneral, it->second);
    for (const auto& [name, keys] : sections)
        if (name != kGeneral) writeSection(name, keys);
    return out;
}

// nullopt tells a missing key from one stored with an empty text.
std::optional<QString> IniFile::value(const QString& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void IniFile::setValue(const QString& key, const QString& value) { values[key] = value; }

void IniFile::remove(const QString& key) {
    if (key.isEmpty()) return;
    values.erase(key);
    // The slash keeps neighbours apart: removing "A/B" takes "A/B/C" but leaves "A/BC".
    // lower_bound goes straight to the first key below, and the others follow it in sort order.
    const QString prefix = key + u'/';
    auto it = values.lower_bound(prefix);
    while (it != values.end() && it->first.startsWith(prefix)) it = values.erase(it);
}

std::vector<QString> IniFile::childGroups(const QString& group) const {
    const QString prefix = group.isEmpty() ? QString() : group + u'/';
    std::set<QString> found;
    for (auto it = values.lower_bound(prefix); it != values.end() && it->first.startsWith(prefix);
         ++it) {
        const QString rest = it->first.mid(prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        // A rest without "/" is a value of the group itself, not a child. The set drops the
        // repeats that several keys of one child give.
        if (slash > 0) found.insert(rest.left(slash));
    }
    return {found.begin(), found.end()};
}

}  // namespace MRVN
