#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry found by a directory listing. Callers use only the name.
struct ffblk {
    std::string ff_name;          // file or folder name, without its directory
    std::uintmax_t ff_fsize = 0;  // size in bytes (0 for folders)
    bool ff_isDir = false;
};

// Lists the entries of one directory that match a wildcard pattern.
// Used by one thread at a time.
class nsSearchDir {
public:
    // The pattern is a directory followed by "/" and a wildcard (fnmatch rules,
    // letter case ignored). Replaces the previous list. Returns 0 when at least
    // one entry was found, -1 when none matched or the directory is missing.
    // Files whose name starts with "." are hidden and skipped; hidden folders are
    // listed. The list is in name order.
    int MakeDirList(const char* pattern);
    int MakeDirList(const wchar_t* pattern);

    // The entry at the index, or nullptr outside 0..GetCount()-1. Valid until the
    // next MakeDirList.
    const ffblk* GetDirList(int index) const;
    int GetCount() const;

private:
    std::vector<ffblk> list;
};
