#include "updater/state/PublisherKeys.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/TextFile.h"
#include "updater/state/BaseDirectory.h"

namespace {

// Far more than any list of keys needs; a larger file is not a key file.
constexpr uint64_t kLargestKeyFile = 64 * 1024;

} // namespace

PUBLISHER_KEYS ReadPublisherKeys() {
    const std::string path = InstalledPath(kPublisherKeyFile);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    PUBLISHER_KEYS keys{true, {}, {}};
    const std::optional<std::string> text = platform::ReadWholeFile(path, kLargestKeyFile);
    if (!text) {
        keys.strProblem = path + " cannot be read as a key file";
        return keys;
    }
    if (auto parsed = sign::ParsePublicKeys(*text))
        keys.keys = std::move(*parsed);
    else
        keys.strProblem = path + " holds no valid minisign public key";
    return keys;
}
