// What mkpatch publishes: the patch archive of a revision and the full copies of the
// package archives, with the list lines the updater reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProgressLine.h"

// Told after every file of an installation is handled.
using PublishProgress = std::function<void(const PUBLISH_PROGRESS&)>;

struct REVISION_OPTIONS {
    std::string strOld; // the installation at the last revision
    std::string strNew; // the installation at this revision
    int32_t nRevision = 0;
    std::string strServer;    // the server folder written to
    uint64_t nVolumeSize = 0; // 0: one archive
    bool bPrepare = false;    // announce ahead: prepare_revision_v2.txt
    PublishProgress progress; // the files of the new installation, compared and added
};

struct PACKAGES_OPTIONS {
    std::string strTree;   // an installation holding vx/
    int32_t nRevision = 0; // the revision those packages are at
    std::string strServer;
    uint64_t nVolumeSize = 0;
    PublishProgress progress; // the package archives copied
};

// Both return an empty text on success, otherwise what is wrong; warnings (files that the
// protocol cannot remove) go to warnings, and every file written for the server (archives,
// volumes, lists) to written.
std::string PublishRevision(const REVISION_OPTIONS& options, std::vector<std::string>& warnings,
                            std::vector<std::filesystem::path>& written);
std::string PublishPackages(const PACKAGES_OPTIONS& options,
                            std::vector<std::filesystem::path>& written);
