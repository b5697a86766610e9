/*
 * Loads the updater's configuration XML into a process-wide array of strings, one per Cfg key, and
 * reports the first required value that is missing. kKeys drives everything. AssignValues looks up
 * each entry's name among the "URL" or "String" elements and stores the result in g_values.
 * FirstMissingKey then walks the same table in order for the first required key left empty.
 * ReadUpdaterConfig must run before Config returns anything, and it sets the two fallback texts
 * around AssignValues so that a failure always has a message; LoadUpdaterConfig turns any failure
 * into a fatal report.
 */
#include "updater/state/Config.h"

#include <array>

#include "kvo/Fatal.h"
#include "platform/TextFile.h"
#include "updater/state/BaseDirectory.h"
#include "xml/XmlNode.h"

namespace {

// Chooses which element list, "URL" or "String", a key is looked up in.
enum class Section { Url, String };

// Site 0: optional key, never reported missing.
struct CONFIG_KEY {
    // The slot in g_values that the entry fills.
    Cfg key;
    // Compared exactly, case included, with each element's "Key" attribute.
    const char* szName;
    Section section;
    // The site reported when the key is missing. For example, a file without "Home" fails with
    // site 177.
    int nSite;
};

// One entry per Cfg, in enum order, so that kKeys[i].key is i. Three entries carry site 0 and may
// be absent.
constexpr std::array<CONFIG_KEY, static_cast<size_t>(Cfg::Count)> kKeys = {{
    {Cfg::Revisions, "Revisions", Section::Url, 175},
    {Cfg::Notice, "Notice", Section::Url, 176},
    {Cfg::Home, "Home", Section::Url, 177},
    {Cfg::ReportMailServer, "ReportMailServer", Section::Url, 178},
    {Cfg::Checking, "Checking", Section::String, 180},
    {Cfg::Prepairing, "Prepairing", Section::String, 181},
    {Cfg::Downloading, "Downloading", Section::String, 182},
    {Cfg::Updating, "Updating", Section::String, 183},
    {Cfg::Repairing, "Repairing", Section::String, 184},
    {Cfg::Arranging, "Arranging", Section::String, 185},
    {Cfg::Extracting, "Extracting", Section::String, 186},
    {Cfg::Merging, "Merging", Section::String, 187},
    {Cfg::MergingWarning, "MergingWarning", Section::String, 188},
    {Cfg::UpdatingWarning, "UpdatingWarning", Section::String, 189},
    {Cfg::Complete, "Complete", Section::String, 190},
    {Cfg::Fail, "Fail", Section::String, 191},
    {Cfg::Close, "Close", Section::String, 192},
    {Cfg::Cancel, "Cancel", Section::String, 193},
    {Cfg::Start, "Start", Section::String, 194},
    {Cfg::DirectlyRun, "DirectlyRun", Section::String, 195},
    {Cfg::WindowMode, "WindowMode", Section::String, 196},
    {Cfg::CancelQuestion, "CancelQuestion", Section::String, 197},
    {Cfg::Option, "Option", Section::String, 198},
    {Cfg::Update, "Update", Section::String, 199},
    {Cfg::Block_msnshell, "Block_msnshell", Section::String, 200},
    {Cfg::Notice_msnshell, "Notice_msnshell", Section::String, 201},
    {Cfg::UpdaterConfigXMLNotExist, "UpdaterConfigXMLNotExist", Section::String, 202},
    {Cfg::UpdaterConfigXMLError, "UpdaterConfigXMLError", Section::String, 0},
    {Cfg::UpdaterRevisionTxtNotExist, "UpdaterRevisionTxtNotExist", Section::String, 204},
    {Cfg::FailedFlashPlayerInit, "FailedFlashPlayerInit", Section::String, 205},
    {Cfg::DuplicatedRunImpossible, "DuplicatedRunImpossible", Section::String, 206},
    {Cfg::CannotRunVx_exe, "CannotRunVx_exe", Section::String, 207},
    {Cfg::UpdaterOptionXMLError, "UpdaterOptionXMLError", Section::String, 208},
    {Cfg::CannotOpenUpdaterOptionXML, "CannotOpenUpdaterOptionXML", Section::String, 209},
    {Cfg::PrefixError, "PrefixError", Section::String, 210},
    {Cfg::CannotOpenFlashOCX, "CannotOpenFlashOCX", Section::String, 211},
    {Cfg::FailedConnectServer, "FailedConnectServer", Section::String, 212},
    {Cfg::FailedDownLoadList, "FailedDownLoadList", Section::String, 213},
    {Cfg::FailedAnalysisDownLoadList, "FailedAnalysisDownLoadList", Section::String, 214},
    {Cfg::FailedDownLoadFile, "FailedDownLoadFile", Section::String, 215},
    {Cfg::FailedUpdateFile, "FailedUpdateFile", Section::String, 216},
    {Cfg::BadZipFileReDownLoad, "BadZipFileReDownLoad", Section::String, 217},
    {Cfg::Bad_VRK_File, "Bad_VRK_File", Section::String, 218},
    {Cfg::FailedDownLoadPrepareList, "FailedDownLoadPrepareList", Section::String, 219},
    {Cfg::FailedAnalyDnLoadPrepareList, "FailedAnalyDnLoadPrepareList", Section::String, 220},
    {Cfg::FailedDownLoadVrkFileList, "FailedDownLoadVrkFileList", Section::String, 221},
    {Cfg::FailedAnalyVrkFileList, "FailedAnalyVrkFileList", Section::String, 222},
    {Cfg::FailedDownLoadVrkFile, "FailedDownLoadVrkFile", Section::String, 223},
    {Cfg::VRKDownLoadComplete, "VRKDownLoadComplete", Section::String, 224},
    {Cfg::FailedExtractVRKZipFile, "FailedExtractVRKZipFile", Section::String, 225},
    {Cfg::Optimizefinishingwarning, "Optimizefinishingwarning", Section::String, 226},
    {Cfg::Optimizefailed, "Optimizefailed", Section::String, 227},
    {Cfg::Optimizefinished, "Optimizefinished", Section::String, 228},
    {Cfg::OptimizingWarning, "OptimizingWarning", Section::String, 229},
    {Cfg::OpenWithWebBrowser, "OpenWithWebBrowser", Section::String, 0},
    {Cfg::IsTestServer, "IsTestServer", Section::String, 0},
}};

// Evaluated at compile time; returns false at the first entry whose key differs from its position.
constexpr bool KeysInEnumOrder() {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (static_cast<size_t>(kKeys[i].key) != i)
            return false;
    return true;
}
// ConfigKeyName indexes the table by key and FirstMissingKey reports in table order, so an entry
// out of place breaks the build instead of giving wrong names.
static_assert(KeysInEnumOrder(), "the key table follows the order of Cfg");

// Set before reading, since the file's own UpdaterConfigXMLNotExist text cannot come from a file
// that is absent or unparsable.
constexpr const char* kNotExistText = "There is not a updater.config.xml. Reinstall Veltrane!";
// Used only when the file gives no UpdaterConfigXMLError text. That key is optional (site 0), yet
// its text is the message of most missing-key failures.
constexpr const char* kVersionErrorText =
    "The version of updater.config.xml is not right. Reinstall Veltrane!";

// Indexed by Cfg. Every load reassigns every slot, so values from an earlier load never linger.
std::array<std::string, static_cast<size_t>(Cfg::Count)> g_values;

// Writable access for this file; Config reads the same slot without the right to change it.
std::string& Value(Cfg key) {
    return g_values[static_cast<size_t>(key)];
}

// The "Value" of the first element whose "Key" equals the name exactly; empty otherwise.
std::string LookUp(const std::vector<xml::CXmlNode*>& elements, const char* name) {
    for (const xml::CXmlNode* element : elements) {
        const xml::CXmlAttr* key = element->FindAttribute("Key");
        // A matching element without "Value" still ends the search, so a later element with the
        // same key is never used.
        if (key && key->m_strValue == name) {
            const xml::CXmlAttr* value = element->FindAttribute("Value");
            return value ? value->m_strValue : std::string();
        }
    }
    return std::string();
}

// Keys that are not found are set to empty rather than left as they were.
void AssignValues(const xml::CXmlNode& root) {
    const std::vector<xml::CXmlNode*> urls = root.ChildrenNamed("URL");
    const std::vector<xml::CXmlNode*> strings = root.ChildrenNamed("String");
    for (const CONFIG_KEY& entry : kKeys)
        Value(entry.key) = LookUp(entry.section == Section::Url ? urls : strings, entry.szName);
}

// The first required key without a value, in table order.
std::optional<CONFIG_FAILURE> FirstMissingKey() {
    // Checks in table order, so URL keys are reported before message keys.
    for (const CONFIG_KEY& entry : kKeys) {
        // A value that is present but empty counts as missing; site-0 keys are skipped.
        if (entry.nSite == 0 || !Value(entry.key).empty())
            continue;
        // ReportMailServer's absence has always been reported with the option-file text.
        Cfg text = entry.key == Cfg::ReportMailServer ? Cfg::UpdaterOptionXMLError
                                                      : Cfg::UpdaterConfigXMLError;
        // The message comes from the values just loaded. ReadUpdaterConfig fills
        // UpdaterConfigXMLError beforehand, so that text is never empty.
        return CONFIG_FAILURE{entry.nSite, Value(text)};
    }
    return std::nullopt;
}

} // namespace

// Returns the slot as loaded, which is empty before ReadUpdaterConfig has run.
const std::string& Config(Cfg key) {
    return g_values[static_cast<size_t>(key)];
}

// Valid only for keys below Cfg::Count.
const char* ConfigKeyName(Cfg key) {
    return kKeys[static_cast<size_t>(key)].szName;
}

std::optional<CONFIG_FAILURE> ReadUpdaterConfig(const std::string& path) {
    // AssignValues below overwrites this with the file's own text, or with empty when the file
    // lacks it.
    Value(Cfg::UpdaterConfigXMLNotExist) = kNotExistText;
    std::optional<std::string> text = platform::ReadJoinedLines(path);
    // Site 91: the file could not be read.
    if (!text)
        return CONFIG_FAILURE{91, Value(Cfg::UpdaterConfigXMLNotExist)};

    xml::XML_PARSE_OPTIONS options;
    xml::CXmlNode root;
    root.LoadFrom(text->c_str(), options);
    // Site 106: the file was read but did not parse; it reports the same not-exist text.
    if (options.bErrorOccurred)
        return CONFIG_FAILURE{106, Value(Cfg::UpdaterConfigXMLNotExist)};

    AssignValues(root);
    // Applied after AssignValues, which would otherwise have cleared it.
    if (Value(Cfg::UpdaterConfigXMLError).empty())
        Value(Cfg::UpdaterConfigXMLError) = kVersionErrorText;
    // Example: a file whose URL section lacks "Notice" returns site 176 with the file's
    // UpdaterConfigXMLError text, or kVersionErrorText when the file has none.
    return FirstMissingKey();
}

// Must run before any Config read or any fatal report that takes its text from Config. A failure
// does not return.
void LoadUpdaterConfig() {
    if (std::optional<CONFIG_FAILURE> failure =
            ReadUpdaterConfig(BaseDirectory() + "updater.config.xml"))
        kvo::ReportFatalAndExit("Config", failure->nSite, failure->strMessage);
}
