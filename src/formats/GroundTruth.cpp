/*
 * Loads the labelled objects of images from a YOLO folder, a COCO JSON file or a Pascal VOC folder
 * into one GroundTruth, and ties its entries to the inputs of a run. readGroundTruth chooses the
 * reader by what the path holds, then checkTruthBoxes drops or clips boxes in the unit that the
 * reader set on the image. After that, lookUpTruth maps input images and movie frames to entries,
 * truthClassNumbers turns class names into numbers, and frameBox brings a box to frame pixels.
 * Malformed truth ends in a std::runtime_error with a message for the user, while oddities that
 * can be passed over are collected in the notes of the GroundTruth.
 */
#include "formats/GroundTruth.h"

#include <QByteArray>
#include <QString>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "formats/DetectionFormats.h"

namespace fs = std::filesystem;

namespace formats {

namespace {

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// readYoloClassNames and parseYamlNames.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so a byte above 127 has to
    // pass through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A FIFO or a device named as truth would block the read: only regular files (or
// links to them) are opened.
void requireRegularFile(const std::string& file) {
    // The error_code overloads keep these tests from throwing. A file that does not exist passes
    // here and is refused by readText when it cannot be opened.
    std::error_code ec;
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec))
        fail("cannot read the truth file '" + file + "': not a regular file");
}

std::string readText(const std::string& file) {
    requireRegularFile(file);
    // Binary mode leaves the bytes as they are on every platform; splitLines takes the CR of a CR
    // LF off later.
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read the truth file '" + file + "'");
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit of the output stream, not the bad bit of in, so it is read
    // as empty text and is no error.
    if (in.bad()) fail("cannot read the truth file '" + file + "'");
    std::string bytes = text.str();
    // A byte order mark that some editors put before UTF-8 text is no part of it.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

// Names are read as UTF-8 text: a UTF-16 file would give names cut at its NULs.
void requireUtf8Text(const std::string& text, const std::string& file) {
    // These are the byte order marks of both UTF-16 byte orders. compare clamps its length, so
    // text shorter than two bytes just does not match.
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)
        fail("'" + file + "' is UTF-16 text; save it as UTF-8");
    // Catches UTF-16 without a mark: there an ASCII letter is stored as its byte and a NUL.
    if (text.find('\0') != std::string::npos)
        fail("'" + file + "' holds a NUL byte: it is no UTF-8 text");
}

// Lines without their CR LF or LF.
std::vector<std::string> splitLines(const std::string& text) {
    // Empty lines stay in the result, so index + 1 is the line number that the error messages
    // give. A line feed at the end of the text adds no empty last line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The file names (no folder) of the visible regular files of dir whose extension is
// ext (any case), in name order. A link to nothing is passed over, named in notes.
std::vector<std::string> filesWithExtension(const std::string& dir, const std::string& ext,
                                            std::vector<std::string>* notes = nullptr) {
    // Only the entry's extension is lowered for the comparison, so ext has to come in lower case
    // and with its dot, such as ".txt".
    std::vector<std::string> names;
    // If the folder cannot be opened, the iterator starts at its end and the loop does not run;
    // the check of ec after the loop then reports it.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || lower(entry.path().extension().string()) != ext)
            continue;
        // The entry's own error (a link to nothing) is not the listing's.
        std::error_code entryError;
        // The test follows links, so a link to a regular file is listed. A folder whose name ends
        // in the extension is neither listed nor noted.
        if (entry.is_regular_file(entryError))
            names.push_back(name);
        else if (notes && entry.is_symlink(entryError) && !entry.exists(entryError))
            notes->push_back("'" + entry.path().string() + "' is a link to nothing; passed over");
    }
    if (ec) fail("cannot list the truth folder '" + dir + "': " + ec.message());
    // The order of a directory iterator is unspecified. Sorting gives the truth entries, and with
    // them their indices and the first error met, the same order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// The last part of a path written with either separator.
std::string baseName(const std::string& path) {
    // "a\b/x.png" gives "x.png", and a path that ends in a separator gives an empty name.
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// baseName goes first because fs::path does not split at a backslash on POSIX systems. Only the
// last extension is taken off: "x.12.png" gives "x.12".
std::string stemOf(const std::string& name) { return fs::path(baseName(name)).stem().string(); }

// The whole text has to be one finite number: "0.5x" leaves ptr before end, and "inf" or "nan"
// parses but is not finite. from_chars ignores the locale, so the decimal sign is a point
// everywhere.
bool parseDouble(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Expects the extension with its dot, as fs::path::extension gives it; an empty one is no image.
bool isImageExtension(const std::string& ext) {
    static const char* const kImages[] = {".png",  ".bmp",  ".jpg", ".jpeg", ".tif",
                                          ".tiff", ".webp", ".pgm", ".ppm",  ".pbm"};
    const std::string e = lower(ext);
    return std::any_of(std::begin(kImages), std::end(kImages),
                       [&](const char* k) { return e == k; });
}

// classes.txt lists class names, so it must not be read as labels. readTruthAsItIs and
// readYoloTruth share this test, so the files counted when choosing the format are the ones read.
bool isYoloLabelFile(const std::string& name) { return lower(name) != "classes.txt"; }

// ---- YOLO ----------------------------------------------------------------------

std::vector<std::string> readNameLines(const std::string& file) {
    std::vector<std::string> names;
    const std::string text = readText(file);
    requireUtf8Text(text, file);
    // Lines are trimmed first, so blank lines at the end of the file can be dropped as empty
    // names.
    for (const std::string& line : splitLines(text)) names.push_back(trim(line));
    while (!names.empty() && names.back().empty()) names.pop_back();
    // A name's position is its class number. Skipping a blank line in the middle would move each
    // later class down by one, so it is refused.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].empty())
            fail("'" + file + "' line " + std::to_string(i + 1) + ": empty class name");
    return names;
}

// A YAML scalar as written in a names list: quotes taken off, comment cut.
std::string yamlScalar(const std::string& raw) {
    std::string text = trim(raw);
    // Quoted text ends at its closing quote, and what follows that quote is ignored. In single
    // quotes a doubled quote stands for one, so 'it''s' gives it's; in double quotes a backslash
    // takes the next character as it stands.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'')) {
        const char quote = text.front();
        std::string value;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == quote) {
                if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                return value;
            }
            if (quote == '"' && c == '\\' && i + 1 < text.size()) {
                value += text[++i];
                continue;
            }
            value += c;
        }
        return value;  // unclosed quote: take what is there
    }
    // In plain text a # opens a comment only after a space: "C#" stays whole, while "cat # pet"
    // gives "cat".
    const std::size_t hash = text.find(" #");
    if (hash != std::string::npos) text = trim(text.substr(0, hash));
    return text;
}

// Splits the inside of a flow collection at the commas outside quotes.
std::vector<std::string> splitFlow(const std::string& inside) {
    std::vector<std::string> items;
    std::string item;
    // Holds the open quote character, or 0 outside quotes. A doubled quote closes and reopens at
    // once, so the state after it is still right.
    char quote = 0;
    for (char c : inside) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            items.push_back(item);
            item.clear();
            continue;
        }
        // The quotes stay in the item, because yamlScalar needs them to tell quoted text from
        // plain: 'a, b', c is split into 'a, b' and c.
        item += c;
    }
    // Empty brackets give no item at all, rather than one empty name.
    if (!trim(item).empty() || !items.empty()) items.push_back(item);
    return items;
}

// Text up to a comment that starts at the beginning or after white space, outside quotes.
std::string withoutComment(const std::string& line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // While a quote is open, a # is part of the name and does not end the line.
            quote = c;
        } else if (c == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

void putName(std::map<int, std::string>& byIndex, const std::string& key, const std::string& value,
             const std::string& file) {
    const std::string k = trim(key);
    int index = -1;
    // The key has to be a whole decimal number from 0 on. Comparing ptr with the end refuses keys
    // such as "1a", which from_chars alone would read as 1.
    const auto [ptr, ec] = std::from_chars(k.data(), k.data() + k.size(), index);
    if (ec != std::errc() || ptr != k.data() + k.size() || index < 0)
        fail("'" + file + "': names key '" + k + "' is not a class index");
    // emplace leaves an existing entry alone and reports false, which is how a repeated index
    // shows.
    if (!byIndex.emplace(index, yamlScalar(value)).second)
        fail("'" + file + "': class index " + k + " is named twice");
}

// Turns the map into a list in which position equals class index. A std::map runs in rising key
// order, so the first gap shows as an index ahead of the list's size: the keys 0 and 2 fail with
// "names has no class 1".
std::vector<std::string> namesFromMap(const std::map<int, std::string>& byIndex,
                                      const std::string& file) {
    std::vector<std::string> names;
    for (const auto& [index, name] : byIndex) {
        if (index != static_cast<int>(names.size()))
            fail("'" + file + "': names has no class " + std::to_string(names.size()));
        names.push_back(name);
    }
    return names;
}

// ---- COCO ----------------------------------------------------------------------

// An id as a key: COCO writes whole numbers, some tools strings. A number that is
// not a whole number a double holds exactly is refused: two of them could not be
// told apart.
std::string idKey(const QJsonValue& value, const std::string& file) {
    // The fraction is dropped from the text, so 7, 7.0 and the string "7" all give the key "7" and
    // an annotation finds its image whichever way the id is written. 3.5 is refused.
    if (value.isDouble()) {
        const double v = value.toDouble();
        constexpr double kExact = 9007199254740992.0;  // 2^53
        if (!(std::abs(v) <= kExact) || v != std::floor(v))
            fail("'" + file + "': the id " + QString::number(v).toStdString() +
                 " is not a whole number that can be told apart from the next");
        return std::to_string(static_cast<long long>(v));
    }
    if (value.isString()) return value.toString().toStdString();
    // A missing id, or one of another type, gives the empty key. Categories and images with it are
    // refused, so it is in neither map and an annotation that carries it fails its lookup.
    return {};
}

// ---- VOC -----------------------------------------------------------------------

class VocReader {
public:
    // A reader serves one file: read() uses up the parser's stream, so readVocTruth makes a new
    // one for each file.
    explicit VocReader(const std::string& file_) : file(file_) {}

    TruthImage read() {
        // The bytes of the name reach the file: a name that is no UTF-8 is still one.
        xml.addData(QByteArray::fromStdString(readText(file)));
        TruthImage image;
        image.file = file;
        image.stem = fs::path(file).stem().string();
        image.unit = BoxUnit::Pixels;
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("annotation"))
            error("it is not a Pascal VOC annotation");
        // readNextStartElement returns false both at the end of the enclosing element and on a
        // parser error. That is why hasError is asked after the loop, here and in the other
        // methods.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("filename")) {
                // The element may hold a path with folders, while images are matched by bare name.
                image.imageName = baseName(xml.readElementText().trimmed().toStdString());
            } else if (xml.name() == QLatin1String("size")) {
                readSize(image.size);
            } else if (xml.name() == QLatin1String("object")) {
                image.objects.push_back(readObject());
            } else {
                // The element has to be consumed whole; otherwise the next call would step into
                // its children and take them for children of the annotation.
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError()) error(xml.errorString().toStdString());
        return image;
    }

private:
    // The line number is where the parser stands now, so for a check made after an element was
    // read it is that element's end rather than its start.
    [[noreturn]] void error(const std::string& why) {
        fail("'" + file + "' line " + std::to_string(xml.lineNumber()) + ": " + why);
    }

    double number() {
        // Copied before the read moves the parser on, as the message below still needs it.
        const QString name = xml.name().toString();
        bool ok = false;
        const double v = xml.readElementText().trimmed().toDouble(&ok);
        // readElementText raises a parser error when it meets a child element. That is reported
        // first, since the text it returned would only give a misleading "not a number".
        if (xml.hasError()) error(xml.errorString().toStdString());
        if (!ok || !std::isfinite(v)) error("<" + name.toStdString() + "> is not a number");
        return v;
    }

    // A file without a size, or with one of 0, leaves the extent unknown, and checkTruthBoxes then
    // clips only at the left and top edges.
    void readSize(cv::Size& size) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("width"))
                size.width = static_cast<int>(number());
            else if (xml.name() == QLatin1String("height"))
                size.height = static_cast<int>(number());
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError()) error(xml.errorString().toStdString());
    }

    TruthObject readObject() {
        TruthObject object;
        // The children may come in any order, so the flags record what was seen and the checks
        // wait until the object has ended.
        bool named = false, boxed = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                object.className = xml.readElementText().trimmed().toStdString();
                named = true;
            } else if (xml.name() == QLatin1String("bndbox")) {
                static const char* const kCorners[] = {"xmin", "ymin", "xmax", "ymax"};
                double corner[4] = {};
                bool seen[4] = {};
                while (xml.readNextStartElement()) {
                    // The position in kCorners is the index into both corner and seen, so its
                    // order has to stay the one in which the values are unpacked below.
                    const auto k =
                        std::find_if(std::begin(kCorners), std::end(kCorners),
                                     [&](const char* n) { return xml.name() == QLatin1String(n); });
                    if (k == std::end(kCorners)) {
                        xml.skipCurrentElement();
                        continue;
                    }
                    const auto i = static_cast<std::size_t>(k - std::begin(kCorners));
                    corner[i] = number();
                    seen[i] = true;
                }
                // Without the flags a missing corner would pass as the coordinate 0.
                if (!std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; }))
                    error("<bndbox> needs xmin, ymin, xmax and ymax");
                // For example, xmin 1 and xmax 10 give x = 0 and width 10 - 1 + 1 = 10, which is
                // columns 0 to 9.
                const double xmin = corner[0], ymin = corner[1], xmax = corner[2], ymax = corner[3];
                // 1-based and inclusive: pixel xmin is column xmin-1, xmax the
                // first column after the box.
                object.box = cv::Rect2d(xmin - 1, ymin - 1, xmax - xmin + 1, ymax - ymin + 1);
                boxed = true;
            } else {
                // A part has a name and a bndbox of its own. Skipping it whole keeps these from
                // replacing the ones of the object.
                xml.skipCurrentElement();  // pose, truncated, difficult, parts
            }
        }
        // The parser's own error (an unclosed file, an entity past its limit) first.
        if (xml.hasError()) error(xml.errorString().toStdString());
        if (!named || object.className.empty()) error("an <object> without a <name>");
        if (!boxed) error("object '" + object.className + "' has no <bndbox>");
        return object;
    }

    std::string file;
    // Its position is the state the methods share. number, readSize and readObject are entered on
    // a start element and, unless an error is thrown, leave the parser on that element's end, so
    // the caller's loop goes on with the next sibling.
    QXmlStreamReader xml;
};

}  // namespace

const char* formatName(TruthFormat format) {
    // There is no default label, so a compiler can warn when a new format has no case. The return
    // after the switch covers values outside the enumerators.
    switch (format) {
        case TruthFormat::Yolo:
            return "YOLO";
        case TruthFormat::Coco:
            return "COCO";
        case TruthFormat::Voc:
            return "Pascal VOC";
    }
    return "";
}

// Looks line by line for the names key alone and is no general YAML parser. It takes a flow list,
// a flow map, or a block of either kind; the first matching line decides, by a result or by an
// error.
std::vector<std::string> parseYamlNames(const std::string& text, const std::string& file) {
    const std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = withoutComment(lines[i]);
        // The key has to start in the first column, so a names key nested under another one is
        // passed over.
        if (line.compare(0, 5, "names") != 0) continue;
        // Between the word and the colon there may be only white space: "names :" is taken,
        // "names_old:" is not.
        const std::size_t colon = line.find(':', 5);
        if (colon == std::string::npos || !trim(line.substr(5, colon - 5)).empty()) continue;
        std::string rest = trim(line.substr(colon + 1));

        if (!rest.empty() && (rest[0] == '[' || rest[0] == '{')) {
            // A flow collection, possibly over several lines.
            const char close = rest[0] == '[' ? ']' : '}';
            // Further lines are joined with a space until the closing bracket turns up. Each loses
            // its comment first, as the comment's text would otherwise become part of an item.
            std::size_t next = i + 1;
            while (rest.find(close) == std::string::npos && next < lines.size())
                rest += " " + trim(withoutComment(lines[next++]));
            // What follows the last closing bracket is ignored. For "[a, b]" end is 5, and
            // substr(1, 4) gives "a, b".
            const std::size_t end = rest.rfind(close);
            if (end == std::string::npos) fail("'" + file + "': names is not closed");
            const std::vector<std::string> items = splitFlow(rest.substr(1, end - 1));
            if (close == ']') {
                std::vector<std::string> names;
                for (const std::string& item : items) names.push_back(yamlScalar(item));
                return names;
            }
            std::map<int, std::string> byIndex;
            for (const std::string& item : items) {
                // The first colon separates, so a name may hold one itself: "0: a:b" gives the
                // name "a:b".
                const std::size_t c = item.find(':');
                if (c == std::string::npos) fail("'" + file + "': names entry '" + item + "'");
                putName(byIndex, item.substr(0, c), item.substr(c + 1), file);
            }
            return namesFromMap(byIndex, file);
        }
        if (!rest.empty()) fail("'" + file + "': names is neither a list nor a map");

        // A block: indented "- name" or "index: name" lines.
        std::vector<std::string> listed;
        std::map<int, std::string> byIndex;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const std::string raw = lines[j];
            const std::string item = trim(withoutComment(raw));
            if (item.empty()) continue;
            // A line in the first column is the next key and ends the block, unless it starts with
            // a dash: YAML lets list items stand in the same column as their key. raw[0] exists
            // because item is not empty.
            if (!std::isspace(static_cast<unsigned char>(raw[0])) && item[0] != '-') break;
            if (item[0] == '-') {
                listed.push_back(yamlScalar(item.substr(1)));
                continue;
            }
            const std::size_t c = item.find(':');
            if (c == std::string::npos) break;
            putName(byIndex, item.substr(0, c), item.substr(c + 1), file);
        }
        if (!listed.empty() && !byIndex.empty())
            fail("'" + file + "': names mixes a list and a map");
        // A names key with nothing under it gives an empty list; readYoloTruth then refuses the
        // first label line it meets, as no class index is in range.
        return listed.empty() ? namesFromMap(byIndex, file) : listed;
    }
    fail("'" + file + "' has no names");
}

// The first file found decides, in the order classes.txt, obj.names, data.yaml, data.yml. The
// others are not read, even where they name other classes.
std::vector<std::string> readYoloClassNames(const std::string& dir) {
    for (const char* name : {"classes.txt", "obj.names"}) {
        const fs::path file = fs::path(dir) / name;
        if (fs::is_regular_file(file)) return readNameLines(file.string());
    }
    for (const char* name : {"data.yaml", "data.yml"}) {
        const fs::path file = fs::path(dir) / name;
        if (fs::is_regular_file(file))
        {
            const std::string text = readText(file.string());
            requireUtf8Text(text, file.string());
            return parseYamlNames(text, file.string());
        }
    }
    fail("the YOLO folder '" + dir + "' has no classes.txt, obj.names or data.yaml");
}

GroundTruth readYoloTruth(const std::string& dir) {
    GroundTruth truth;
    truth.format = TruthFormat::Yolo;
    truth.path = dir;
    // The names are read before the labels, so a folder without them fails at once and each class
    // index can be checked as it is read.
    const std::vector<std::string> names = readYoloClassNames(dir);
    for (const std::string& name : filesWithExtension(dir, ".txt", &truth.notes)) {
        if (!isYoloLabelFile(name)) continue;
        TruthImage image;
        image.file = (fs::path(dir) / name).string();
        // Only a known image extension is taken off a second time: "x.12.txt" keeps the stem
        // "x.12".
        image.stem = fs::path(name).stem().string();
        // "classes.png.txt": the label file of an image that keeps its whole name.
        if (isImageExtension(fs::path(image.stem).extension().string())) {
            image.imageName = image.stem;
            image.stem = fs::path(image.stem).stem().string();
        }
        image.unit = BoxUnit::Normalised;
        const std::vector<std::string> lines = splitLines(readText(image.file));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            std::vector<std::string> cols;
            std::string col;
            while (in >> col) cols.push_back(col);
            // Blank lines are passed over, yet i still counts them, so the line numbers in the
            // messages hold.
            if (cols.empty()) continue;
            const std::string where = "'" + image.file + "' line " + std::to_string(i + 1);
            int classIndex = -1;
            const std::string& c = cols[0];
            const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), classIndex);
            double v[4] = {};
            // A sixth column is the score that detections (pre-labels) carry.
            double score = 0.0;
            // Later checks run only while numbers is still true. This keeps cols[k + 1] and
            // cols[5] within the columns that are there.
            bool numbers = (cols.size() == 5 || cols.size() == 6) && ec == std::errc() &&
                           ptr == c.data() + c.size();
            for (int k = 0; numbers && k < 4; ++k) numbers = parseDouble(cols[k + 1], v[k]);
            // The score has to be a number for the line to be accepted, but it is not stored.
            if (numbers && cols.size() == 6) numbers = parseDouble(cols[5], score);
            if (!numbers)
                fail(where + ": not a line \"class cx cy w h\" or \"class cx cy w h score\"");
            if (classIndex < 0 || classIndex >= static_cast<int>(names.size()))
                fail(where + ": class " + c + " has no name (the folder names " +
                     std::to_string(names.size()) + ")");
            // YOLO gives the centre and cv::Rect2d wants the top left corner: cx 0.5 with w 0.2
            // gives x = 0.5 - 0.1 = 0.4.
            image.objects.push_back({names[static_cast<std::size_t>(classIndex)],
                                     cv::Rect2d(v[0] - v[2] / 2, v[1] - v[3] / 2, v[2], v[3])});
        }
        // A label file without lines still adds its image, with no objects: the picture is
        // described, and nothing is in it.
        truth.images.push_back(std::move(image));
    }
    return truth;
}

GroundTruth readCocoTruth(const std::string& file) {
    QJsonParseError parseError;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(readText(file)), &parseError);
    if (doc.isNull())
        fail("'" + file + "' is not JSON (at byte " + std::to_string(parseError.offset) + ": " +
             parseError.errorString().toStdString() + ")");
    // When the top level is a list, object() gives an empty object, so such a file ends at the
    // "images" check just below.
    const QJsonObject root = doc.object();
    if (!root.value(QLatin1String("images")).isArray())
        fail("'" + file + "' is not a COCO file: it has no \"images\" list");

    std::map<std::string, std::string> categories;
    for (const QJsonValue& v : root.value(QLatin1String("categories")).toArray()) {
        const QJsonObject c = v.toObject();
        const std::string id = idKey(c.value(QLatin1String("id")), file);
        const std::string name = c.value(QLatin1String("name")).toString().toStdString();
        if (id.empty() || name.empty()) fail("'" + file + "': a category without id or name");
        categories[id] = name;
    }

    GroundTruth truth;
    truth.format = TruthFormat::Coco;
    truth.path = file;
    // Maps an image id to its position in truth.images, so the annotations can come in any order.
    std::map<std::string, std::size_t> imageIndex;
    for (const QJsonValue& v : root.value(QLatin1String("images")).toArray()) {
        const QJsonObject o = v.toObject();
        const std::string id = idKey(o.value(QLatin1String("id")), file);
        const std::string fileName = o.value(QLatin1String("file_name")).toString().toStdString();
        if (id.empty() || fileName.empty())
            fail("'" + file + "': an image without id or file_name");
        TruthImage image;
        image.file = file;
        image.imageName = baseName(fileName);
        // The path keeps its folders, which lookUpTruth needs to tell images of the same name
        // apart.
        image.imagePath = fileName;
        image.stem = stemOf(fileName);
        // A missing width or height becomes 0, which checkTruthBoxes takes as unknown.
        image.size = cv::Size(o.value(QLatin1String("width")).toInt(),
                              o.value(QLatin1String("height")).toInt());
        // 0 means that no frame number is given; lookUpTruth then takes one from the digits at the
        // end of the stem.
        image.frame = o.value(QLatin1String("frame")).toInt(0);
        image.unit = BoxUnit::Pixels;
        // Runs before the push_back, while size() is still the index the image is about to get.
        if (!imageIndex.emplace(id, truth.images.size()).second)
            fail("'" + file + "': image id " + id + " is listed twice");
        truth.images.push_back(std::move(image));
    }

    for (const QJsonValue& v : root.value(QLatin1String("annotations")).toArray()) {
        const QJsonObject a = v.toObject();
        const std::string imageId = idKey(a.value(QLatin1String("image_id")), file);
        const std::string categoryId = idKey(a.value(QLatin1String("category_id")), file);
        const auto image = imageIndex.find(imageId);
        if (image == imageIndex.end())
            fail("'" + file + "': an annotation of image id '" + imageId +
                 "', which is not listed");
        const auto category = categories.find(categoryId);
        if (category == categories.end())
            fail("'" + file + "': an annotation of category id '" + categoryId +
                 "', which is not listed");
        // A missing bbox gives an empty array and is refused by the size check.
        const QJsonArray bbox = a.value(QLatin1String("bbox")).toArray();
        if (bbox.size() != 4 || !std::all_of(bbox.begin(), bbox.end(),
                                             [](const QJsonValue& x) { return x.isDouble(); }))
            fail("'" + file + "': an annotation of image id " + imageId +
                 " whose bbox is not [x, y, width, height]");
        // COCO boxes already are top left corner, width and height in pixels, so they need no
        // conversion.
        truth.images[image->second].objects.push_back(
            {category->second, cv::Rect2d(bbox[0].toDouble(), bbox[1].toDouble(),
                                          bbox[2].toDouble(), bbox[3].toDouble())});
    }
    return truth;
}

GroundTruth readVocTruth(const std::string& dir) {
    GroundTruth truth;
    truth.format = TruthFormat::Voc;
    truth.path = dir;
    // VOC files carry the class names in their objects, so unlike a YOLO folder this one needs no
    // list of names.
    for (const std::string& name : filesWithExtension(dir, ".xml", &truth.notes))
        truth.images.push_back(VocReader((fs::path(dir) / name).string()).read());
    return truth;
}

namespace {

GroundTruth readTruthAsItIs(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // exists is also false when the status could not be determined, so an unreachable path ends
    // here too.
    if (!fs::exists(status)) fail("cannot open the truth '" + path + "': no such file or folder");
    // Whatever is not a folder is taken for COCO; readText still refuses a device or a FIFO.
    if (!fs::is_directory(status)) return readCocoTruth(path);
    // No notes are passed here: the reader chosen below lists the folder again with them, and each
    // dangling link would otherwise be noted twice.
    const std::size_t xml = filesWithExtension(path, ".xml").size();
    const std::vector<std::string> txt = filesWithExtension(path, ".txt");
    // A classes.txt alone does not make a YOLO folder, nor does it make a VOC folder that has one
    // ambiguous.
    const std::size_t labels =
        static_cast<std::size_t>(std::count_if(txt.begin(), txt.end(), isYoloLabelFile));
    if (xml > 0 && labels == 0) return readVocTruth(path);
    if (labels > 0 && xml == 0) return readYoloTruth(path);
    if (xml > 0) fail("the truth folder '" + path + "' holds both .txt and .xml label files");
    fail("the truth folder '" + path + "' holds no YOLO .txt or Pascal VOC .xml files");
}

std::string boxText(const cv::Rect2d& b) {
    std::ostringstream out;
    // The stream's default precision rounds to six significant digits, which is enough for a note;
    // the boxes themselves are not changed by it.
    out << "[" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << "]";
    return out.str();
}

}  // namespace

// Works in place: it replaces the objects of each image by those kept, may change their boxes, and
// adds a note for each box left out or visibly clipped. Code that numbers objects by position,
// such as truthClassNumbers, has to run after it.
void checkTruthBoxes(GroundTruth& truth, OffPicture offPicture) {
    for (TruthImage& image : truth.images) {
        // The picture's extent in the boxes' unit; no right or bottom edge when unknown.
        const bool normalised = image.unit == BoxUnit::Normalised;
        // An unknown edge becomes infinity, so std::min leaves the box as it is on that side and
        // the overhang there is 0.
        const double right = normalised ? 1.0 : image.size.width > 0 ? image.size.width : HUGE_VAL;
        const double bottom =
            normalised ? 1.0 : image.size.height > 0 ? image.size.height : HUGE_VAL;
        const std::string where =
            "the truth '" + image.file + "'" +
            (image.imageName.empty() ? std::string() : ", image '" + image.imageName + "'");
        std::vector<TruthObject> kept;
        for (TruthObject& object : image.objects) {
            // A copy, not a reference: object.box is overwritten below while the overhang and the
            // note are about the box as it was read.
            const cv::Rect2d b = object.box;
            const std::string what = where + ": the box " + boxText(b) + " of '" +
                                     object.className + "' ";
            // Written as a negation so that a NaN, for which each comparison is false, is left out
            // as well. This test comes before the Keep case, so boxes without area go in either
            // mode.
            if (!(b.width > 0 && b.height > 0)) {
                truth.notes.push_back(what + "has no area; left out");
                continue;
            }
            if (offPicture == OffPicture::Keep) {
                kept.push_back(object);
                continue;
            }
            const double left = std::max(b.x, 0.0), top = std::max(b.y, 0.0);
            const double r = std::min(b.x + b.width, right), d = std::min(b.y + b.height, bottom);
            // A box that only touches the edge is off the picture: in one 640 wide, x = 640 gives
            // left = 640 and r = 640.
            if (!(r > left && d > top)) {
                truth.notes.push_back(what + "lies off the picture; left out");
                continue;
            }
            // The largest length by which the box passes one of the four edges, 0 when it lies
            // inside. In a picture 100 wide, x = 95 and width 10 give r = 100 and an overhang of
            // 5, so the box is clipped to width 5 and noted.
            const double overhang = std::max({left - b.x, top - b.y, b.x + b.width - r,
                                              b.y + b.height - d});
            if (overhang > 0) {
                object.box = cv::Rect2d(left, top, r - left, d - top);
                // Rounding (half a pixel) is no fault of the truth.
                if (overhang > (normalised ? 1e-3 : 0.5))
                    truth.notes.push_back(what + "reaches off the picture; scored as clipped to " +
                                          boxText(object.box));
            }
            kept.push_back(object);
        }
        image.objects = std::move(kept);
    }
}

GroundTruth readGroundTruth(const std::string& path, OffPicture offPicture) {
    GroundTruth truth = readTruthAsItIs(path);
    checkTruthBoxes(truth, offPicture);
    return truth;
}

// Gives 0 when there is no usable number, which lookUpTruth takes for "no frame": "frame_000012"
// gives 12, "img7b" gives 0.
int trailingNumber(const std::string& stem) {
    std::size_t begin = stem.size();
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
    // Leading zeros are common ("frame_000012"); more than nine digits are no frame number.
    while (begin < stem.size() && stem[begin] == '0' && stem.size() - begin > 1) ++begin;
    // Nine digits are at most 999999999, which fits a 32-bit int, so std::stoi cannot throw for
    // overflow.
    if (begin == stem.size() || stem.size() - begin > 9) return 0;
    return std::stoi(stem.substr(begin));
}

// Only one of the last two arguments counts, depending on the unit. A normalised x of 0.4 in a
// frame 640 wide gives 256, and a pixel x of 100 with scale 0.5 gives 50.
cv::Rect2d frameBox(const TruthImage& image, const TruthObject& object, cv::Size frameSize,
                    double scale) {
    const cv::Rect2d& b = object.box;
    if (image.unit == BoxUnit::Normalised)
        return cv::Rect2d(b.x * frameSize.width, b.y * frameSize.height, b.width * frameSize.width,
                          b.height * frameSize.height);
    return cv::Rect2d(b.x * scale, b.y * scale, b.width * scale, b.height * scale);
}

namespace {

// A name as matched: what the formats write for it (no control characters, bytes
// that are no UTF-8 replaced).
std::string matchKey(const std::string& name) { return validUtf8(name, true); }

// Whether the path a truth gives for an image ("b/x.png", either separator) is the
// end of the input's path, part by part.
bool pathEnds(const std::string& input, std::string given) {
    std::replace(given.begin(), given.end(), '\\', '/');
    std::error_code ec;
    // Made absolute and normal first, so that "./" or ".." in the input does not get between the
    // parts compared.
    const fs::path full = fs::absolute(input, ec).lexically_normal();
    const fs::path tail = fs::path(given).lexically_normal();
    std::vector<std::string> a, b;
    for (const auto& part : full) a.push_back(matchKey(part.string()));
    for (const auto& part : tail) b.push_back(matchKey(part.string()));
    // An entry without a path has no parts and matches nothing. The size check also keeps the
    // comparison below from running past the start of a.
    if (b.empty() || b.size() > a.size()) return false;
    // Compares from the file name backwards in whole parts: "a/x.png" is the end of "/d/a/x.png"
    // but not of "/d/ta/x.png".
    return std::equal(b.rbegin(), b.rend(), a.rbegin());
}

// Resolves links and relative parts so that two spellings of one file compare equal.
// weakly_canonical accepts a path that does not exist, and on an error the path is used as given.
std::string sameFileKey(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

// Works in two passes: first each input image looks for its entry by name, then, if there is a
// movie among the inputs, the entries left over are filed by frame number. An empty path in
// imagePaths stands for a movie.
TruthLookup lookUpTruth(const GroundTruth& truth, const std::vector<std::string>& imagePaths) {
    TruthLookup lookup;
    // Multimaps, because several entries may share a name or a stem. That becomes an error only
    // when an input asks for such a name and the paths do not settle it.
    std::multimap<std::string, int> byName, byStem;
    for (std::size_t i = 0; i < truth.images.size(); ++i) {
        const TruthImage& image = truth.images[i];
        if (!image.imageName.empty())
            byName.emplace(matchKey(image.imageName), static_cast<int>(i));
        byStem.emplace(matchKey(image.stem), static_cast<int>(i));
    }
    const auto entriesOf = [](const std::multimap<std::string, int>& map, const std::string& key) {
        std::vector<int> entries;
        const auto [first, last] = map.equal_range(key);
        for (auto it = first; it != last; ++it) entries.push_back(it->second);
        return entries;
    };
    // Marks entries that belong to an input image, so the second pass does not also offer them as
    // movie frames.
    std::vector<bool> taken(truth.images.size(), false);
    std::map<int, std::string> takenBy;  // entry -> the input that took it
    bool anyMovie = false;
    for (const std::string& path : imagePaths) {
        int entry = -1;
        anyMovie |= path.empty();
        if (!path.empty()) {
            const fs::path p(path);
            // The full file name comes first. Only if no entry has it does the stem decide, so
            // "x.jpg" can still find an entry that knows its image as "x.png" or just as "x".
            std::vector<int> candidates = entriesOf(byName, matchKey(p.filename().string()));
            if (candidates.empty()) candidates = entriesOf(byStem, matchKey(p.stem().string()));
            if (candidates.size() > 1) {
                // Images of one name in several folders: the truth's paths tell them apart.
                std::vector<int> onPath;
                for (const int c : candidates)
                    if (pathEnds(path, truth.images[static_cast<std::size_t>(c)].imagePath))
                        onPath.push_back(c);
                // Exactly one path has to fit. None or several would leave the choice to chance,
                // so this is an error rather than a guess.
                if (onPath.size() != 1)
                    fail("the truth describes " + std::to_string(candidates.size()) +
                         " images named '" + p.filename().string() +
                         "', and its paths do not tell which of them is '" + path + "'");
                candidates = onPath;
            }
            if (!candidates.empty()) entry = candidates.front();
        }
        if (entry >= 0) {
            // emplace keeps the first input that took the entry. Giving the same file twice is
            // allowed, but two different files on one entry are refused, since one of them would
            // be scored against the other's truth.
            const auto [it, added] = takenBy.emplace(entry, path);
            if (!added && sameFileKey(it->second) != sameFileKey(path)) {
                const TruthImage& image = truth.images[static_cast<std::size_t>(entry)];
                fail("the inputs '" + it->second + "' and '" + path +
                     "' both match the truth's image '" +
                     (image.imagePath.empty() ? image.stem : image.imagePath) +
                     "'; give the truth the images' folders or the images different names");
            }
        }
        // Pushed for each input, with -1 for movies and images without truth, so that the index
        // into imageEntry equals the index into imagePaths.
        lookup.imageEntry.push_back(entry);
        if (entry >= 0) taken[static_cast<std::size_t>(entry)] = true;
    }
    // Frame numbers count the frames of movies; with images alone they mean nothing.
    if (!anyMovie) return lookup;
    for (std::size_t i = 0; i < truth.images.size(); ++i) {
        if (taken[i]) continue;
        const TruthImage& image = truth.images[i];
        // A frame number given by the truth wins over the digits of the stem.
        const int frame = image.frame > 0 ? image.frame : trailingNumber(image.stem);
        if (frame <= 0) continue;
        const auto [it, added] = lookup.frameEntry.emplace(frame, static_cast<int>(i));
        // Two entries for one frame would make the truth depend on their order, so the run ends
        // with both named.
        if (!added) {
            const TruthImage& other = truth.images[static_cast<std::size_t>(it->second)];
            fail("the truth describes frame " + std::to_string(frame) + " twice ('" +
                 (other.imageName.empty() ? other.file : other.imageName) + "' and '" +
                 (image.imageName.empty() ? image.file : image.imageName) + "')");
        }
    }
    return lookup;
}

// An image is found by its position among the inputs and a movie frame by frameNo alone; the other
// argument is ignored. -1 means that the truth says nothing about it, which differs from an entry
// without objects.
int truthEntryOf(const TruthLookup& lookup, bool movie, std::size_t input, int frameNo) {
    if (!movie) return input < lookup.imageEntry.size() ? lookup.imageEntry[input] : -1;
    const auto it = lookup.frameEntry.find(frameNo);
    return it == lookup.frameEntry.end() ? -1 : it->second;
}

// The result runs parallel to the truth: result[i][j] is the class number of
// truth.images[i].objects[j]. It holds only as long as the images and objects are not reordered or
// removed afterwards.
std::vector<std::vector<int>> truthClassNumbers(const GroundTruth& truth,
                                                const std::vector<std::string>& classNames,
                                                const std::string& dataSetName) {
    std::map<std::string, int> numbers;
    // emplace keeps the first entry, so a name that occurs twice in classNames gets its lower
    // number.
    for (std::size_t c = 0; c < classNames.size(); ++c)
        numbers.emplace(classNames[c], static_cast<int>(c));
    std::vector<std::vector<int>> result;
    // Unknown names are gathered over the whole truth, each once and in sorted order, so one
    // message shows them all.
    std::set<std::string> unknown;
    for (const TruthImage& image : truth.images) {
        std::vector<int>& row = result.emplace_back();
        for (const TruthObject& object : image.objects) {
            const auto it = numbers.find(object.className);
            if (it == numbers.end()) unknown.insert(object.className);
            // The -1 only keeps the row in step with the objects. It does not reach the caller,
            // because an unknown name makes the function fail after the loop.
            row.push_back(it == numbers.end() ? -1 : it->second);
        }
    }
    if (!unknown.empty()) {
        std::string list;
        for (const std::string& name : unknown) list += (list.empty() ? "'" : ", '") + name + "'";
        fail("the truth names classes that data set '" + dataSetName + "' does not have: " + list);
    }
    return result;
}

}  // namespace formats
