/*
 * Stores, for each list name, the last accepted signature timestamp as a decimal string, under a
 * store key derived from the base directory. Each call opens and closes the key itself, so no key
 * stays open between calls.
 */
#include "updater/state/SignedLists.h"

#include <optional>
#include <string_view>

#include "kvo/RegMgr.h"
#include "sign/Minisign.h"
#include "updater/state/BaseDirectory.h"

namespace {

// One key per installation: its base directory's FNV-1a hash, since a path may hold what a
// key name of the store cannot.
std::string InstallationKey() {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : BaseDirectory()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string key = "Software\\Veltrane\\Signed lists\\";
    // Sixteen hex digits, most significant first, so a given directory always maps to the same
    // fixed-length key name.
    for (int shift = 60; shift >= 0; shift -= 4)
        key.push_back(kDigits[(hash >> shift) & 15]);
    return key;
}

} // namespace

uint64_t AcceptedListTime(const std::string& listName) {
    kvo::CRegMgr& store = kvo::CRegMgr::GetInstance();
    // A key that cannot be opened reads as "nothing recorded".
    if (!store.OpenKey(kvo::RegRoot::CurrentUser, InstallationKey()))
        return 0;
    const std::optional<std::string> value = store.ReadStringValue(listName);
    store.CloseKey();
    // A value that does not parse also gives 0.
    return value ? sign::ParseTimestamp(*value).value_or(0) : 0;
}

bool RecordListTime(const std::string& listName, uint64_t timestamp) {
    kvo::CRegMgr& store = kvo::CRegMgr::GetInstance();
    const std::string key = InstallationKey();
    if (!store.CreateKey(kvo::RegRoot::CurrentUser, key) ||
        !store.OpenKey(kvo::RegRoot::CurrentUser, key))
        return false;
    const bool written = store.WriteStringValue(listName, std::to_string(timestamp));
    store.CloseKey();
    return written;
}
