/*
 * Builds the staging checks on the walkers, and each question or action is one walk of the base
 * directory. Inside CheckStaging and CommitStep, a CSurveyScope turns on caching. The first
 * question runs one CSurveyor walk that sets a bit for each suffix found, and later questions read
 * that bit. Each action that changes the tree calls Changed, which drops the bits. Inconsistencies
 * end the process through Fail.
 */
#include "updater/staging/Staging.h"

#include <array>
#include <cstring>

#include "kvo/Fatal.h"
#include "platform/Clock.h"
#include "updater/staging/Walkers.h"
#include "updater/state/Config.h"

namespace {

constexpr std::array<const char*, 6> kSuffixes = {kSuffixSource, kSuffixTemp,    kSuffixCopying,
                                                  kSuffixBackup, kSuffixArrange, kSuffixJournal};

// The position in kSuffixes gives the bit: the fourth entry, kSuffixBackup, yields 1 << 3 = 8. A
// suffix not in the table yields 0, which makes AnyFileWithSuffix walk instead of reading the
// survey.
int SuffixBit(const char* suffix) {
    for (size_t i = 0; i < kSuffixes.size(); ++i)
        if (std::strcmp(kSuffixes[i], suffix) == 0)
            return 1 << i;
    return 0;
}

// One walk that learns which of the five suffixes occur anywhere in the tree.
class CSurveyor : public CFileFinder {
public:
    uint8_t Survey() {
        m_nFound = 0;
        WalkBaseDirectory("CFinder::Init()");
        return m_nFound;
    }

protected:
    bool OnFindFile(const FIND_DATA& file) override {
        // Returns true for every file, so one walk covers every folder, and it sets a bit for each
        // suffix the name ends with.
        for (size_t i = 0; i < kSuffixes.size(); ++i)
            if (HasSuffix(file.strName, kSuffixes[i]))
                m_nFound |= static_cast<uint8_t>(1 << i);
        return true;
    }
    bool OnFindDirectory(const FIND_DATA&) override { return true; }

private:
    uint8_t m_nFound = 0;
};

} // namespace

class CStaging::CSurveyScope {
public:
    explicit CSurveyScope(CStaging& staging) : m_staging(staging) {
        m_staging.m_bSurveying = true;
        // Both entering and leaving drop the survey, so a scope never reads bits gathered outside
        // it.
        m_staging.m_survey.reset();
    }
    ~CSurveyScope() {
        m_staging.m_bSurveying = false;
        m_staging.m_survey.reset();
    }

private:
    CStaging& m_staging;
};

CStaging::CStaging(CNotifier& notifier, STAGING_PAUSES pauses)
    : m_notifier(notifier), m_pauses(pauses) {}

void CStaging::Fail(int site) {
    kvo::ReportFatalAndExit("UpdaterDlg_Update", site, Config(Cfg::PrefixError));
}

bool CStaging::AnyFileWithSuffix(const char* suffix) {
    const int bit = SuffixBit(suffix);
    // Outside a scope, or for a suffix without a bit, a CFinder walk answers instead.
    if (!m_bSurveying || bit == 0) {
        CFinder finder;
        finder.Init(suffix);
        return finder.m_bFound;
    }
    // The survey is taken at the first question after the scope starts or after Changed.
    if (!m_survey)
        m_survey = CSurveyor().Survey();
    return (*m_survey & bit) != 0;
}

void CStaging::DeleteFilesWithSuffix(const char* suffix) {
    // Within a check, a suffix that occurs nowhere needs no walk to delete it.
    if (m_bSurveying && !AnyFileWithSuffix(suffix))
        return;
    CDeleter deleter;
    deleter.Init(suffix);
    Changed();
}

void CStaging::CommitBackups() {
    if (m_bSurveying && !AnyFileWithSuffix(kSuffixBackup))
        return;
    CRenamer renamer;
    renamer.Init();
    Changed();
}

void CStaging::FinishArrange() {
    // An arrange file must exist first. Backups then become arrange files and none may remain; the
    // arrange files are deleted, and the source files go last.
    if (!AnyFileWithSuffix(kSuffixArrange))
        Fail(291);
    CommitBackups();
    if (AnyFileWithSuffix(kSuffixBackup))
        Fail(299);
    DeleteFilesWithSuffix(kSuffixArrange);
    if (AnyFileWithSuffix(kSuffixArrange))
        Fail(307);
    DeleteFilesWithSuffix(kSuffixSource);
}

void CStaging::RestoreBackups() {
    m_notifier.SetStatus(Config(Cfg::Repairing), "");
    m_notifier.SetItemProgress(0, 0);
    platform::SleepMilliseconds(m_pauses.nSettleMs);
    // A rollback needs a backup and no arrange file, since an arrange file marks a replacement
    // already committed.
    if (!AnyFileWithSuffix(kSuffixBackup))
        Fail(271);
    if (AnyFileWithSuffix(kSuffixArrange))
        Fail(274);
    CRepairer repairer;
    repairer.Init(m_notifier);
    Changed();
    if (AnyFileWithSuffix(kSuffixBackup))
        Fail(282);
    m_notifier.SetItemProgress(100, 100);
    platform::SleepMilliseconds(m_pauses.nSettleMs);
}

void CStaging::RecoverJournals() {
    if (m_bSurveying && !AnyFileWithSuffix(kSuffixJournal))
        return;
    CJournalRecoverer recoverer;
    recoverer.Init();
    Changed();
}

void CStaging::CheckStaging() {
    CSurveyScope scope(*this);
    // Before anything looks at packages: an unfinished append is undone.
    RecoverJournals();
    // A copying file is discarded, and any backups are then restored. An arrange file beside it is
    // an inconsistency.
    if (AnyFileWithSuffix(kSuffixCopying)) {
        if (AnyFileWithSuffix(kSuffixArrange))
            Fail(685);
        DeleteFilesWithSuffix(kSuffixCopying);
        if (AnyFileWithSuffix(kSuffixCopying))
            Fail(691);
        if (AnyFileWithSuffix(kSuffixBackup))
            RestoreBackups();
    } else if (AnyFileWithSuffix(kSuffixArrange)) {
        FinishArrange();
    } else if (AnyFileWithSuffix(kSuffixBackup)) {
        RestoreBackups();
    }
    DeleteFilesWithSuffix(kSuffixSource);
    DeleteFilesWithSuffix(kSuffixTemp);
    // Whichever branch ran, none of these suffixes may remain, and each has its own site.
    const std::pair<const char*, int> leftovers[] = {
        {kSuffixCopying, 714}, {kSuffixBackup, 715}, {kSuffixArrange, 716}, {kSuffixSource, 717}};
    for (const auto& [suffix, site] : leftovers)
        if (AnyFileWithSuffix(suffix))
            Fail(site);
    m_notifier.SetItemProgress(100, 100);
    platform::SleepMilliseconds(m_pauses.nSettleMs);
}

void CStaging::CommitStep() {
    CSurveyScope scope(*this);
    CommitBackups();
    if (AnyFileWithSuffix(kSuffixArrange))
        FinishArrange();
}
