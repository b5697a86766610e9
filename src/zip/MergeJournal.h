// The journal of an archive that is appended to in place: the archive's old length and its
// old tail (central directory and end records), kept beside it as "<archive>.journal" from
// before the tail is cut off until the archive is whole and flushed again. With it, an
// append that a kill or a power loss interrupts is undone at the next start instead of
// leaving an archive without a central directory.
//
// Layout: "VRKJRNL1", old length (u64), tail offset (u64), the tail's bytes, and a CRC-32 of
// everything before it (u32), little-endian. A file counts as a journal only beside an
// existing archive of its name, with that header and a matching checksum; one cut short (the
// kill came while it was written, before the archive was touched) is torn.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

inline constexpr const char* kJournalSuffix = ".journal";

// Writes the journal of the archive archiveFd (length bytes, its tail from tailOffset) to
// journalFd, and flushes it. False with errno.
bool WriteJournal(int journalFd, int archiveFd, uint64_t tailOffset, uint64_t length);

enum class JournalState { NotAJournal, Torn, Complete };

// What journalFd holds; for a complete one, the archive's old length and tail offset.
JournalState ReadJournal(int journalFd, uint64_t& length, uint64_t& tailOffset);

// Puts the archive archiveFd back as the complete journal journalFd describes it (the tail
// written back, the archive cut to its old length) and flushes it. False with errno.
bool RestoreFromJournal(int journalFd, int archiveFd);

enum class JournalRecovery { NotAJournal, Restored, Discarded, Failed };

// At start: the file journalName in folderFd, when it is the journal of an existing archive
// beside it, restores that archive (complete) or is dropped (torn); either way it is removed
// and the folder flushed. Anything else is left alone. Failed with errno.
JournalRecovery RecoverFromJournal(int folderFd, const std::string& journalName);

} // namespace zip
