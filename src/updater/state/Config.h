// "updater.config.xml": the patch server's address, the web pages and every text the user
// sees, held as process-wide strings read by key.
//
// Loaded on the window's thread during start-up, before any other thread exists; read-only
// afterwards, from any thread.
#pragma once

#include <optional>
#include <string>

// The keys of the configuration, in the order they are looked up and checked: the
// address section ("URL" elements) first, then the message table ("String" elements).
enum class Cfg : int {
    // Address section.
    Revisions,
    Notice,
    Home,
    ReportMailServer,
    // Message table.
    Checking,
    Prepairing,
    Downloading,
    Updating,
    Repairing,
    Arranging,
    Extracting,
    Merging,
    MergingWarning,
    UpdatingWarning,
    Complete,
    Fail,
    Close,
    Cancel,
    Start,
    DirectlyRun,
    WindowMode,
    CancelQuestion,
    Option,
    Update,
    Block_msnshell,
    Notice_msnshell,
    UpdaterConfigXMLNotExist,
    UpdaterConfigXMLError,
    UpdaterRevisionTxtNotExist,
    FailedFlashPlayerInit,
    DuplicatedRunImpossible,
    CannotRunVx_exe,
    UpdaterOptionXMLError,
    CannotOpenUpdaterOptionXML,
    PrefixError,
    CannotOpenFlashOCX,
    FailedConnectServer,
    FailedDownLoadList,
    FailedAnalysisDownLoadList,
    FailedDownLoadFile,
    FailedUpdateFile,
    BadZipFileReDownLoad,
    Bad_VRK_File,
    FailedDownLoadPrepareList,
    FailedAnalyDnLoadPrepareList,
    FailedDownLoadVrkFileList,
    FailedAnalyVrkFileList,
    FailedDownLoadVrkFile,
    VRKDownLoadComplete,
    FailedExtractVRKZipFile,
    Optimizefinishingwarning,
    Optimizefailed,
    Optimizefinished,
    OptimizingWarning,
    OpenWithWebBrowser,
    IsTestServer,
    Count
};

// The value last loaded for the key; empty before the first load and for keys the file
// does not give.
const std::string& Config(Cfg key);

// The key's name as the file spells it ("Revisions", "Checking", ...).
const char* ConfigKeyName(Cfg key);

// The text and site number of a load that did not give a complete configuration.
struct CONFIG_FAILURE {
    int nSite;
    std::string strMessage;
};

// Loads the file at the path into the process-wide values. Returns the failure to report
// when the file is missing, unparsable or lacks a required value (the values read so far
// stay assigned); nullopt when the configuration is complete.
std::optional<CONFIG_FAILURE> ReadUpdaterConfig(const std::string& path);

// Loads "updater.config.xml" from the base directory. Returns only with a complete
// configuration; otherwise shows the fatal report of the failure and ends the process.
void LoadUpdaterConfig();
