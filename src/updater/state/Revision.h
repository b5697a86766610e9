// "updater.revision.txt": the revision of the installed game files.
//
// The first line holds the revision as a decimal number; the writer stores "%d" with no
// line break and replaces the file atomically, so a crash never leaves an empty file that
// would send the installation back to revision 0. Called from the window's thread and the
// worker; no handle survives a call.
#pragma once

#include "updater/state/StateFiles.h"

// Reads the installed revision into revision. Creates the file when missing and writes "0"
// into an empty one. Sites: 14 cannot open, 23 file error while reading or writing "0"
// (after the system's file error box).
StateFileResult ReadRevisionFile(int& revision);

// Replaces the file's content with the revision. Sites: 33 cannot replace the file, 41 file
// error while writing (after the system's file error box).
StateFileResult WriteRevisionFile(int revision);

// The same, ending the process with the UpdaterRevisionTxtNotExist report on failure.
int ReadInstalledRevision();
void WriteInstalledRevision(int revision);
