/*
 * Lists one folder through std::filesystem and keeps the matching entries, sorted, for access by
 * index. The wide form converts its pattern to UTF-8 and runs the narrow one, which clears the old
 * list before it checks anything, so a failed call leaves an empty list.
 */
#include "nslib/nsSearchDir.h"

#include <fnmatch.h>

#include <QString>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

int nsSearchDir::MakeDirList(const char* pattern) {
    list.clear();
    if (pattern == nullptr || *pattern == '\0') return -1;

    const fs::path full(pattern);
    const std::string mask = full.filename().string();
    fs::path dir = full.parent_path();
    if (dir.empty()) dir = ".";
    if (mask.empty()) return -1;

    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return -1;

    // Step with the error-code overload: a folder that vanishes while it is listed
    // ends the listing instead of throwing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        std::error_code typeEc;
        const bool isDir = entry.is_directory(typeEc);
        if (name == "." || name == "..") continue;
        // Without FNM_PERIOD the mask "*" also matches a leading dot, so hidden files have to be
        // dropped here.
        if (!isDir && name.front() == '.') continue;  // hidden file
        std::error_code regularEc;
        if (!isDir && !entry.is_regular_file(regularEc)) continue;  // sockets, pipes, dangling links
        ffblk rec;
        rec.ff_name = name;
        rec.ff_isDir = isDir;
        if (!isDir) {
            std::error_code sizeEc;
            const auto size = entry.file_size(sizeEc);
            rec.ff_fsize = sizeEc ? 0 : size;
        }
        list.push_back(std::move(rec));
    }
    // Directory order is unspecified. The comparison is bytewise: "B" sorts before "a", and
    // "img10" before "img2".
    std::sort(list.begin(), list.end(),
              [](const ffblk& a, const ffblk& b) { return a.ff_name < b.ff_name; });
    return list.empty() ? -1 : 0;
}

int nsSearchDir::MakeDirList(const wchar_t* pattern) {
    if (pattern == nullptr) {
        list.clear();
        return -1;
    }
    const std::string narrow = QString::fromWCharArray(pattern).toStdString();
    return MakeDirList(narrow.c_str());
}

const ffblk* nsSearchDir::GetDirList(int index) const {
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

int nsSearchDir::GetCount() const { return static_cast<int>(list.size()); }
