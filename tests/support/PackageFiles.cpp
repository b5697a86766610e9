/*
 * Writes and reads package archives through the zip kit for tests. WritePackage stores each entry
 * under zip::EncryptName of its plain name and adds the package comment before closing.
 * ReadPackage maps stored names back through zip::PlainNames and collects file contents in archive
 * order. CurrentCopies folds that list into one content per name.
 */
#include "support/PackageFiles.h"

#include <stdexcept>

#include "zip/PackageArchive.h"

namespace testsupport {

void WritePackage(const std::string& path, const PackageEntries& entries) {
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, path, zip::OpenMode::Create))
        throw std::runtime_error(package.LastError().strText);
    for (const auto& [name, content] : entries) {
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = zip::EncryptName(name);
        info.nUncompressedSize = content.size();
        // Only names ending in '/' get this attribute, which makes them the directory entries that
        // ReadPackage skips.
        if (!name.empty() && name.back() == '/')
            info.nExternalAttributes = 0x10;
        if (!package.BeginEntry(info) || !package.WriteEntry(content.data(), content.size()) ||
            !package.EndEntry())
            throw std::runtime_error(package.LastError().strText);
    }
    zip::SetPackageComment(package);
    if (!package.Close())
        throw std::runtime_error(package.LastError().strText);
}

PackageEntries ReadPackage(const std::string& path) {
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, path, zip::OpenMode::Read))
        throw std::runtime_error(package.LastError().strText);
    const std::vector<std::string> names = zip::PlainNames(package);
    PackageEntries entries;
    // names is indexed by archive position, so i indexes both it and the archive, even when
    // directories are skipped.
    for (uint32_t i = 0; i < package.GetCount(); ++i) {
        if (package.IsDirectory(i))
            continue;
        std::string content;
        char buffer[65536];
        if (!package.OpenEntry(i))
            throw std::runtime_error(package.LastError().strText);
        // Reads in 64 KB pieces until ReadEntry returns zero or less.
        for (ptrdiff_t n; (n = package.ReadEntry(buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<size_t>(n));
        if (!package.CloseEntry())
            throw std::runtime_error(package.LastError().strText);
        entries.emplace_back(names[i], content);
    }
    return entries;
}

std::map<std::string, std::string> CurrentCopies(const std::string& path) {
    std::map<std::string, std::string> current;
    // A later entry with the same name overwrites an earlier one: entries a=1 then a=2 give a=2.
    for (const auto& [name, content] : ReadPackage(path))
        current[name] = content;
    return current;
}

} // namespace testsupport
