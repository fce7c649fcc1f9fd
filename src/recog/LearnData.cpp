#include "recog/LearnData.h"

#include <unistd.h>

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

#include "capture/PictureSize.h"
#include "nslib/nsDebug.h"
#include "nslib/nsFiles.h"
#include "nslib/nsSearchDir.h"
#include "platform/MessagePump.h"
#include "recog/ClassMap.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"
#include "settings/MorvaneDef.h"

namespace MRVN {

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

enum class LineRead { Line, Malformed, End, Error };

// The next line into line, with its line end, zero-terminated. A line of more than
// kLineBuffer - 2 characters before its line end, or holding a zero byte, is
// Malformed (the rest of it is skipped). End when the file ends before the line
// begins.
LineRead readLine(std::FILE* file, char (&line)[kLineBuffer]) {
    std::size_t length = 0;
    bool malformed = false;
    bool empty = true;
    for (;;) {
        const int c = getc_unlocked(file);
        if (c == EOF) {
            if (std::ferror(file)) return LineRead::Error;
            if (empty) return LineRead::End;
            break;
        }
        empty = false;
        if (c == '\n') {
            line[length++] = '\n';
            break;
        }
        if (c == '\0' || length >= kLineBuffer - 2)
            malformed = true;
        else
            line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    return malformed ? LineRead::Malformed : LineRead::Line;
}

// Reads the 16,384 cells of path into entry. False on a file that cannot be read, a
// short file or a line that is not two integers (the report says which); the cells
// read so far stay and the entry is not normalized.
bool readLearnDataFile(const std::string& path, MN& entry, TLearnDataReport& report) {
    std::string why;
    const int fd = nsFiles::OpenRegularFile(path, why);
    if (fd < 0) {
        report.state = LearnDataState::Unreadable;
        report.detail = why;
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        report.state = LearnDataState::Unreadable;
        report.detail = nsFiles::ErrorText(errno);
        ::close(fd);
        return false;
    }
    char line[kLineBuffer];
    for (int i = 0; i < MN::kSize; ++i) {
        for (int j = 0; j < MN::kSize; ++j) {
            const int lineNo = i * MN::kSize + j + 1;
            errno = 0;
            const LineRead read = readLine(file.get(), line);
            if (read == LineRead::End || read == LineRead::Error) {
                if (read == LineRead::Error) {
                    report.state = LearnDataState::Unreadable;
                    report.detail = nsFiles::ErrorText(errno != 0 ? errno : EIO);
                } else {
                    report.state = LearnDataState::Damaged;
                    report.detail = "it ends after " + std::to_string(lineNo - 1) + " of " +
                                    std::to_string(MN::kCells) + " lines";
                }
                return false;
            }
            std::complex<int> cell;
            if (read == LineRead::Malformed || !parseCellLine(line, cell)) {
                nsDebug::sprintf("Learned data [%s] line %d is not two integers.", path.c_str(),
                                 lineNo);
                report.state = LearnDataState::Damaged;
                report.detail = "line " + std::to_string(lineNo) + " is not two integers";
                return false;
            }
            entry.set_sp(i, j, cell);
        }
    }
    entry.norm();
    report.state = LearnDataState::Loaded;
    return true;
}

// Replaces path with the counts of entry in one step, so that a failed write never
// leaves a damaged file behind.
bool writeLearnDataFile(const std::string& path, MN& entry, std::string& why) {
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
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString().toStdString();
        return false;
    }
    if (file.write(text) != text.size()) {
        why = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        why = file.errorString().toStdString();
        return false;
    }
    return true;
}

// Whether the file holds exactly these pixels.
bool holdsPicture(const std::string& path, const cv::Mat& picture) {
    cv::Mat other;
    try {
        other = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return false;
    }
    return !other.empty() && other.size() == picture.size() && other.type() == picture.type() &&
           cv::norm(other, picture, cv::NORM_INF) == 0.0;
}

// Writes every BMP example of the folder as a PNG next to it, the BMPs staying. The
// PNG takes the BMP's name with ".png" for ".bmp"; when a different picture already
// has that name, it takes the BMP's whole name with ".png" added. A PNG that already
// holds the BMP's picture (an earlier build made it) is left as it is, and no
// existing file is ever written over.
void convertBmpExamples(const std::string& folder, TLearnDataReport& report) {
    nsSearchDir bmps;
    if (bmps.MakeDirList((folder + "/*.bmp").c_str()) != 0) return;
    for (int k = 0; k < bmps.GetCount(); ++k) {
        const std::string bmpName = bmps.GetDirList(k)->ff_name;
        const std::string from = folder + "/" + bmpName;
        cv::Mat image;
        try {
            image = cv::imread(from, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            image.release();
        }
        if (image.empty()) {
            report.notes.push_back({bmpName, "cannot be read as an image; skipped"});
            continue;
        }
        const std::string plainName = bmpName.substr(0, bmpName.rfind('.')) + ".png";
        const std::string fullName = bmpName + ".png";
        bool done = false;
        for (const std::string& pngName : {plainName, fullName}) {
            const std::string to = folder + "/" + pngName;
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
                done = holdsPicture(to, image);
                if (done) break;
                continue;
            }
            const int error = nsFiles::WriteImage(to, image, nsFiles::Existing::Keep);
            if (error == 0 && pngName == fullName)
                report.notes.push_back(
                    {bmpName, "written as " + fullName + ", since " + plainName +
                                  " is another picture"});
            else if (error != 0)
                report.notes.push_back(
                    {bmpName, "cannot be written as " + pngName + ": " + nsFiles::ErrorText(error)});
            done = true;
            break;
        }
        if (!done)
            report.notes.push_back({bmpName, "skipped: " + plainName + " and " + fullName +
                                                 " are other pictures"});
    }
}

// Builds entry from the example images of the class folder. False when the folder
// holds no PNG that can be read; examples that cannot be read are noted and skipped.
bool buildFromExamples(const typLearnDataSet& dataSet, int classNo, const std::string& className,
                       MN& entry, TLearnProgress* progress, TLearnDataReport& report) {
    BuildWindowGuard window(progress);
    const std::string folder = dataSet.directory + "/" + className;
    convertBmpExamples(folder, report);

    nsSearchDir pngs;
    if (pngs.MakeDirList((folder + "/*.png").c_str()) != 0) {
        std::error_code ec;
        report.state = std::filesystem::is_directory(folder, ec) ? LearnDataState::NoExamples
                                                                 : LearnDataState::NoFolder;
        return false;
    }

    const int n = pngs.GetCount();
    if (progress) {
        // "Learned Class [%s] in  data set [%s]", built whole so no name is cut.
        const std::string message =
            "Learned Class [" + className + "] in  data set [" + dataSet.name + "]";
        progress->ShowClass(message, "is building.", "Progress");
        nsPlatform::ProcessMessages();
    }
    int used = 0;
    const std::int64_t maxPixels = loadMaxPicturePixels();
    for (int k = 0; k < n; ++k) {
        if (progress) {
            progress->SetCount(std::to_string(k + 1) + "/" + std::to_string(n));
            nsPlatform::ProcessMessages();
        }
        const std::string name = pngs.GetDirList(k)->ff_name;
        try {
            // A huge picture is refused before it is decoded.
            const std::string tooLarge =
                nsPictureSize::CheckFile("the example", folder + "/" + name, maxPixels);
            if (!tooLarge.empty()) {
                report.notes.push_back({name, tooLarge + "; skipped"});
                continue;
            }
            cv::Mat image = cv::imread(folder + "/" + name, cv::IMREAD_GRAYSCALE);
            if (image.empty()) {
                report.notes.push_back({name, "cannot be read as an image; skipped"});
                continue;
            }
            cv::threshold(image, image, 1.0, 255.0, cv::THRESH_BINARY);
            MN example;
            example.SetFormMat(image);
            example.SetClass(classNo);
            entry += example;
            ++used;
        } catch (const cv::Exception& e) {
            report.notes.push_back({name, "cannot be used (" + e.err + "); skipped"});
        }
    }
    if (used == 0) {
        report.state = LearnDataState::NoExamples;
        return false;
    }
    entry.norm();
    return true;
}

}  // namespace

bool WriteLearnDataFile(const std::string& path, MN& entry, std::string* why) {
    std::string reason;
    const bool written = writeLearnDataFile(path, entry, reason);
    if (why) *why = reason;
    return written;
}

std::string LearnDataFilePath(const typLearnDataSet& dataSet, const std::string& className) {
    return dataSet.directory + "/" + className + "/" + className + MNExt;
}

std::vector<TClassLearnedData> LoadLearnedData(typLearnDataSet& dataSet, bool rebuild,
                                               TLearnProgress* progress,
                                               const ClassLoaded& loaded) {
    const bool refined = dataSet.recognitionMode == RecognitionMode::Refined;
    TLearnedLock learned;
    // Refined data of an earlier data set must not stand for this one's.
    learned->RefinedClasses.clear();
    std::vector<TClassLearnedData> classes;
    for (std::size_t c = 0; c < dataSet.classes.size(); ++c) {
        const int classNo = static_cast<int>(c);
        const std::string name = dataSet.classes[c].name;
        // The refined data is rebuilt whenever the learned-data file is.
        std::error_code ec;
        const bool building = rebuild || !std::filesystem::exists(std::filesystem::symlink_status(
                                             LearnDataFilePath(dataSet, name), ec));
        TClassLearnedData result;
        try {
            LoadClassLearnData(dataSet, classNo, name, rebuild, progress, &result.report);
        } catch (const std::exception& e) {
            throw LearnDataError(name, e.what());
        }
        if (refined)
            result.refinedLoaded = LoadClassRefinedData(dataSet, classNo, name, building, progress);
        if (loaded) loaded(classNo, result);
        classes.push_back(std::move(result));
    }
    MakeSPClassMap(dataSet);
    return classes;
}

TLearnDataReport LoadAddedClassLearnedData(typLearnDataSet& dataSet, int classNo, bool rebuild) {
    TLearnedLock()->RefinedClasses.erase(classNo);
    const std::string name = dataSet.classes[static_cast<std::size_t>(classNo)].name;
    TLearnDataReport report;
    try {
        LoadClassLearnData(dataSet, classNo, name, rebuild, nullptr, &report);
    } catch (const std::exception& e) {
        throw LearnDataError(name, e.what());
    }
    MakeSPClassMap(dataSet);
    return report;
}

std::vector<std::string> LearnedDataNotes(const typLearnDataSet& dataSet, int classNo,
                                          const TLearnDataReport& report, bool mentionNoExamples) {
    const std::string name = dataSet.classes[static_cast<std::size_t>(classNo)].name;
    std::vector<std::string> lines;
    for (const TExampleNote& example : report.notes)
        lines.push_back("class '" + name + "': example " + example.file + " " + example.note);
    switch (report.state) {
        case LearnDataState::Loaded:
        case LearnDataState::Built:
            break;
        case LearnDataState::NoExamples:
            if (mentionNoExamples || classNo != 0)
                // "it has no example images in ...": said of the class.
                lines.push_back("class '" + name + "' " +
                                DescribeLearnData(dataSet, name, report).substr(3));
            break;
        default:
            lines.push_back("class '" + name + "': " + DescribeLearnData(dataSet, name, report));
    }
    return lines;
}

bool LearnDataUnusable(LearnDataState state) {
    return state != LearnDataState::Loaded && state != LearnDataState::Built &&
           state != LearnDataState::NoExamples && state != LearnDataState::NotWritten;
}

bool LoadClassLearnData(typLearnDataSet& dataSet, int classNo, const std::string& className,
                        bool rebuild, TLearnProgress* progress, TLearnDataReport* report) {
    TLearnDataReport unused;
    TLearnDataReport& r = report ? *report : unused;
    r = TLearnDataReport{};
    try {
        TLearnedLock learned;
        MN& entry = learned->Tessolve[classNo];
        entry.init();
        entry.SetClass(classNo);
        // A name from a hand-edited store could lead out of the data set's folder.
        if (!isValidStoreName(className)) {
            r.state = LearnDataState::BadName;
            return false;
        }

        const std::string path = LearnDataFilePath(dataSet, className);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !rebuild)
            return readLearnDataFile(path, entry, r);

        if (!buildFromExamples(dataSet, classNo, className, entry, progress, r)) return false;
        // The refined data beside it was made from the examples as they were; it is
        // made anew when the refined mode next needs it.
        std::filesystem::remove(RefinedDataFilePath(dataSet, className), ec);
        std::string why;
        if (!writeLearnDataFile(path, entry, why)) {
            r.state = LearnDataState::NotWritten;
            r.detail = why;
            return false;
        }
        r.state = LearnDataState::Built;
        return true;
    } catch (const cv::Exception&) {
        throw;
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
        r.state = LearnDataState::Unreadable;
        r.detail = e.what();
        return false;
    }
}

std::string DescribeLearnData(const typLearnDataSet& dataSet, const std::string& className,
                              const TLearnDataReport& report) {
    const std::string folder = dataSet.directory + "/" + className;
    switch (report.state) {
        case LearnDataState::Loaded:
        case LearnDataState::Built:
            return std::string();
        case LearnDataState::NoExamples:
            return "it has no example images in " + folder + "; it scores 0";
        case LearnDataState::NoFolder:
            return "its folder " + folder + " does not exist";
        case LearnDataState::BadName:
            return "its name cannot name a class folder (it must not be empty, \".\" or "
                   "\"..\", nor hold \"/\", \"\\\" or control characters)";
        case LearnDataState::Unreadable:
            return "its learned-data file " + LearnDataFilePath(dataSet, className) +
                   " cannot be read: " + report.detail;
        case LearnDataState::Damaged:
            return "its learned-data file " + LearnDataFilePath(dataSet, className) +
                   " is damaged (" + report.detail + "); rebuild it";
        case LearnDataState::NotWritten:
            return "its learned-data file " + LearnDataFilePath(dataSet, className) +
                   " cannot be written: " + report.detail;
    }
    return std::string();
}

}  // namespace MRVN
