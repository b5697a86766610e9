// Configuration files for tests.
#pragma once

#include <map>
#include <set>
#include <string>

#include "updater/state/Config.h"

namespace testsupport {

// "text of <Key>": the value ConfigText gives a key unless told otherwise.
std::string DefaultValue(Cfg key);

// A configuration file giving every key (each address key as a "URL" element, every other
// as a "String" element), less the omitted ones, with some values replaced.
std::string ConfigText(const std::set<Cfg>& omit = {},
                       const std::map<Cfg, std::string>& values = {});

} // namespace testsupport
