// The five walkers of the installation tree, each acting on the files whose names end with
// a suffix (compared without regard to case). Each is started once with Init and walks the
// whole base directory; a failing system call ends the process through ReportSystemError
// with the walker's text.
#pragma once

#include <cstdint>

#include "updater/staging/FileFinder.h"
#include "updater/worker/Notifier.h"

// Finds whether any file has the suffix; stops early only inside the folder of a match.
class CFinder : public CFileFinder {
public:
    void Init(const char* suffix);
    bool m_bFound = false;

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }

private:
    const char* m_pszSuffix = "";
};

// Deletes every file with the suffix, read-only ones too.
class CDeleter : public CFileFinder {
public:
    void Init(const char* suffix);

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }

private:
    const char* m_pszSuffix = "";
};

// Commits backups: every ".backup" file gets ".arrange" in its place. An existing target is
// refused (and ends the process), never overwritten.
class CRenamer : public CFileFinder {
public:
    void Init();

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }
};

// Counts the files with the suffix.
class CCounter : public CFileFinder {
public:
    void Init(const char* suffix);
    int32_t m_nCount = 0;

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }

private:
    const char* m_pszSuffix = "";
};

// Puts back every package archive that has a complete journal beside it, and drops torn
// journals (zip/MergeJournal.h); other files that merely end in ".journal" stay.
class CJournalRecoverer : public CFileFinder {
public:
    void Init();

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }
};

// Rolls backups back: each ".backup" file replaces its target (missing targets are fine),
// with item progress restored / counted after each.
class CRepairer : public CFileFinder {
public:
    void Init(CNotifier& window);
    int32_t m_nTotal = 0;
    int32_t m_nDone = 0;

protected:
    bool OnFindFile(const FIND_DATA& file) override;
    bool OnFindDirectory(const FIND_DATA&) override { return true; }

private:
    CNotifier* m_pWindow = nullptr;
};
