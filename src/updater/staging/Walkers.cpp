/*
 * Implements the walkers as small CFileFinder subclasses. Each Init stores its suffix and walks
 * the base directory, and each OnFindFile acts on names relative to FolderFd(). Before a delete or
 * rename, MakeNormal gives the file owner write permission. CRepairer runs a CCounter walk first
 * so that its progress has a total.
 */
#include "updater/staging/Walkers.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/PathCase.h"
#include "updater/staging/Staging.h"
#include "zip/MergeJournal.h"

namespace {

// "Normal attributes": the owner may write. Symbolic links have no mode of their own.
bool MakeNormal(int folderFd, const std::string& name) {
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR))
        return true;
    // Keeps the permission, set-id and sticky bits (07777) and adds owner write. Links already
    // returned above, so only non-links reach this call.
    return fchmodat(folderFd, name.c_str(), (info.st_mode & 07777) | S_IWUSR, 0) == 0;
}

std::string WithoutSuffix(const std::string& name, const char* suffix) {
    // Precondition: the name ends with the suffix, as each caller checks with HasSuffix. For
    // example, "a.backup" gives "a".
    return name.substr(0, name.size() - std::strlen(suffix));
}

} // namespace

void CFinder::Init(const char* suffix) {
    m_pszSuffix = suffix;
    m_bFound = false;
    WalkBaseDirectory("CFinder::Init()");
}

bool CFinder::OnFindFile(const FIND_DATA& file) {
    if (!HasSuffix(file.strName, m_pszSuffix))
        return true;
    m_bFound = true;
    // After a match, the rest of this folder is skipped, but later folders are still walked;
    // nothing clears m_bFound during the walk.
    return false;
}

void CDeleter::Init(const char* suffix) {
    m_pszSuffix = suffix;
    WalkBaseDirectory("CDeleter::Init()");
}

bool CDeleter::OnFindFile(const FIND_DATA& file) {
    if (HasSuffix(file.strName, m_pszSuffix) &&
        (!MakeNormal(FolderFd(), file.strName) ||
         unlinkat(FolderFd(), file.strName.c_str(), 0) != 0))
        ReportSystemError("CDeleter::OnFindFile()");
    return true;
}

void CRenamer::Init() {
    WalkBaseDirectory("CRenamer::Init()");
}

bool CRenamer::OnFindFile(const FIND_DATA& file) {
    if (!HasSuffix(file.strName, kSuffixBackup))
        return true;
    const std::string target = WithoutSuffix(file.strName, kSuffixBackup) + kSuffixArrange;
    // The backup is made writable before the rename, so the arrange file carries owner write.
    if (!MakeNormal(FolderFd(), file.strName) ||
        renameat2(FolderFd(), file.strName.c_str(), FolderFd(), target.c_str(), RENAME_NOREPLACE) !=
            0)
        ReportSystemError("CRenamer::OnFindFile()");
    return true;
}

void CJournalRecoverer::Init() {
    WalkBaseDirectory("CJournalRecoverer::Init()");
}

bool CJournalRecoverer::OnFindFile(const FIND_DATA& file) {
    if (HasSuffix(file.strName, kSuffixJournal) &&
        zip::RecoverFromJournal(FolderFd(), file.strName) == zip::JournalRecovery::Failed)
        ReportSystemError("CJournalRecoverer::OnFindFile()");
    return true;
}

void CCounter::Init(const char* suffix) {
    m_pszSuffix = suffix;
    m_nCount = 0;
    WalkBaseDirectory("CFinder::Init()");
}

bool CCounter::OnFindFile(const FIND_DATA& file) {
    if (HasSuffix(file.strName, m_pszSuffix))
        ++m_nCount;
    return true;
}

void CRepairer::Init(CNotifier& window) {
    CCounter counter;
    counter.Init(kSuffixBackup);
    m_pWindow = &window;
    m_nTotal = counter.m_nCount;
    m_nDone = 0;
    WalkBaseDirectory("CRepairer::Init()");
}

bool CRepairer::OnFindFile(const FIND_DATA& file) {
    if (!HasSuffix(file.strName, kSuffixBackup))
        return true;
    // The design's names are case-insensitive: the backup replaces its target in any case.
    const std::string name = WithoutSuffix(file.strName, kSuffixBackup);
    std::string target = platform::EntryInFolder(FolderFd(), name);
    // When EntryInFolder returns empty, the name as the backup spells it is used.
    if (target.empty())
        target = name;
    // A target that is already gone is fine.
    if ((!MakeNormal(FolderFd(), target) || unlinkat(FolderFd(), target.c_str(), 0) != 0) &&
        errno != ENOENT)
        ReportSystemError("CRepairer::OnFindFile()");
    if (!MakeNormal(FolderFd(), file.strName) ||
        renameat(FolderFd(), file.strName.c_str(), FolderFd(), target.c_str()) != 0)
        ReportSystemError("CRepairer::OnFindFile()");
    // m_nTotal was counted before the walk, so after the third of four backups the progress is 3
    // of 4.
    ++m_nDone;
    m_pWindow->SetItemProgress(static_cast<uint32_t>(m_nDone), static_cast<uint32_t>(m_nTotal));
    return true;
}
