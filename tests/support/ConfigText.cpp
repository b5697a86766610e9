/*
 * Builds an updater configuration in XML with one element per key, in the enumeration's order from
 * zero up to Cfg::Count.
 */
#include "support/ConfigText.h"

namespace testsupport {

std::string DefaultValue(Cfg key) {
    return std::string("text of ") + ConfigKeyName(key);
}

std::string ConfigText(const std::set<Cfg>& omit, const std::map<Cfg, std::string>& values) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UpdaterConfig>\n";
    for (int i = 0; i < static_cast<int>(Cfg::Count); ++i) {
        Cfg key = static_cast<Cfg>(i);
        if (omit.count(key))
            continue;
        auto given = values.find(key);
        std::string value = given != values.end() ? given->second : DefaultValue(key);
        // Keys up to and including ReportMailServer in enumeration order go in URL elements, and
        // the rest in String elements. Values are inserted as given.
        const char* section = key <= Cfg::ReportMailServer ? "URL" : "String";
        text += std::string("\t<") + section + " Key=\"" + ConfigKeyName(key) + "\" Value=\"" +
                value + "\"/>\n";
    }
    return text + "</UpdaterConfig>\n";
}

} // namespace testsupport
