#include "recog/DetectionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "nslib/nsFiles.h"

namespace MRVN {

namespace {

int writeAll(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool fail(std::string* why, int error) {
    if (why) *why = nsFiles::ErrorText(error);
    return false;
}

// "<path>.<n>".
std::string rotatedName(const std::string& path, int n) { return path + "." + std::to_string(n); }

// Moves the log aside: <path>.(k) to <path>.(k+1) from the oldest kept down, then the
// log to <path>.1 (or away, when none is kept). Each rename replaces its target
// whole. False when the log itself could not be moved.
bool rotate(const std::string& path, int keptFiles) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (keptFiles <= 0) return fs::remove(path, ec) && !ec;
    for (int k = keptFiles - 1; k >= 1; --k) {
        const std::string from = rotatedName(path, k);
        if (fs::exists(from, ec)) fs::rename(from, rotatedName(path, k + 1), ec);
    }
    fs::rename(path, rotatedName(path, 1), ec);
    return !ec;
}

}  // namespace

std::string LogTimeStamp() {
    return QDateTime::currentDateTime()
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz"))
        .toStdString();
}

bool FormatLogLines(int frameNo, const typLearnDataSet& dataSet,
                    const std::map<int, TContour>& candidates, std::string& text, int* badClass) {
    int ordinal = 0;
    for (const auto& [slot, candidate] : candidates) {
        // Read anew for every line, as the lines of one frame are made one by one.
        const std::string stamp = LogTimeStamp();
        const int classNo = candidate.classNo;
        std::string name = "Unknown";
        if (classNo != 0) {
            if (classNo < 0 || classNo >= static_cast<int>(dataSet.classes.size())) {
                if (badClass) *badClass = classNo;
                return false;
            }
            name = dataSet.classes[static_cast<std::size_t>(classNo)].name;
        }
        const cv::Rect& r = candidate.rect;
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, ",%d,%d,%d,", frameNo, ordinal, classNo);
        char box[96];
        std::snprintf(box, sizeof box, ",%d,%d,%d,%d\r\n", r.x, r.y, r.x + r.width,
                      r.y + r.height);
        text += stamp;
        text += numbers;
        text += name;
        text += box;
        ++ordinal;
    }
    return true;
}

TDetectionLog::~TDetectionLog() { Close(); }

bool TDetectionLog::Open(const std::string& path, std::string* why) {
    Close();
    // Read access only to look at the last byte; a log the user may only write to
    // is appended to without that look.
    bool canRead = true;
    int file = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0 && (errno == EACCES || errno == EPERM)) {
        canRead = false;
        file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    }
    if (file < 0) return fail(why, errno);
    fd = file;
    owned = true;
    struct stat st {};
    char last = '\n';
    if (canRead && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        return Append("\r\n", why);
    return true;
}

void TDetectionLog::Attach(int descriptor) {
    Close();
    fd = descriptor;
    owned = false;
}

bool TDetectionLog::Append(const std::string& text, std::string* why) {
    if (fd < 0) return fail(why, EBADF);
    // A write that the disk takes only in part (a full disk) is taken back, so that
    // the file keeps whole lines only.
    const off_t before = owned ? ::lseek(fd, 0, SEEK_END) : -1;
    if (const int error = writeAll(fd, text.data(), text.size())) {
        if (before >= 0 && ::ftruncate(fd, before) != 0) {
            // The part stays; the next run starts on a line of its own.
        }
        return fail(why, error);
    }
    return true;
}

void TDetectionLog::Close() {
    if (fd >= 0 && owned) ::close(fd);
    fd = -1;
    owned = false;
}

bool AppendToLog(const std::string& path, const std::string& text, const LogRotation& rotation,
                 std::string* why) {
    if (rotation.limitBytes > 0) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Only a plain file is moved aside (a log written to a pipe or a device stays).
        if (fs::is_regular_file(path, ec)) {
            const auto size = static_cast<long long>(fs::file_size(path, ec));
            if (!ec && size > 0 &&
                size + static_cast<long long>(text.size()) > rotation.limitBytes)
                rotate(path, rotation.keptFiles);
        }
    }
    TDetectionLog log;
    if (!log.Open(path, why)) return false;
    return log.Append(text, why);
}

}  // namespace MRVN
