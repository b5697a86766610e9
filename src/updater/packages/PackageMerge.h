// Merging a package source archive into its package archive: every entry of the source is
// appended to the end of the package, superseding older copies of the same name.
#pragma once

#include <string>

#include "updater/packages/ApplyError.h"
#include "updater/worker/WorkerContext.h"
#include "zip/ZipError.h"

// Appends every file entry of "<packagePath>.source" to the package, copying the stored
// (compressed, encrypted) bytes as they are while checking each entry's content. True when
// all were appended. On failure or a stop the package is left exactly as it was before, and
// error says why: code 1 (the source is damaged; text = base directory + patchName), 2 (the
// package is damaged; text = its path), 0 (a file error; text = its description), or stays
// 3 for a stop. Sets m_bMerging; the caller clears it. A merge its file system cannot hold
// is not begun: the process ends with the system error report for ENOSPC (EnsureRoom).
bool MergePackageSource(WORKER_CONTEXT& context, const std::string& packagePath,
                        const std::string& patchName, APPLY_ERROR& error);

// The text of a kit failure, as shown to the user.
std::string GetExceptionText(const zip::ZIP_ERROR& error);
