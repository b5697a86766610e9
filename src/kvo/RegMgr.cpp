/*
 * Builds a registry of keys and string values on one settings file, each key a section and each
 * value a line. Every key and value operation reads the whole file afresh, and every change writes
 * it all back through ReplaceFileContent. Between calls only the current key's name is kept, set
 * by OpenKey and cleared by CloseKey.
 */
#include "kvo/RegMgr.h"

#include <filesystem>
#include <system_error>

#include "kvo/IniText.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"
#include "platform/UserFolders.h"

namespace kvo {
namespace {

// The store's text; a store that does not exist yet is empty.
std::optional<CIniText> ReadStore() {
    const std::string path = CRegMgr::StorePath();
    std::error_code error;
    // Without a config folder the path is empty and every operation fails.
    if (path.empty())
        return std::nullopt;
    // A missing file counts as an empty store; a failed existence check counts as unreadable.
    if (!std::filesystem::exists(path, error))
        return error ? std::nullopt : std::optional<CIniText>(CIniText(""));
    std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text)
        return std::nullopt;
    return CIniText(*text);
}

bool WriteStore(const CIniText& store) {
    const std::string path = CRegMgr::StorePath();
    std::error_code error;
    // Makes the parent folder, e.g. ~/.config/veltrane, before the first write.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error)
        return false;
    return platform::ReplaceFileContent(path, store.ToText()).Succeeded();
}

} // namespace

CRegMgr& CRegMgr::GetInstance() {
    // A function-local static, built once even if two threads call first.
    static CRegMgr instance;
    return instance;
}

std::string CRegMgr::StorePath() {
    std::string config = platform::UserConfigDirectory();
    return config.empty() ? std::string() : config + "/veltrane/registry.ini";
}

// The root is accepted and ignored.
bool CRegMgr::CreateKey(RegRoot, const std::string& subkey) {
    std::optional<CIniText> store = ReadStore();
    if (!store)
        return false;
    // An existing key leaves the file unwritten.
    if (store->HasSection(subkey))
        return true;
    store->AddSection(subkey);
    return WriteStore(*store);
}

bool CRegMgr::OpenKey(RegRoot, const std::string& subkey) {
    std::optional<CIniText> store = ReadStore();
    if (!store || !store->HasSection(subkey))
        return false;
    m_currentKey = subkey;
    return true;
}

bool CRegMgr::WriteStringValue(const std::string& name, const std::string& text) {
    if (!m_currentKey)
        return false;
    std::optional<CIniText> store = ReadStore();
    if (!store)
        return false;
    // Should the key's section be gone since OpenKey, SetValue adds it again.
    store->SetValue(*m_currentKey, name, text);
    return WriteStore(*store);
}

std::optional<std::string> CRegMgr::ReadStringValue(const std::string& name) const {
    if (!m_currentKey)
        return std::nullopt;
    std::optional<CIniText> store = ReadStore();
    return store ? store->GetValue(*m_currentKey, name) : std::nullopt;
}

long CRegMgr::CloseKey() {
    if (!m_currentKey)
        return kRegInvalidHandle;
    m_currentKey.reset();
    return kRegSuccess;
}

} // namespace kvo
