/*
 * Keeps the per-example data of each class: reads it from the class's file or rebuilds it from the
 * PNG masks, and scores candidates against it. Reading and building fill just two lists, examples
 * and looks, which belong together index by index. SummarizeRefinedClass then sorts both and
 * derives everything else, so it has to follow a change to either list before RefinedSimilarity is
 * used. The derived values are not stored in the file. The load functions take the learned-data
 * lock; the functions that are handed a TRefinedClass do not.
 */
#include "recog/RefinedData.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/PictureSize.h"
#include "nslib/nsDebug.h"
#include "nslib/nsFiles.h"
#include "platform/MessagePump.h"
#include "recog/ExampleLook.h"
#include "recog/LearnedState.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace MRVN {

namespace {

// The file's layout is described in RefinedData.h. A file of an older version (no
// looks, or neither looks nor holes) is rebuilt.
constexpr char kMagic[4] = {'M', 'R', 'V', 'X'};
// Has to rise with any change to the record layout, so that existing files are rebuilt instead of
// misread.
constexpr std::uint32_t kVersion = 3;
// Size, two grids, two hole numbers and the look: with 32 rows a grid, 4 + 256 + 4 + 144 = 408
// bytes. encode and decode must both step through exactly this many.
constexpr std::size_t kExampleBytes = 4 + 2 * TShapeCode::kGrid * 4 + 4 + TLookCode::kBins;
// A class with more examples than this is certainly not a file of ours.
constexpr std::uint32_t kMaxExamples = 1u << 16;
// 12 bytes of header before the examples and 8 bytes of hash after them.
constexpr std::size_t kMaxFileBytes = 12 + kMaxExamples * kExampleBytes + 8;

// Both constants are part of the file format: with another value, every existing file would fail
// its check. The byte is widened as unsigned, since a sign-extended one would also flip the upper
// bits of h.
std::uint64_t fnv1a(const char* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Writes the lowest byte first whatever the machine's byte order: 0x0102 in 2 bytes becomes 02 01.
// Bits above the given width are dropped.
void put(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The reverse of put. Without the cast to unsigned char, a byte from 0x80 up would be
// sign-extended and set all the bits above it.
std::uint64_t get(const char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return value;
}

int countBits(const std::array<std::uint32_t, TShapeCode::kGrid>& grid) {
    int n = 0;
    for (std::uint32_t row : grid) n += __builtin_popcount(row);
    return n;
}

QByteArray encode(const std::vector<TShapeCode>& examples, const std::vector<TLookCode>& looks) {
    QByteArray out;
    out.append(kMagic, 4);
    put(out, kVersion, 4);
    put(out, examples.size(), 4);
    for (std::size_t k = 0; k < examples.size(); ++k) {
        const TShapeCode& code = examples[k];
        // A looks list shorter than examples is padded with empty looks, so that every record
        // keeps its fixed length.
        const TLookCode look = k < looks.size() ? looks[k] : TLookCode{};
        put(out, code.width, 2);
        put(out, code.height, 2);
        for (std::uint32_t row : code.raw) put(out, row, 4);
        for (std::uint32_t row : code.silhouette) put(out, row, 4);
        put(out, code.holes, 2);
        put(out, code.holeShare, 2);
        out.append(reinterpret_cast<const char*>(look.roots.data()),
                   static_cast<qsizetype>(look.roots.size()));
    }
    // The hash is computed before put appends to out, so it covers everything but itself.
    put(out, fnv1a(out.constData(), static_cast<std::size_t>(out.size())), 8);
    return out;
}

// What reading a file's bytes gave.
enum class Decoded { Good, OlderVersion, Damaged };

Decoded decode(const QByteArray& bytes, std::vector<TShapeCode>& examples,
               std::vector<TLookCode>& looks) {
    const auto size = static_cast<std::size_t>(bytes.size());
    const char* p = bytes.constData();
    // 20 bytes are the header and hash of a file with no examples. Checking this first keeps the
    // fixed reads below, and size - 8, within the buffer.
    if (size < 20 || !std::equal(kMagic, kMagic + 4, p)) return Decoded::Damaged;
    const auto version = get(p + 4, 4);
    if (version != kVersion) {
        // An older version is told apart only when its whole file checks out.
        const bool older =
            version > 0 && version < kVersion && get(p + size - 8, 8) == fnv1a(p, size - 8);
        // A version above kVersion also counts as damaged, and so leads to a rebuild.
        return older ? Decoded::OlderVersion : Decoded::Damaged;
    }
    const auto count = static_cast<std::uint32_t>(get(p + 8, 4));
    // The count is limited before it is used to reserve memory, and the size must match it
    // exactly: 2 examples need 12 + 816 + 8 = 836 bytes. This keeps the loop below inside the
    // buffer without a check per read.
    if (count > kMaxExamples || size != 12 + count * kExampleBytes + 8) return Decoded::Damaged;
    if (get(p + size - 8, 8) != fnv1a(p, size - 8)) return Decoded::Damaged;
    // A record refused in the loop leaves the earlier ones in both lists; buildExamples clears
    // them before it fills the lists again.
    examples.clear();
    examples.reserve(count);
    looks.clear();
    looks.reserve(count);
    const char* q = p + 12;
    for (std::uint32_t k = 0; k < count; ++k) {
        TShapeCode code;
        code.width = static_cast<std::uint16_t>(get(q, 2));
        code.height = static_cast<std::uint16_t>(get(q + 2, 2));
        q += 4;
        for (auto& row : code.raw) row = static_cast<std::uint32_t>(get(q, 4)), q += 4;
        for (auto& row : code.silhouette) row = static_cast<std::uint32_t>(get(q, 4)), q += 4;
        code.holes = static_cast<std::uint16_t>(get(q, 2));
        code.holeShare = static_cast<std::uint16_t>(get(q + 2, 2));
        q += 4;
        TLookCode look;
        std::copy(q, q + TLookCode::kBins, look.roots.begin());
        q += TLookCode::kBins;
        // The two counts are not in the file but taken from the grids, so they cannot disagree
        // with them.
        code.rawCount = static_cast<std::uint16_t>(countBits(code.raw));
        code.silhouetteCount = static_cast<std::uint16_t>(countBits(code.silhouette));
        // What the build never writes: an empty picture or an empty shape, holes
        // without a size or a size without holes.
        if (code.width == 0 || code.height == 0 || code.rawCount == 0 ||
            code.holes > TShapeCode::kMaxHoles || code.holeShare > 1000 ||
            (code.holes == 0) != (code.holeShare == 0))
            return Decoded::Damaged;
        examples.push_back(code);
        looks.push_back(look);
    }
    return Decoded::Good;
}

// A folder that cannot be opened gives an empty list, since the iterator then starts at its end.
// Extensions match in any case, so "A.PNG" is taken, while names starting with a dot are left out.
std::vector<std::string> listExamples(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::string lower = entry.path().extension().string();
        // std::tolower is undefined for negative values, which a plain char of a non-ASCII name
        // can have.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!name.empty() && name[0] != '.' && lower == ".png" && entry.is_regular_file(ec))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes repeated builds add the examples in the same
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

// Ends the build window on every way out of the build.
class ProgressGuard {
public:
    // The progress pointer may be null, in which case both ends do nothing.
    explicit ProgressGuard(TLearnProgress* p) : progress(p) {
        if (progress) progress->BeginBuild();
    }
    ~ProgressGuard() {
        if (progress) progress->EndBuild();
    }
    // A copy would call EndBuild a second time.
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    TLearnProgress* progress;
};

// The examples of the class folder, with the looks kept beside them (ExampleLook.h).
void buildExamples(const typLearnDataSet& dataSet, const std::string& className,
                   TLearnProgress* progress, TRefinedClass& data) {
    const fs::path folder(dataSet.directory + "/" + className);
    const std::vector<std::string> names = listExamples(folder);
    // Cleared before the early return, so that a folder without examples cannot keep records of a
    // partly decoded file.
    data.examples.clear();
    data.looks.clear();
    // Returns before the guard exists, so no build window is opened for an empty class.
    if (names.empty()) return;
    ProgressGuard guard(progress);
    if (progress) {
        progress->ShowClass("Refined data of class [" + className + "] in data set [" +
                                dataSet.name + "]",
                            "is building.", "Progress");
        nsPlatform::ProcessMessages();
    }
    const std::int64_t maxPixels = loadMaxPicturePixels();
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (progress) {
            progress->SetCount(std::to_string(k + 1) + "/" + std::to_string(names.size()));
            nsPlatform::ProcessMessages();
        }
        const std::string path = (folder / names[k]).string();
        // A huge picture is refused before it is decoded, as the classic build does
        // (whose notes name it).
        if (const std::string tooLarge = nsPictureSize::CheckFile("the example", path, maxPixels);
            !tooLarge.empty()) {
            nsDebug::sprintf("Refined data: %s; skipped.", tooLarge.c_str());
            continue;
        }
        cv::Mat image;
        try {
            image = cv::imread(path, cv::IMREAD_GRAYSCALE);
        } catch (const cv::Exception&) {
            // Makes an exception from the decoder look like an unreadable file, so the one check
            // below handles both.
            image.release();
        }
        if (image.empty()) {
            nsDebug::sprintf("Refined data: example [%s] cannot be read; skipped.", path.c_str());
            continue;
        }
        // Only values above 1 count as set: grey 1 becomes 0 and grey 2 becomes 255.
        cv::threshold(image, image, 1.0, 255.0, cv::THRESH_BINARY);
        const TShapeCode code = MakeShapeCode(image);
        // A blank mask must not be stored: decode treats a record with rawCount 0 as damage and
        // would refuse the whole file at the next load.
        if (code.rawCount == 0) continue;
        const cv::Mat look = LoadExampleLook(path);
        // The thresholded mask picks the pixels of the colour picture that count. Without a colour
        // picture the example gets an empty look and is compared by shape alone.
        AddRefinedExample(data, code, look.empty() ? TLookCode{} : MakeLookCode(look, image));
    }
}

}  // namespace

std::string RefinedDataFilePath(const typLearnDataSet& dataSet, const std::string& className) {
    return dataSet.directory + "/" + className + "/" + className + ".mrvx";
}

bool AddRefinedExample(TRefinedClass& data, const TShapeCode& code, const TLookCode& look) {
    // Gives examples without a look an empty one, so that k is valid in both lists.
    data.looks.resize(data.examples.size());
    for (std::size_t k = 0; k < data.examples.size(); ++k)
        if (data.examples[k] == code && data.looks[k] == look) return false;
    data.examples.push_back(code);
    data.looks.push_back(look);
    return true;
}

bool RemoveRefinedExample(TRefinedClass& data, const TShapeCode& code, const TLookCode& look) {
    data.looks.resize(data.examples.size());
    for (std::size_t k = 0; k < data.examples.size(); ++k)
        if (data.examples[k] == code && data.looks[k] == look) {
            // Both lists lose the same index, or every later look would move to the wrong example.
            // One match is enough, as AddRefinedExample lets no duplicate in.
            data.examples.erase(data.examples.begin() + static_cast<std::ptrdiff_t>(k));
            data.looks.erase(data.looks.begin() + static_cast<std::ptrdiff_t>(k));
            return true;
        }
    return false;
}

// k must be a valid index into examples, and logAspects must be up to date; neither is checked
// here.
double RefinedSimilarity(const TShapeCode& candidate, double candidateLogAspect,
                         const TLookCode& candidateLook, const TRefinedClass& data,
                         std::size_t k, double floor) {
    const double shape = ShapeSimilarity(candidate, candidateLogAspect, data.examples[k],
                                         data.logAspects[k], floor);
    // Below the floor the look cannot lift it: not compared.
    if (shape <= floor || candidateLook.empty() || k >= data.looks.size() || data.looks[k].empty())
        return shape;
    // A shape score of 0.9 with a look similarity of 0.6 has the factor (0.6 - 0.4) / (0.8 - 0.4)
    // = 0.5 and becomes 0.45. The result may thus fall below floor, which callers have to accept.
    return shape * LookFactor(LookSimilarity(candidateLook, data.looks[k]));
}

// The values set first are those an empty class keeps: sides of 0 and a minimum score of 1.0.
void SummarizeRefinedClass(TRefinedClass& data) {
    data.minSide = 0;
    data.maxSide = 0;
    data.minimumScore = 1.0;
    // Sorted by silhouette size, which lets the labelling stop its scans early; each
    // look stays with its example.
    data.looks.resize(data.examples.size());
    {
        // Indices are sorted rather than the examples, so that one order can be applied to both
        // lists. The stable sort keeps examples of equal silhouette size in the order they were
        // added.
        std::vector<std::size_t> order(data.examples.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return data.examples[a].silhouetteCount < data.examples[b].silhouetteCount;
        });
        std::vector<TShapeCode> examples;
        std::vector<TLookCode> looks;
        for (std::size_t k : order) {
            examples.push_back(data.examples[k]);
            looks.push_back(data.looks[k]);
        }
        data.examples = std::move(examples);
        data.looks = std::move(looks);
    }
    // Filled after the sort so that the indices agree, and before the scoring below, which reads
    // it.
    data.logAspects.clear();
    for (const TShapeCode& e : data.examples) data.logAspects.push_back(LogAspect(e));
    if (data.examples.empty()) return;
    // Larger than any 16-bit side, so the first example replaces it.
    data.minSide = 1 << 30;
    for (const TShapeCode& e : data.examples) {
        const int side = std::max(e.width, e.height);
        data.minSide = std::min(data.minSide, side);
        data.maxSide = std::max(data.maxSide, side);
    }
    // Every example's best score against the others of its class; the class takes
    // candidates down to somewhat below the low end of those, since a live object
    // is rarely cut out as cleanly as the examples were.
    std::vector<double> best;
    const std::size_t n = data.examples.size();
    // Compares every example with all the others, so the time grows with the square of n. Passing
    // top as the floor lets a pair that cannot beat it be cut short; whatever value comes back
    // then, std::max discards it. An example is not compared with itself, as that would hide its
    // distance from the rest.
    for (std::size_t i = 0; i < n; ++i) {
        double top = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                top = std::max(top, RefinedSimilarity(data.examples[i], data.logAspects[i],
                                                      data.looks[i], data, j, top));
        best.push_back(top);
    }
    // Copied before best is sorted, so that entry k still belongs to example k.
    data.neighbourScores = best;
    std::sort(best.begin(), best.end());
    // With 25 examples this is index 2, the third lowest score; up to 10 examples it is the
    // lowest. A lone example has no neighbour to score against, so 0.5 stands in and leads to the
    // lower limit of 0.3.
    const double low = n > 1 ? best[(n - 1) / 10] : 0.5;
    // A low end of 0.9 gives 0.7, while 0.45 would give 0.25 and is raised to 0.3.
    data.minimumScore = std::clamp(low - 0.2, 0.3, 0.85);
}

bool LoadClassRefinedData(const typLearnDataSet& dataSet, int classNo,
                          const std::string& className, bool rebuild,
                          TLearnProgress* progress) {
    // Held through reading, building and summarizing, so that no other holder of the lock sees a
    // half-filled class.
    TLearnedLock learned;
    TRefinedClass& data = learned->RefinedClasses[classNo];
    // Emptied first, so that a refused name leaves no data of an earlier load under this number.
    data = TRefinedClass{};
    // A name read from the store that would lead out of the data set's folder.
    if (!isValidStoreName(className)) {
        nsDebug::sprintf("Refined data: class name [%s] refused.", className.c_str());
        return false;
    }
    const std::string pathText = RefinedDataFilePath(dataSet, className);
    const QString path = QString::fromStdString(pathText);
    if (!rebuild) {
        // Only a regular file of a plausible size is read: a FIFO or a device in its
        // place would block the run start.
        std::string why;
        const int fd = nsFiles::OpenRegularFile(pathText, why);
        QFile file;
        // On success the QFile owns the descriptor and closes it; when open fails, it has to be
        // closed by hand below.
        const bool opened = fd >= 0 && file.open(fd, QIODevice::ReadOnly,
                                                 QFileDevice::AutoCloseHandle);
        if (fd >= 0 && !opened) {
            why = file.errorString().toStdString();
            ::close(fd);
        }
        // The size is tested before anything is read, and the read has the same limit in case the
        // file grows in between.
        const bool plausible = opened && file.size() <= static_cast<qint64>(kMaxFileBytes);
        const Decoded read =
            plausible
                ? decode(file.read(static_cast<qint64>(kMaxFileBytes)), data.examples, data.looks)
                : Decoded::Damaged;
        if (read == Decoded::Good) {
            // The file holds only examples and looks, so the derived values are computed after
            // each load.
            SummarizeRefinedClass(data);
            return true;
        }
        // A file that is simply missing is rebuilt without a message. symlink_status does not
        // follow links, so a link that leads nowhere still counts as present and is reported.
        std::error_code ec;
        if (read == Decoded::OlderVersion)
            nsDebug::sprintf("Refined data [%s] is of an older version; rebuilt from the examples.",
                             pathText.c_str());
        else if (opened)
            nsDebug::sprintf("Refined data [%s] is damaged; rebuilt from the examples.",
                             pathText.c_str());
        else if (fs::exists(fs::symlink_status(pathText, ec)))
            nsDebug::sprintf("Refined data [%s] cannot be read (%s); rebuilt from the examples.",
                             pathText.c_str(), why.c_str());
    }
    buildExamples(dataSet, className, progress, data);
    SummarizeRefinedClass(data);
    // Without a usable example nothing is written, and a file already there stays as it is.
    if (data.examples.empty()) return false;
    // When writing fails, the data built stays in memory and can still be used, although the
    // result is false.
    if (!WriteRefinedDataFile(dataSet, className, data)) {
        nsDebug::sprintf("Refined data [%s] cannot be written.", path.toStdString().c_str());
        return false;
    }
    return true;
}

bool WriteRefinedDataFile(const typLearnDataSet& dataSet, const std::string& className,
                          const TRefinedClass& data) {
    // QSaveFile writes to a temporary file that takes the place of the old one at commit.
    // Returning before that discards it, so a failed write leaves the previous file whole.
    QSaveFile file(QString::fromStdString(RefinedDataFilePath(dataSet, className)));
    const QByteArray bytes = encode(data.examples, data.looks);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

bool ReadRefinedDatas(const typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress) {
    // Taken around the whole loop so that no other thread sees some classes loaded and others not.
    // LoadClassRefinedData takes it again on this thread, which needs a recursive mutex.
    TLearnedLock learned;
    // The position in dataSet.classes is the class number under which the data is kept. The result
    // of each load is ignored, so one failing class does not stop the rest.
    for (std::size_t c = 0; c < dataSet.classes.size(); ++c)
        LoadClassRefinedData(dataSet, static_cast<int>(c), dataSet.classes[c].name, rebuild,
                             progress);
    return true;
}

}  // namespace MRVN
