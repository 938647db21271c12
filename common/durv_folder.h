// Folders: browsing with file masks, current, temporary and home folders, folder creation,
// free disk space and the SDK's memory blocks.
#pragma once

#include "durv_string.h"

struct FolderBrowseRecord;

// Lists the entries of one folder whose names match a file mask, e.g. Open("/data/*.raw"): '.'
// is a dot, '*' any run of characters, and every other character keeps its regular-expression
// meaning ("a?c" lists "c" and "ac"). A mask that does not compile lists nothing, with a line
// on stderr. Reentrant.
class DURVFolderBrowser {
public:
    DURVFolderBrowser();
    ~DURVFolderBrowser();
    DURVFolderBrowser(const DURVFolderBrowser&) = delete;
    DURVFolderBrowser& operator=(const DURVFolderBrowser&) = delete;

    // Starts a new browse of "folder/mask" (a bare mask browses the current folder) and moves to
    // the first matching entry; false when there is none, and then no browse stays open.
    bool Open(const char* pathWithMask);
    // Moves to the next matching entry; false at the end (the browse stays open until Close).
    bool GetNextItem();
    void Close();

    // The current entry after Open or GetNextItem returned true: its bare UTF-8 name, and
    // whether it is a folder.
    const DURVStackedString<40>& CurrentItemName() const { return currentItemName; }
    bool CurrentItemIsFolder() const { return currentItemIsFolder; }

private:
    bool ReadToMatch();

    FolderBrowseRecord* record;
    bool currentItemIsFolder;
    DURVStackedString<40> currentItemName;
};

// The functions below are thread-safe, with what the system gives: the current folder is one
// for the whole process, and HOME is read while no thread changes the environment.
namespace DURV {

// The process's current folder, without a trailing '/'; empty when it cannot be read.
DURVStackedString<40> GetCurrentFolder();
bool SetCurrentFolder(const DURVStackedString<40>& folder);
bool IsFolder(const char* path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateFolder(const char* path);
DURVStackedString<40> GetTempFolder();
// $HOME in UTF-8, or the temporary folder when it is not set or cannot be converted.
DURVStackedString<40> GetUserHomeFolder();
// Bytes available to unprivileged users on the file system holding path; -1 for a null path,
// minus the error number when the file system cannot be queried.
long GetDiskFreeSpaceForPath(const char* path);

// Plain heap blocks for element buffers (nothing is shared between processes); null for a
// negative size or when memory runs out. Freed with DeallocSharedMemory.
void* AllocSharedMemory(int size);
void* AllocSharedMemory(unsigned long size);
void DeallocSharedMemory(void* block);

} // namespace DURV
