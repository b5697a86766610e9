#include "platform/PathCase.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

namespace platform {
namespace {

// The entry of the folder that the name means: itself when it exists, else one that differs
// only in case; empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
    struct stat info {};
    if (lstat((folder + name).c_str(), &info) == 0)
        return name;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()),
                                                closedir);
    if (!listing)
        return "";
    while (const dirent* entry = readdir(listing.get()))
        if (strcasecmp(entry->d_name, name.c_str()) == 0)
            return entry->d_name;
    return "";
}

} // namespace

std::string ResolveCase(const std::string& folder, const std::string& relative) {
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::string resolved;
    size_t start = 0;
    bool resolving = true;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        std::string component = relative.substr(start, slash - start);
        if (resolving && !component.empty()) {
            const std::string found = FindEntry(base + resolved, component);
            if (found.empty())
                resolving = false;
            else
                component = found;
        }
        resolved += component;
        if (slash < relative.size())
            resolved += '/';
        start = slash + 1;
    }
    return resolved;
}

} // namespace platform
