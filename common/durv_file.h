// File paths: a UTF-8 path split into folder and name, with path arithmetic and file-system tests.
#pragma once

#include <cstdint>

#include "durv_string.h"

// Times and size of a file system entry; times in microseconds since the epoch (whole seconds).
struct DURVFileInfos {
    int64_t creationTime;
    int64_t lastWriteTime;
    int64_t lastAccessTime;
    int64_t size;
};

// A path as its folder (up to and including the last '/') and its name (the rest). Only '/'
// separates components; a leading '\' also marks an absolute path. Reentrant; the file-system
// tests are as safe as the system calls behind them, and a null base reads the process's current
// folder, which DURV::SetCurrentFolder changes for every thread.
class DURVFile {
public:
    DURVFile() = default;
    explicit DURVFile(const char* path);
    virtual ~DURVFile() = default;

    static const DURVStackedString<40> separator;

    void SetLongName(const char* path);
    DURVStackedString<40> GetFullPath() const;
    // The name's text after its last '.'; empty when the name has no '.'.
    DURVStackedString<40> GetExtension() const;
    // The last component, ignoring trailing '/' ("b" for "/a/b/").
    DURVStackedString<40> GetName() const;
    DURVFile GetParentFolder() const;
    bool IsAbsolute() const;
    void ExpandPath() {}
    // Removes "." and ".." from the folder; false (folder unchanged) for ".." above the root.
    bool CompactPath();
    // The compacted path from base (the current folder when null); an absolute path unchanged.
    DURVStackedString<40> GetAbsolutePath(const char* base) const;
    // The path from base (the current folder when null); compacts this object's folder first.
    DURVStackedString<40> GetRelativePath(const char* base);
    // Byte-wise comparison of the compacted full paths.
    bool operator==(const DURVFile& other) const;

    bool Exists() const;
    bool Delete() const;
    bool IsReadable() const;
    bool IsWritable() const;
    bool IsDirectory() const;
    // Fills infos from the entry; false (infos unchanged) when the entry cannot be read.
    bool GetFileInfos(DURVFileInfos& infos) const;

private:
    DURVStackedString<40> name;
    DURVStackedString<40> folder;
};
