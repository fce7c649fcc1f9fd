/*
 * Turns labelled frames into the text of five output formats by appending pieces to strings.
 * detectedFrame checks the class numbers against the list of names, and the writers then index
 * that list without a check, so both must be given the same list. Text for JSON and XML goes
 * through validUtf8 before it is escaped, and numbers go through the two append helpers. One frame
 * is enough for a csv, jsonl, yolo or voc text, while CocoDocument gathers images and annotations
 * over several calls and joins them in text(). The yolo, voc and coco writers leave out objects of
 * class 0.
 */
#include "formats/DetectionFormats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "recog/DetectionLog.h"

namespace fs = std::filesystem;

namespace formats {

namespace {

// Numbers are written the same in every locale (a Python program may have set one).
void appendFixed(std::string& out, double value, int decimals) {
    // Fixed notation writes large values out in full, so 1e80 would need more than 64 characters
    // and to_chars would report an error.
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // After an error the range is buf to buf, so nothing is appended rather than half a number.
    out.append(buf, ec == std::errc() ? end : buf);
}

void appendInt(std::string& out, long long value) {
    // The longest long long has 19 digits and a sign, so 24 bytes are enough and the error code
    // needs no look.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

// The length of the UTF-8 sequence at text[i]; 0 when none starts there.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    // Where char is signed, a byte such as 0xC3 would be negative and fail the range tests below,
    // hence the cast.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned int code = 0;
    // 0xC0 and 0xC1 could start only overlong forms, so the range begins at 0xC2. They end in the
    // last branch with 0, as do lone continuation bytes (0x80 to 0xBF) and anything above 0xF4.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before the loop reads its continuation
    // bytes.
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no text.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// The text is made valid UTF-8 first, so bytes from 0x80 up can be copied unescaped and the result
// is still valid JSON.
void appendJsonString(std::string& out, const std::string& raw) {
    const std::string text = validUtf8(raw);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Control characters that XML cannot hold are replaced before escaping; tab, LF and CR stay. Input
// characters are handled one by one, so the & of an entity just written is not escaped again.
void appendXmlText(std::string& out, const std::string& raw) {
    for (const char ch : validUtf8(raw, true)) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += ch;
        }
    }
}

// Guards the later lookups by class number. With allowNone, -1 passes as "no class", which is how
// a missing runner-up is stored. With an empty list of names every other number throws.
void checkClass(int classNo, bool allowNone, const std::vector<std::string>& classNames,
                const std::string& dataSetName) {
    if (allowNone && classNo == -1) return;
    if (classNo < 0 || classNo >= static_cast<int>(classNames.size()))
        throw std::runtime_error("class number " + std::to_string(classNo) +
                                 " is not a class of '" + dataSetName + "'");
}

// The filter shared by yoloText, vocXml and CocoDocument::add; class 0 stands for Unknown.
bool named(const DetectedObject& object) { return object.classNo > 0; }

}  // namespace

const char* detectionFormatName(DetectionFormat format) {
    switch (format) {
        case DetectionFormat::Csv:
            return "csv";
        case DetectionFormat::Jsonl:
            return "jsonl";
        case DetectionFormat::Coco:
            return "coco";
        case DetectionFormat::Yolo:
            return "yolo";
        case DetectionFormat::Voc:
            return "voc";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "csv";
}

// The match is exact, so "CSV" is refused, and format keeps its value when false is returned. A
// new format must be added to this list as well as to detectionFormatName.
bool parseDetectionFormat(const std::string& name, DetectionFormat& format) {
    for (const DetectionFormat f :
         {DetectionFormat::Csv, DetectionFormat::Jsonl, DetectionFormat::Coco,
          DetectionFormat::Yolo, DetectionFormat::Voc}) {
        if (name == detectionFormatName(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

std::vector<std::string> logClassNames(const MRVN::typLearnDataSet& dataSet) {
    std::vector<std::string> names;
    names.reserve(dataSet.classes.size() + 1);
    // The order is kept because the position in the list is the class number.
    for (const auto& c : dataSet.classes) names.push_back(c.name);
    // A data set without classes still yields one name, so that names[0] exists for the next line.
    if (names.empty()) names.emplace_back();
    names[0] = "Unknown";
    return names;
}

// Leaves source and imageName empty; they must be filled in before a writer that uses them is
// called.
DetectedFrame detectedFrame(int frameNo, cv::Size size, const std::map<int, TContour>& candidates,
                            const std::vector<std::string>& classNames,
                            const std::string& dataSetName) {
    DetectedFrame frame;
    frame.frameNo = frameNo;
    frame.size = size;
    frame.time = MRVN::LogTimeStamp();
    frame.objects.reserve(candidates.size());
    // The ordinal counts candidates, not slots. The map is walked by rising slot, so slots 2, 5
    // and 9 become objects 0, 1 and 2.
    int ordinal = 0;
    for (const auto& [slot, candidate] : candidates) {
        // The candidate must have a real class, while its runner-up may be -1. One bad number
        // throws and no frame is returned.
        checkClass(candidate.classNo, false, classNames, dataSetName);
        checkClass(candidate.runnerUpClass, true, classNames, dataSetName);
        DetectedObject object;
        object.ordinal = ordinal++;
        object.classNo = candidate.classNo;
        object.score = candidate.score;
        object.runnerUpClass = candidate.runnerUpClass;
        object.runnerUpScore = candidate.runnerUpScore;
        object.box = candidate.rect;
        object.valid = candidate.valid;
        frame.objects.push_back(object);
    }
    return frame;
}

std::string frameImageName(const std::string& source, bool movie, int frameNo) {
    // An image input drops its folder but keeps its extension: "in/a.jpg" gives "a.jpg".
    if (!source.empty() && !movie) return fs::path(source).filename().string();
    // Ten digits just fit: one underscore, the digits, ".png" and the terminator make 16. Frame 42
    // of "run.avi" becomes "run_000042.png", and frame 7 without a source "frame_000007.png".
    char number[16];
    std::snprintf(number, sizeof number, "_%06d.png", frameNo);
    const std::string stem =
        source.empty() ? std::string("frame") : fs::path(source).stem().string();
    return stem + number;
}

std::string validUtf8(const std::string& text, bool withoutControls) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    // Just a first guess at the size: a replaced byte takes three bytes in the output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        // Only one-byte characters are tested here. Tab, LF and CR are exempt because XML text may
        // hold them.
        const bool control = n == 1 && (c < 0x20 || c == 0x7F) && c != '\t' && c != '\n' &&
                             c != '\r';
        // A bad byte is skipped alone, not with the length its lead byte promised, so a good
        // character after it survives: C3 41 gives one replacement and then "A".
        if (n == 0 || (withoutControls && control)) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string csvLines(const DetectedFrame& frame, const std::vector<std::string>& classNames) {
    std::string out;
    out.reserve(frame.objects.size() * 64);
    for (const DetectedObject& o : frame.objects) {
        out += frame.time;
        // The three numbers are widened to one type so that they can share a list and the loop.
        for (const long long v :
             {static_cast<long long>(frame.frameNo), static_cast<long long>(o.ordinal),
              static_cast<long long>(o.classNo)}) {
            out += ',';
            appendInt(out, v);
        }
        out += ',';
        out += classNames[static_cast<std::size_t>(o.classNo)];
        // Corners, not sizes: a box at 10,20 that is 30 wide and 40 high is written as
        // 10,20,40,60. The last two lie just outside the box.
        for (const int v : {o.box.x, o.box.y, o.box.x + o.box.width, o.box.y + o.box.height}) {
            out += ',';
            appendInt(out, v);
        }
        out += "\r\n";
    }
    return out;
}

std::string jsonLine(const DetectedFrame& frame, const std::vector<std::string>& classNames) {
    std::string out = "{\"frame\":";
    appendInt(out, frame.frameNo);
    out += ",\"source\":";
    // An unknown source is written as null, so a reader can tell it from a name.
    if (frame.source.empty())
        out += "null";
    else
        appendJsonString(out, frame.source);
    out += ",\"width\":";
    appendInt(out, frame.size.width);
    out += ",\"height\":";
    appendInt(out, frame.size.height);
    out += ",\"objects\":[";
    bool first = true;
    for (const DetectedObject& o : frame.objects) {
        if (!first) out += ',';
        first = false;
        out += "{\"object\":";
        appendInt(out, o.ordinal);
        out += ",\"class\":";
        appendJsonString(out, classNames[static_cast<std::size_t>(o.classNo)]);
        out += ",\"class_no\":";
        appendInt(out, o.classNo);
        out += ",\"score\":";
        appendFixed(out, o.score, 6);
        // -1 is no index into classNames, so this test must come before the lookup. The three keys
        // are written either way and the objects keep one shape.
        if (o.runnerUpClass < 0) {
            out += ",\"runner_up\":null,\"runner_up_no\":null,\"runner_up_score\":null";
        } else {
            out += ",\"runner_up\":";
            appendJsonString(out, classNames[static_cast<std::size_t>(o.runnerUpClass)]);
            out += ",\"runner_up_no\":";
            appendInt(out, o.runnerUpClass);
            out += ",\"runner_up_score\":";
            appendFixed(out, o.runnerUpScore, 6);
        }
        out += ",\"box\":[";
        appendInt(out, o.box.x);
        out += ',';
        appendInt(out, o.box.y);
        out += ',';
        appendInt(out, o.box.x + o.box.width);
        out += ',';
        appendInt(out, o.box.y + o.box.height);
        out += "],\"valid\":";
        out += o.valid ? "true" : "false";
        out += '}';
    }
    out += "]}";
    return out;
}

std::string yoloText(const DetectedFrame& frame) {
    std::string out;
    // At least 1, so that a frame without a size does not divide by zero.
    const double w = std::max(1, frame.size.width);
    const double h = std::max(1, frame.size.height);
    for (const DetectedObject& o : frame.objects) {
        if (!named(o)) continue;
        appendInt(out, o.classNo);
        // Centre and size as fractions of the frame. In a 200 by 100 frame, a box at 10,20 of 40
        // by 30 gives 0.15 0.35 0.2 0.3. Halving by 2.0 keeps the half pixel of odd sizes.
        for (const double v :
             {(o.box.x + o.box.width / 2.0) / w, (o.box.y + o.box.height / 2.0) / h,
              o.box.width / w, o.box.height / h, o.score}) {
            out += ' ';
            appendFixed(out, v, 6);
        }
        out += '\n';
    }
    // A frame without named objects gives an empty text, which the writer still stores as a label
    // file.
    return out;
}

std::string yoloLabelName(const std::string& imageName) {
    std::string stem = fs::path(imageName).stem().string();
    // The lowered copy serves the comparison alone; the returned name keeps its case, so
    // "Classes.jpg" gives "Classes.jpg.txt".
    std::string lowered = stem;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "classes") stem = imageName;
    return stem + ".txt";
}

// The line number, counted from 0, is the class number used in the label files, so Unknown must
// keep its line although no label refers to it.
std::string yoloClassesText(const std::vector<std::string>& classNames) {
    std::string out;
    for (const std::string& name : classNames) out += name + '\n';
    return out;
}

std::string vocXml(const DetectedFrame& frame, const std::vector<std::string>& classNames) {
    std::string out = "<annotation>\n  <filename>";
    appendXmlText(out, frame.imageName);
    out += "</filename>\n  <size>\n    <width>";
    appendInt(out, frame.size.width);
    out += "</width>\n    <height>";
    appendInt(out, frame.size.height);
    out += "</height>\n    <depth>3</depth>\n  </size>\n  <segmented>0</segmented>\n";
    for (const DetectedObject& o : frame.objects) {
        if (!named(o)) continue;
        out += "  <object>\n    <name>";
        appendXmlText(out, classNames[static_cast<std::size_t>(o.classNo)]);
        out +=
            "</name>\n    <pose>Unspecified</pose>\n    <truncated>0</truncated>\n"
            "    <difficult>0</difficult>\n    <score>";
        appendFixed(out, o.score, 6);
        out += "</score>\n    <bndbox>\n      <xmin>";
        // Only left and top get 1 added. A box with x 10 and width 30 covers pixels 10 to 39
        // counted from 0, which are 11 to 40 counted from 1, so the exclusive right edge 40 is
        // already the inclusive one.
        appendInt(out, o.box.x + 1);
        out += "</xmin>\n      <ymin>";
        appendInt(out, o.box.y + 1);
        out += "</ymin>\n      <xmax>";
        appendInt(out, o.box.x + o.box.width);
        out += "</xmax>\n      <ymax>";
        appendInt(out, o.box.y + o.box.height);
        out += "</ymax>\n    </bndbox>\n  </object>\n";
    }
    out += "</annotation>\n";
    return out;
}

// imageName must be set by now. An image without named objects is still listed, just without
// annotations.
void CocoDocument::add(const DetectedFrame& frame, bool movieFrame) {
    std::vector<CocoBox> boxes;
    for (const DetectedObject& o : frame.objects)
        if (named(o)) boxes.push_back(CocoBox{o.classNo, o.box, o.score});
    addImage(frame.imageName, frame.size,
             movieFrame ? std::optional<int>(frame.frameNo) : std::nullopt, {}, boxes);
}

void CocoDocument::addImage(const std::string& fileName, cv::Size size, std::optional<int> frame,
                            const std::vector<std::pair<std::string, std::string>>& extra,
                            const std::vector<CocoBox>& boxes) {
    // Image ids start at 1 and follow the order of the calls. The same counter decides whether a
    // comma is needed before the entry.
    const int imageId = ++imageCount;
    if (imageId > 1) images += ",\n";
    images += "{\"id\":";
    appendInt(images, imageId);
    images += ",\"file_name\":";
    appendJsonString(images, fileName);
    images += ",\"width\":";
    appendInt(images, size.width);
    images += ",\"height\":";
    appendInt(images, size.height);
    if (frame) {
        images += ",\"frame\":";
        appendInt(images, *frame);
    }
    // The values are written as JSON strings, even those that look like numbers.
    for (const auto& [name, value] : extra) {
        images += ',';
        appendJsonString(images, name);
        images += ':';
        appendJsonString(images, value);
    }
    images += '}';
    for (const CocoBox& b : boxes) {
        // The old count decides about the comma, and the raised one becomes the id below.
        // Annotation ids run on across images, so they are unique in the document.
        if (annotationCount++ > 0) annotations += ",\n";
        annotations += "{\"id\":";
        appendInt(annotations, annotationCount);
        annotations += ",\"image_id\":";
        appendInt(annotations, imageId);
        annotations += ",\"category_id\":";
        appendInt(annotations, b.classNo);
        annotations += ",\"bbox\":[";
        appendInt(annotations, b.box.x);
        annotations += ',';
        appendInt(annotations, b.box.y);
        annotations += ',';
        appendInt(annotations, b.box.width);
        annotations += ',';
        appendInt(annotations, b.box.height);
        annotations += "],\"area\":";
        // Widened before multiplying, since a large box can exceed an int: 50000 by 50000 is
        // 2500000000.
        appendInt(annotations, static_cast<long long>(b.box.width) * b.box.height);
        annotations += ",\"iscrowd\":0";
        if (b.score) {
            annotations += ",\"score\":";
            appendFixed(annotations, *b.score, 6);
        }
        annotations += '}';
    }
}

// Wraps the gathered lists without changing them, so it can be called again after more images were
// added.
std::string CocoDocument::text(const std::vector<std::string>& classNames,
                               std::size_t firstClass) const {
    std::string out = "{\"images\":[\n" + images + "\n],\n\"annotations\":[\n" + annotations +
                      "\n],\n\"categories\":[\n";
    // The id is the class number itself, not a new count from firstClass, so it agrees with
    // category_id in the annotations. With firstClass 1 the first id is 1.
    for (std::size_t c = firstClass; c < classNames.size(); ++c) {
        if (c > firstClass) out += ",\n";
        out += "{\"id\":";
        appendInt(out, static_cast<long long>(c));
        out += ",\"name\":";
        appendJsonString(out, classNames[c]);
        out += '}';
    }
    out += "\n]}\n";
    return out;
}

}  // namespace formats
