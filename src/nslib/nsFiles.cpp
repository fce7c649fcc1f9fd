#include "nslib/nsFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace nsFiles {

namespace {

// Writes everything, going on after short writes and interruptions. 0 or errno.
int writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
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

// Writes into a file just created (O_EXCL) and closes it; on failure the file is
// removed again. 0 or errno.
int fillNewFile(int fd, const std::string& path, const void* data, std::size_t size) {
    int error = writeAll(fd, data, size);
    // close() can report a write that only failed on its way to the disk.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

int WriteFile(const std::string& path, const void* data, std::size_t size, Existing existing) {
    if (existing == Existing::Keep) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        return fillNewFile(fd, path, data, size);
    }
    // A short hidden name, so that a long final name still fits, and listings of
    // the folder (which skip hidden files) never see a half-written image.
    const std::string folder = folderOf(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + ".morvane-" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter++) + ".part";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    if (const int error = fillNewFile(fd, temporary, data, size)) return error;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return 0;
}

int WriteImage(const std::string& path, const cv::Mat& image, Existing existing) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                : path.substr(dot);
    std::vector<uchar> encoded;
    if (!cv::imencode(extension, image, encoded)) return EINVAL;
    return WriteFile(path, encoded.data(), encoded.size(), existing);
}

int OpenRegularFile(const std::string& path, std::string& why) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = ErrorText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace nsFiles
