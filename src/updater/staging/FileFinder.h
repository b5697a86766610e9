// CFileFinder: a depth-first walk of a folder tree that hands every file, and every
// sub-folder once its subtree is done, to a subclass.
//
// A folder's files come first, in the order the file system lists them; then its
// sub-folders are walked one after the other. A ".svn" entry (any case) is neither reported
// nor entered. A stop by OnFindFile ends only the folder it happened in. The walk uses folder
// descriptors instead of the working directory, which all threads share: the callbacks act
// on names relative to FolderFd(). Symbolic links are reported as files, never followed.
// Runs on the worker thread.
#pragma once

#include <string>
#include <vector>

// What a walk knows of one entry.
struct FIND_DATA {
    std::string strName; // relative to the folder being walked
    bool bDirectory;
};

class CFileFinder {
public:
    virtual ~CFileFinder() = default;

    // Walks the tree below the folder. False when a callback stopped the walk of that
    // folder, true otherwise. A folder that cannot be opened or read ends the process through
    // ReportSystemError with "CFileFinder::Find()" / "CFindFile::FindNextFile()".
    bool Find(const std::string& folder);

protected:
    // True to go on with the folder.
    virtual bool OnFindFile(const FIND_DATA& file) = 0;
    virtual bool OnFindDirectory(const FIND_DATA& directory) = 0;

    // The folder being walked while a callback runs.
    int FolderFd() const { return m_nFolderFd; }

    // Starts a walker's walk at the base directory; a base directory that cannot be opened
    // ends the process through ReportSystemError with the walker's text.
    void WalkBaseDirectory(const char* where);

private:
    bool Walk(int folderFd);
    // Hands the folder's files to OnFindFile and collects its sub-folders; false when a
    // handler ended the walk.
    bool ListFolder(int folderFd, std::vector<FIND_DATA>& folders);

    int m_nFolderFd = -1;
};

// Whether the name ends with the suffix, compared without regard to case.
bool HasSuffix(const std::string& name, const char* suffix);
