// kvo::CRegMgr: the registry through which the updater records where the game lives.
//
// The registry of this platform is a per-user settings file,
// "${XDG_CONFIG_HOME:-~/.config}/veltrane/registry.ini", with one section per key path
// ("[Software\Veltrane]") and its values as "name=text" lines. Every change replaces the
// file atomically. Used by one thread at a time: the window's during start-up, then the
// worker's.
#pragma once

#include <optional>
#include <string>

namespace kvo {

// The roots a key path hangs from; the store knows the current user's only.
enum class RegRoot { CurrentUser };

// The status CloseKey returns: the registry's success, or a key that was not open.
constexpr long kRegSuccess = 0;
constexpr long kRegInvalidHandle = 6;

class CRegMgr {
public:
    virtual ~CRegMgr() = default;

    // The single instance, created on the first call.
    static CRegMgr& GetInstance();

    // True when the key exists afterwards (created now or already there). Every key is
    // made under the current user's root, whatever root is given. The key does not become
    // the current key.
    bool CreateKey(RegRoot root, const std::string& subkey);

    // True when the key exists; it becomes the current key.
    bool OpenKey(RegRoot root, const std::string& subkey);

    // Stores the text under the name in the current key; false without one or when the
    // store cannot be written.
    bool WriteStringValue(const std::string& name, const std::string& text);

    // The text stored under the name in the current key; nullopt without one, without such
    // a value, or when the store cannot be read.
    std::optional<std::string> ReadStringValue(const std::string& name) const;

    // Forgets the current key; kRegSuccess, or kRegInvalidHandle when none was open.
    long CloseKey();

    // The settings file standing for the registry.
    static std::string StorePath();

private:
    CRegMgr() = default;

    std::optional<std::string> m_currentKey;
};

} // namespace kvo
