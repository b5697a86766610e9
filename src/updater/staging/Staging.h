// The staging protocol: files half-way through being replaced carry a suffix after their
// full name, in the target's folder. The checks here find them anywhere below the base
// directory (".svn" excluded) and roll an interrupted replacement back or forward.
//
// Runs on the worker thread. Every inconsistency ends the process with the PrefixError
// report and its site, with nothing changed after the failing check; failing system calls
// end it through ReportSystemError.
#pragma once

#include <cstdint>
#include <optional>

#include "updater/worker/Notifier.h"
#include "zip/MergeJournal.h"

inline constexpr const char* kSuffixSource = ".source";   // new content not yet in place
inline constexpr const char* kSuffixTemp = ".temp";       // a file being rebuilt or written
inline constexpr const char* kSuffixCopying = ".copying"; // an incomplete copy, not ours
inline constexpr const char* kSuffixBackup = ".backup";   // the previous version, not ours
inline constexpr const char* kSuffixArrange = ".arrange"; // a committed previous version
inline constexpr const char* kSuffixJournal = zip::kJournalSuffix; // a package's old tail

// The design's 100 ms pauses around a rollback and after the check; tests shorten them.
struct STAGING_PAUSES {
    uint32_t nSettleMs = 100;
};

class CStaging {
public:
    explicit CStaging(CNotifier& notifier, STAGING_PAUSES pauses = {});

    // Whether any file in the tree has the suffix.
    bool AnyFileWithSuffix(const char* suffix);
    // Deletes every file with the suffix.
    void DeleteFilesWithSuffix(const char* suffix);
    // Every ".backup" becomes ".arrange".
    void CommitBackups();
    // Completes a committed replacement (sites 291, 299, 307).
    void FinishArrange();
    // Rolls an uncommitted replacement back (sites 271, 274, 282), with the Repairing status
    // and item progress.
    void RestoreBackups();
    // Puts back every package archive that an append left unfinished, from its journal
    // (torn journals are dropped).
    void RecoverJournals();
    // The full check before and after an update (sites 685, 691, 714 to 717), after the
    // journals are recovered.
    void CheckStaging();
    // After a revision has been applied: commit, then complete the replacement.
    void CommitStep();

private:
    // Within one check, one walk answers every question about the five suffixes until the
    // tree is changed; outside a check every question walks anew.
    class CSurveyScope;

    [[noreturn]] void Fail(int site);
    void Changed() { m_survey.reset(); }

    CNotifier& m_notifier;
    STAGING_PAUSES m_pauses;
    bool m_bSurveying = false;
    std::optional<uint8_t> m_survey; // one bit per suffix found, while m_bSurveying
};
