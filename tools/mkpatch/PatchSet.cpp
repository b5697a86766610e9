/*
 * Builds what a server hands out for an update: a patch archive for one revision, and a full zip
 * copy of each package archive of an installation. The patch holds every file of the new
 * installation that is new or differs from the old one. A changed package archive is not shipped
 * whole: WritePackageSource packs only its new or altered entries into a smaller package, added
 * under the package's name. Each archive is written under a ".temp" name, then PlaceArchive moves
 * it in place, whole or in volumes, and AppendLines announces it in a list file.
 */
#include "PatchSet.h"

#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "kvo/TextNumber.h"
#include "zip/PackageArchive.h"
#include "zip/SplitArchive.h"

namespace {

namespace fs = std::filesystem;

// True for names ending in ".vrk" in any case, such as "Data.VRK"; the name must be longer than
// the suffix, so a file called just ".vrk" is not a package.
bool IsPackage(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".vrk") == 0;
}

// Every regular file below the folder, by its path relative to it (with "/").
std::set<std::string> FilesOf(const std::string& folder) {
    // A set keeps the names sorted and unique, so callers walk them in a fixed order;
    // generic_string gives "/" separators on any platform.
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), folder).generic_string());
    return files;
}

bool SameContent(const fs::path& a, const fs::path& b) {
    // Files of different sizes differ without being read; equal sizes are then compared in 1 MiB
    // blocks.
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The last block is usually short: gcount tells how much each read got, and only that much
        // is compared. The loop ends once either stream has reached its end.
        if (left.gcount() != right.gcount() ||
            !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return true;
}

// Adds a file to an archive being written, under the name.
std::string AddFile(zip::CZipArchive& archive, const fs::path& file, const std::string& name) {
    // Returns an empty text on success, otherwise the archive's last error.
    zip::ZIP_ENTRY_INFO info;
    info.strStoredName = name;
    struct stat status {};
    // The file's modification time becomes the entry's DOS date and time.
    stat(file.c_str(), &status);
    zip::DosDateTime(status.st_mtime, info.nDate, info.nTime);
    // The file's mode, recorded as Info-ZIP records it, so that executables arrive executable.
    info.nVersionMadeBy = (3 << 8) | 20;
    // The high 16 bits of the external attributes hold the Unix mode, which the high byte 3 of the
    // version made by announces in the ZIP format.
    info.nExternalAttributes = static_cast<uint32_t>(status.st_mode & 0xFFFF) << 16;
    // The size is declared before the data is streamed in 1 MiB blocks.
    info.nUncompressedSize = fs::file_size(file);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    bool ok = archive.BeginEntry(info);
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        ok = archive.WriteEntry(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // EndEntry is reached only when every write succeeded.
    return ok && archive.EndEntry() ? "" : archive.LastError().strText;
}

// The current copy of every plain name: its index, CRC and size.
struct COPY {
    uint32_t index;
    uint32_t crc;
    uint64_t size;
};
// Later entries overwrite earlier ones in the map, so each plain name keeps its highest index, the
// copy that supersedes the rest; directories are left out.
std::map<std::string, COPY> CurrentCopies(const zip::CZipArchive& package) {
    const std::vector<std::string> names = zip::PlainNames(package);
    std::map<std::string, COPY> copies;
    for (uint32_t i = 0; i < package.GetCount(); ++i)
        if (!package.IsDirectory(i))
            copies[names[i]] = {i, package.GetEntryInfo(i).nCrc,
                                package.GetEntryInfo(i).nUncompressedSize};
    return copies;
}

// The package source of a changed package: the entries whose plain name is new or whose
// content (CRC and size) changed, copied as they are. Written to sourcePath; changed tells
// whether there was anything to write.
std::string WritePackageSource(const fs::path& oldPackage, const fs::path& newPackage,
                               const std::string& sourcePath, bool& changed) {
    zip::CZipArchive before, after, source;
    if (!zip::OpenPackage(before, oldPackage, zip::OpenMode::Read))
        return before.LastError().strText;
    if (!zip::OpenPackage(after, newPackage, zip::OpenMode::Read))
        return after.LastError().strText;
    // A name counts as changed when it is missing from the old package or its CRC or size differs;
    // equal CRC and size are taken as equal content without reading either entry.
    const std::map<std::string, COPY> old = CurrentCopies(before);
    std::vector<uint32_t> wanted;
    for (const auto& [name, copy] : CurrentCopies(after)) {
        auto found = old.find(name);
        if (found == old.end() || found->second.crc != copy.crc || found->second.size != copy.size)
            wanted.push_back(copy.index);
    }
    // The map yields indexes in name order; sorting puts them back in the order the entries have
    // in the new package.
    std::sort(wanted.begin(), wanted.end());
    changed = !wanted.empty();
    // With no new or changed entry (for instance only removals), nothing is created at sourcePath.
    if (!changed)
        return "";
    if (!zip::OpenPackage(source, sourcePath, zip::OpenMode::Create))
        return source.LastError().strText;
    std::vector<uint8_t> buffer(1 << 20);
    for (uint32_t index : wanted)
        if (!source.CopyEntry(after, index, buffer)) {
            source.RollBack();
            return source.LastError().strText;
        }
    // The source gets the package comment, as vrk create gives a new package.
    zip::SetPackageComment(source);
    return source.Close() ? "" : source.LastError().strText;
}

// The highest revision a list names; 0 for a missing or empty list.
int32_t LastListed(const fs::path& list) {
    // A missing file gives an empty stream, so the loop never runs and 0 is returned.
    std::ifstream in(list);
    int32_t last = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            last = std::max(last, AtoI(line.substr(0, line.find('.'))));
    return last;
}

// Adds lines to a list file, replacing it atomically.
std::string AppendLines(const fs::path& list, const std::vector<std::string>& lines) {
    std::string text;
    // When the file is kept and lacks a final newline, one is added so the new lines start on a
    // line of their own.
    if (fs::exists(list)) {
        std::ifstream in(list, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    }
    for (const std::string& line : lines)
        text += line + "\n";
    // The text goes whole into "<list>.temp", which the rename then puts over the list; with no
    // lines and no list this makes an empty list.
    const fs::path temp = list.string() + ".temp";
    std::ofstream(temp, std::ios::binary) << text;
    std::error_code error;
    fs::rename(temp, list, error);
    return error ? "cannot write " + list.string() + ": " + error.message() : "";
}

// Puts the whole archive at temp in place as "<title>.zip", split into volumes when asked and
// when that gives at least two numbered volumes; the files put in place are added to placed.
// Returns what went wrong, and sets the list line of the volumes (empty for a whole archive).
std::string PlaceArchive(const fs::path& temp, const fs::path& final, uint64_t volumeSize,
                         std::string& volumeLine, std::vector<fs::path>& placed) {
    volumeLine.clear();
    // Splitting is tried only with a volume size set and an archive larger than it; otherwise the
    // whole archive is renamed in place.
    if (volumeSize > 0 && fs::file_size(temp) > volumeSize) {
        // The volumes are made in a folder of their own and moved in place when complete.
        const std::string title = final.stem().string();
        // The staging folder sits beside the final place, named after the title, e.g. ".staging-7"
        // for "7.zip", and is removed on every path out of this branch.
        const fs::path staging = final.parent_path() / (".staging-" + title);
        fs::create_directories(staging);
        zip::ZIP_ERROR error;
        std::vector<std::string> volumes = zip::SplitArchive(
            temp.string(), (staging / final.filename()).string(), volumeSize, error);
        if (volumes.empty()) {
            fs::remove_all(staging);
            return error.strText;
        }
        // A set of one numbered volume cannot be listed ("R.z01_z01"): keep it whole.
        if (volumes.size() >= 3) {
            char line[64];
            // The line names the first and last numbered volume: three volumes give "7.z01_z02".
            std::snprintf(line, sizeof line, "%s.z01_z%02zu", title.c_str(), volumes.size() - 1);
            volumeLine = line;
            for (const std::string& volume : volumes) {
                placed.push_back(final.parent_path() / fs::path(volume).filename());
                // Each volume is moved next to final under its own file name and recorded as
                // placed.
                fs::rename(volume, placed.back());
            }
            fs::remove_all(staging);
            // The volumes replace the whole archive, so the temp file goes.
            fs::remove(temp);
            return "";
        }
        // Fewer than three volumes: the staging folder goes and the whole archive is placed
        // instead.
        fs::remove_all(staging);
    }
    std::error_code error;
    fs::rename(temp, final, error);
    placed.push_back(final);
    return error ? "cannot write " + final.string() + ": " + error.message() : "";
}

// Counts the files handled and their bytes against the whole, telling the progress.
class CProgressCount {
public:
    CProgressCount(PublishProgress report, const std::vector<fs::path>& files)
        : m_report(std::move(report)) {
        // Totals are taken from all files up front, so each report shows done against the full
        // amount.
        m_progress.nTotalFiles = files.size();
        for (const fs::path& file : files)
            m_progress.nTotalBytes += Size(file);
    }
    void Done(const fs::path& file) {
        ++m_progress.nDoneFiles;
        // A file's bytes are counted whatever was done with it, also when it was skipped as
        // unchanged.
        m_progress.nDoneBytes += Size(file);
        if (m_report)
            m_report(m_progress);
    }

private:
    // A file that cannot be sized counts as 0 bytes rather than throwing.
    static uint64_t Size(const fs::path& file) {
        std::error_code error;
        const uintmax_t size = fs::file_size(file, error);
        return error ? 0 : size;
    }

    PublishProgress m_report;
    PUBLISH_PROGRESS m_progress;
};

} // namespace

std::string PublishRevision(const REVISION_OPTIONS& options, std::vector<std::string>& warnings,
                            std::vector<fs::path>& written) {
    // Both trees must be existing folders; the server folder is made when missing.
    for (const std::string& tree : {options.strOld, options.strNew})
        if (!fs::is_directory(tree))
            return tree + " is not a folder";
    if (!fs::is_directory(options.strServer) && !fs::create_directories(options.strServer))
        return "cannot make " + options.strServer;
    const fs::path server = options.strServer;
    const fs::path list =
        server / (options.bPrepare ? "prepare_revision_v2.txt" : "revisions_v2.txt");
    // The new revision must be above the highest one in either list, so a prepared revision and a
    // published one never share a number; lists ending at 7 and 9 need 10 or more.
    const int32_t last = std::max(LastListed(server / "revisions_v2.txt"),
                                  LastListed(server / "prepare_revision_v2.txt"));
    if (options.nRevision <= last)
        return "revision " + std::to_string(options.nRevision) + " is not above " +
               std::to_string(last) + ", the last one listed";

    const std::set<std::string> before = FilesOf(options.strOld);
    const std::set<std::string> after = FilesOf(options.strNew);
    // Files gone from the new tree are only reported; the patch has no way to delete them.
    for (const std::string& name : before)
        if (!after.count(name))
            warnings.push_back(name + " was removed, which a patch cannot express");

    const std::string revision = std::to_string(options.nRevision);
    // The patch is built as "<revision>.zip.temp" in the server folder and placed only after it is
    // closed.
    const fs::path temp = server / (revision + ".zip.temp");
    zip::CZipArchive archive;
    if (!archive.Open(temp.string(), zip::OpenMode::Create))
        return archive.LastError().strText;
    std::vector<fs::path> files;
    for (const std::string& name : after)
        files.push_back(fs::path(options.strNew) / name);
    // Progress covers every file of the new tree, including those skipped as unchanged.
    CProgressCount count(options.progress, files);
    std::string error;
    for (const std::string& name : after) {
        const fs::path file = fs::path(options.strNew) / name;
        const fs::path old = fs::path(options.strOld) / name;
        const bool existed = before.count(name) > 0;
        // Identical files are left out of the patch.
        if (existed && SameContent(file, old)) {
            count.Done(file);
            continue;
        }
        // A package that existed before ships only its changed entries, built into
        // "<revision>.zip.temp.source" and added under the package's own name; the source is
        // removed whatever happened, and a package with no changed entry adds nothing.
        if (existed && IsPackage(file)) {
            const std::string source = temp.string() + ".source";
            bool changed = false;
            error = WritePackageSource(old, file, source, changed);
            if (error.empty() && changed)
                error = AddFile(archive, source, name);
            fs::remove(source);
        } else {
            // New files, and changed files other than packages, go in whole.
            error = AddFile(archive, file, name);
        }
        if (!error.empty()) {
            // Any failure rolls the patch archive back and stops.
            archive.RollBack();
            return error;
        }
        count.Done(file);
    }
    if (!archive.Close())
        return archive.LastError().strText;
    std::string volumeLine;
    error =
        PlaceArchive(temp, server / (revision + ".zip"), options.nVolumeSize, volumeLine, written);
    if (!error.empty())
        return error;
    std::vector<std::string> lines;
    // The volume line, when there is one, comes before the "<revision>.zip" line.
    if (!volumeLine.empty())
        lines.push_back(volumeLine);
    lines.push_back(revision + ".zip");
    // The updater fetches both revision lists: the other one exists, if only empty.
    const fs::path other =
        server / (options.bPrepare ? "revisions_v2.txt" : "prepare_revision_v2.txt");
    // The other list is made empty only when it does not exist; an existing one is left as it is.
    if (!fs::exists(other)) {
        error = AppendLines(other, {});
        written.push_back(other);
    }
    written.push_back(list);
    // The lines are appended only when making the other list succeeded.
    return error.empty() ? AppendLines(list, lines) : error;
}

std::string PublishPackages(const PACKAGES_OPTIONS& options, std::vector<fs::path>& written) {
    // Packages are looked for only under the tree's vx folder, and copied to VRK_FOLDER in the
    // server folder.
    const fs::path game = fs::path(options.strTree) / "vx";
    if (!fs::is_directory(game))
        return game.string() + " is not a folder";
    const fs::path folder = fs::path(options.strServer) / "VRK_FOLDER";
    std::error_code made;
    fs::create_directories(folder, made);
    if (made)
        return "cannot make " + folder.string() + ": " + made.message();
    const std::string revision = std::to_string(options.nRevision);
    // The list starts with the revision alone, followed by one line per package.
    std::vector<std::string> lines = {revision};
    std::vector<std::string> packages;
    std::vector<fs::path> files;
    // Only files ending in ".vrk", in FilesOf's sorted order.
    for (const std::string& name : FilesOf(game.string()))
        if (IsPackage(name)) {
            packages.push_back(name);
            files.push_back(game / name);
        }
    CProgressCount count(options.progress, files);
    for (const std::string& name : packages) {
        // Each package is zipped whole under its relative name into "<stem>.zip"; the title drops
        // any subfolder, so "sub/data.vrk" gives "data.zip".
        const std::string title = fs::path(name).stem().string();
        const fs::path temp = folder / (title + ".zip.temp");
        zip::CZipArchive copy;
        if (!copy.Open(temp.string(), zip::OpenMode::Create))
            return copy.LastError().strText;
        std::string error = AddFile(copy, game / name, name);
        if (!error.empty()) {
            copy.RollBack();
            return error;
        }
        if (!copy.Close())
            return copy.LastError().strText;
        std::string volumeLine;
        error =
            PlaceArchive(temp, folder / (title + ".zip"), options.nVolumeSize, volumeLine, written);
        if (!error.empty())
            return error;
        // For revision 12 a whole "data.zip" gives "12/data.zip", and a split one
        // "12/data.z01_z03".
        lines.push_back(revision + "/" + (volumeLine.empty() ? title + ".zip" : volumeLine));
        count.Done(game / name);
    }
    const fs::path list = folder / "vrk_file_list.txt";
    // The old list is removed first, since AppendLines would otherwise add to it, so the new list
    // holds only this run's lines.
    fs::remove(list);
    written.push_back(list);
    return AppendLines(list, lines);
}
