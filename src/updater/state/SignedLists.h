// The newest signature time of each list the updater accepted, kept in the registry store
// for this installation, so that a server replaying an old list (keeping players on an old
// revision) is refused.
#pragma once

#include <cstdint>
#include <string>

// The "timestamp:" of the list's last accepted signature; 0 when none was recorded.
uint64_t AcceptedListTime(const std::string& listName);

// Records a newer accepted time. False when the store cannot be written.
bool RecordListTime(const std::string& listName, uint64_t timestamp);
