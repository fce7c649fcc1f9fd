#include "recog/LearnData.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nslib/nsDebug.h"
#include "nslib/nsSearchDir.h"
#include "platform/MessagePump.h"
#include "recog/RefinedData.h"
#include "settings/MorvaneDef.h"

namespace MRVN {

std::map<int, MN> Tessolve;

namespace {

// A line of the file is read in pieces of at most this many characters.
constexpr int kLineBuffer = 512;

// Ends the build on every way out of it, exceptions included.
class BuildWindowGuard {
public:
    explicit BuildWindowGuard(TLearnProgress* p) : progress(p) {
        if (progress) progress->BeginBuild();
    }
    ~BuildWindowGuard() { end(); }
    BuildWindowGuard(const BuildWindowGuard&) = delete;
    BuildWindowGuard& operator=(const BuildWindowGuard&) = delete;

    void end() {
        if (progress) progress->EndBuild();
        progress = nullptr;
    }

private:
    TLearnProgress* progress;
};

// One decimal int: optional blanks, optional sign, digits, inside the int range.
bool parseInt(const char*& p, int& out) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// "set,clear" followed by CR LF, LF or the end of the file, nothing else.
bool parseCellLine(const char* line, std::complex<int>& cell) {
    const char* p = line;
    int s = 0;
    int c = 0;
    if (!parseInt(p, s) || *p != ',') return false;
    ++p;
    if (!parseInt(p, c)) return false;
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    if (*p != '\0') return false;
    cell = {s, c};
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the 16,384 cells of path into entry. False on a short file or a line that is
// not two integers; the cells read so far stay and the entry is not normalized.
bool readLearnDataFile(const std::string& path, MN& entry) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    char line[kLineBuffer];
    for (int i = 0; i < MN::kSize; ++i) {
        for (int j = 0; j < MN::kSize; ++j) {
            if (std::fgets(line, sizeof line, file.get()) == nullptr) return false;
            const int lineNo = i * MN::kSize + j + 1;
            const std::size_t len = std::strlen(line);
            // A piece that fills the buffer without its line end is an overlong line.
            const bool cut = len == sizeof line - 1 && line[len - 1] != '\n';
            std::complex<int> cell;
            if (cut || !parseCellLine(line, cell)) {
                nsDebug::sprintf("Learned data [%s] line %d is not two integers.", path.c_str(),
                                 lineNo);
                return false;
            }
            entry.set_sp(i, j, cell);
        }
    }
    entry.norm();
    return true;
}

// Replaces path with the counts of entry in one step, so that a failed write never
// leaves a damaged file behind.
bool writeLearnDataFile(const std::string& path, MN& entry) {
    QByteArray text;
    text.reserve(MN::kCells * 8);
    char line[64];
    for (int i = 0; i < MN::kSize; ++i) {
        for (int j = 0; j < MN::kSize; ++j) {
            const std::complex<int> cell = entry.get_sp(i, j);
            const int n = std::snprintf(line, sizeof line, "%d,%d\r\n", cell.real(), cell.imag());
            text.append(line, n);
        }
    }
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Writes every BMP example of the folder as a PNG of the same name; the BMPs stay.
void convertBmpExamples(const std::string& folder) {
    nsSearchDir bmps;
    if (bmps.MakeDirList((folder + "/*.bmp").c_str()) != 0) return;
    for (int k = 0; k < bmps.GetCount(); ++k) {
        const std::string from = folder + "/" + bmps.GetDirList(k)->ff_name;
        cv::Mat image = cv::imread(from, cv::IMREAD_UNCHANGED);
        const std::string to = from.substr(0, from.rfind('.')) + ".png";
        cv::imwrite(to, image);
    }
}

// Builds entry from the example images of the class folder. False when the folder
// holds no PNG. OpenCV errors pass on.
bool buildFromExamples(const typLearnDataSet& dataSet, int classNo, const std::string& className,
                       MN& entry, TLearnProgress* progress) {
    BuildWindowGuard window(progress);
    const std::string folder = dataSet.directory + "/" + className;
    convertBmpExamples(folder);

    nsSearchDir pngs;
    if (pngs.MakeDirList((folder + "/*.png").c_str()) != 0) return false;

    const int n = pngs.GetCount();
    if (progress) {
        // "Learned Class [%s] in  data set [%s]", built whole so no name is cut.
        const std::string message =
            "Learned Class [" + className + "] in  data set [" + dataSet.name + "]";
        progress->ShowClass(message, "is building.", "Progress");
        nsPlatform::ProcessMessages();
    }
    for (int k = 0; k < n; ++k) {
        if (progress) {
            progress->SetCount(std::to_string(k + 1) + "/" + std::to_string(n));
            nsPlatform::ProcessMessages();
        }
        cv::Mat image =
            cv::imread(folder + "/" + pngs.GetDirList(k)->ff_name, cv::IMREAD_GRAYSCALE);
        cv::threshold(image, image, 1.0, 255.0, cv::THRESH_BINARY);
        MN example;
        example.SetFormMat(image);
        example.SetClass(classNo);
        entry += example;
    }
    entry.norm();
    return true;
}

}  // namespace

bool WriteLearnDataFile(const std::string& path, MN& entry) {
    return writeLearnDataFile(path, entry);
}

std::string LearnDataFilePath(const typLearnDataSet& dataSet, const std::string& className) {
    return dataSet.directory + "/" + className + "/" + className + MNExt;
}

bool ReadLearnDatas(typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress) {
    const bool refined = dataSet.recognitionMode == RecognitionMode::Refined;
    // Refined data of an earlier run's data set must not stand for this one's.
    RefinedClasses.clear();
    for (std::size_t c = 0; c < dataSet.classes.size(); ++c) {
        const std::string name = dataSet.classes[c].name;
        if (!refined) {
            LoadClassLearnData(dataSet, static_cast<int>(c), name, rebuild, progress);
            continue;
        }
        // The refined data is rebuilt whenever the learned-data file is.
        std::error_code ec;
        const bool building =
            rebuild || !std::filesystem::exists(LearnDataFilePath(dataSet, name), ec);
        LoadClassLearnData(dataSet, static_cast<int>(c), name, rebuild, progress);
        LoadClassRefinedData(dataSet, static_cast<int>(c), name, building, progress);
    }
    return true;
}

bool LoadClassLearnData(typLearnDataSet& dataSet, int classNo, const std::string& className,
                        bool rebuild, TLearnProgress* progress) {
    try {
        MN& entry = Tessolve[classNo];
        entry.init();
        entry.SetClass(classNo);

        const std::string path = LearnDataFilePath(dataSet, className);
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !rebuild) return readLearnDataFile(path, entry);

        if (!buildFromExamples(dataSet, classNo, className, entry, progress)) return false;
        // The refined data beside it was made from the examples as they were; it is
        // made anew when the refined mode next needs it.
        std::filesystem::remove(RefinedDataFilePath(dataSet, className), ec);
        return writeLearnDataFile(path, entry);
    } catch (const cv::Exception&) {
        throw;
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
        return false;
    }
}

}  // namespace MRVN
