// The command line the updater is started with, and the key it carries.
#pragma once

#include <string>
#include <vector>

// The command line as the design knows it: the text after the program's own path, that is
// the program's arguments joined with single spaces.
std::string CommandLineOf(const std::vector<std::string>& arguments);

// The key a command line carries. A web page's link starts the updater through the
// "veltrane:" scheme handler with the URL as its command line: "veltrane:" (any case) and
// the key percent-encoded ("veltrane:/abc" gives "/abc"; nothing else of a URL is parsed, so
// "veltrane://a" gives "//a"). A malformed escape or a decoded control byte gives an empty
// key (a wrong command line). Any other command line is the key as it stands.
std::string KeyOfCommandLine(const std::string& commandLine);
