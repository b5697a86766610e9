/*
 * Keeps the two user flags of UPDATER_OPTIONS in step with "updater.option.xml" in the base
 * directory. ReadOptionFile parses the file's root attributes into Options() and writes a fresh
 * file when none can be read. WriteOptionFile serialises the current flags back. LoadOptions and
 * SaveOptions end the process on any failure and take the message text from Config, so the
 * configuration must be loaded first.
 */
#include "updater/state/Option.h"

#include <optional>
#include <string>

#include "kvo/Fatal.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "xml/XmlNode.h"

namespace {

std::string OptionPath() {
    return BaseDirectory() + "updater.option.xml";
}

// Only a failed write uses the CannotOpenUpdaterOptionXML text; every read failure uses
// UpdaterOptionXMLError.
[[noreturn]] void EndWithReport(StateFileResult result) {
    Cfg text = result == StateFileResult::OptionCannotWrite ? Cfg::CannotOpenUpdaterOptionXML
                                                            : Cfg::UpdaterOptionXMLError;
    kvo::ReportFatalAndExit("Option", SiteOf(result), Config(text));
}

} // namespace

UPDATER_OPTIONS& Options() {
    // Function-local static, built on the first call.
    static UPDATER_OPTIONS options;
    return options;
}

StateFileResult ReadOptionFile() {
    UPDATER_OPTIONS& options = Options();
    // Cleared first, so any flag a failed read did not reach stays off, and a missing file is
    // written with both flags off.
    options.bDirectlyRun = false;
    options.bWindowMode = false;
    std::optional<std::string> text = platform::ReadJoinedLines(OptionPath());
    if (!text)
        return WriteOptionFile();

    xml::XML_PARSE_OPTIONS parse;
    xml::CXmlNode root;
    root.LoadFrom(text->c_str(), parse);
    if (parse.bErrorOccurred)
        return StateFileResult::OptionMalformed;
    const xml::CXmlAttr* directlyRun = root.FindAttribute("DirectlyRun");
    if (!directlyRun)
        return StateFileResult::OptionNoDirectlyRun;
    // Any "1" in the value turns the flag on, so "10" and "01" both do.
    options.bDirectlyRun = directlyRun->m_strValue.find('1') != std::string::npos;
    const xml::CXmlAttr* windowMode = root.FindAttribute("WindowMode");
    if (!windowMode)
        return StateFileResult::OptionNoWindowMode;
    options.bWindowMode = windowMode->m_strValue.find('1') != std::string::npos;
    return StateFileResult::Ok;
}

StateFileResult WriteOptionFile() {
    xml::XML_PARSE_OPTIONS parse;
    xml::CXmlNode root;
    root.LoadFrom("<Option></Option>", parse);
    root.AddAttribute("DirectlyRun", Options().bDirectlyRun ? "1" : "0");
    root.AddAttribute("WindowMode", Options().bWindowMode ? "1" : "0");
    std::string text = root.ToText(xml::XML_WRITE_OPTIONS{});
    return platform::ReplaceFileContent(OptionPath(), text).Succeeded()
               ? StateFileResult::Ok
               : StateFileResult::OptionCannotWrite;
}

void LoadOptions() {
    if (StateFileResult result = ReadOptionFile(); result != StateFileResult::Ok)
        EndWithReport(result);
}

void SaveOptions() {
    if (StateFileResult result = WriteOptionFile(); result != StateFileResult::Ok)
        EndWithReport(result);
}
