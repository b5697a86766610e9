// vrk: the package archive tool for publishers and support.
//
//   vrk list PACKAGE             every entry: plain name, sizes, superseded copies marked
//   vrk check PACKAGE            reads every entry through (decrypt, inflate, CRC)
//   vrk extract PACKAGE FOLDER   the current copy of every name into the folder
//   vrk create PACKAGE FOLDER    a new package of the folder's files
//   vrk append PACKAGE SOURCE    appends every entry of SOURCE to PACKAGE (a merge)
//   vrk optimise PACKAGE         rebuilds PACKAGE without its superseded copies
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ToolOptions.h"
#include "zip/PackageArchive.h"
#include "zip/PackageRebuild.h"

namespace {

namespace fs = std::filesystem;

// Prints the message prefixed with "vrk: " on standard error and gives the failure exit code.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vrk: %s\n", message.c_str());
    return tools::kExitFailure;
}

// The same text answers --help and follows a wrong command line.
const char* const kHelp =
    "usage: vrk list PACKAGE              every entry: plain name, sizes, superseded copies\n"
    "       vrk check PACKAGE             reads every entry through (decrypt, inflate, CRC)\n"
    "       vrk extract PACKAGE FOLDER    the current copy of every name into the folder\n"
    "       vrk create PACKAGE FOLDER     a new package of the folder's files\n"
    "       vrk append PACKAGE SOURCE     appends every entry of SOURCE to PACKAGE\n"
    "       vrk optimise PACKAGE          rebuilds PACKAGE without its superseded copies\n"
    "       vrk --help | --version\n"
    "exit codes: 0 done, 1 failed (the message says why), 2 wrong command line\n";

// Every command line that matches no command ends here with kHelp.
int Usage() {
    return tools::UsageError(kHelp);
}

// The index of the current copy of every plain name: the highest one.
std::map<std::string, uint32_t> CurrentCopies(const zip::CZipArchive& package,
                                              const std::vector<std::string>& names) {
    // A later entry with the same plain name overwrites the earlier index, so the highest one
    // wins; directories are skipped.
    std::map<std::string, uint32_t> current;
    for (uint32_t i = 0; i < package.GetCount(); ++i)
        if (!package.IsDirectory(i))
            current[names[i]] = i;
    return current;
}

int List(zip::CZipArchive& package) {
    const std::vector<std::string> names = zip::PlainNames(package);
    const std::map<std::string, uint32_t> current = CurrentCopies(package, names);
    for (uint32_t i = 0; i < package.GetCount(); ++i) {
        const zip::ZIP_ENTRY_INFO& entry = package.GetEntryInfo(i);
        // Directories are marked first; among files, only the index stored for the name is
        // current, and every other copy of it is superseded.
        const char* state = package.IsDirectory(i)      ? "directory"
                            : current.at(names[i]) == i ? "current"
                                                        : "superseded";
        // Columns: index, uncompressed size, compressed size, state and plain name.
        std::printf("%6u %12llu %12llu %-10s %s\n", i,
                    static_cast<unsigned long long>(entry.nUncompressedSize),
                    static_cast<unsigned long long>(entry.nCompressedSize), state,
                    names[i].c_str());
    }
    return 0;
}

int Check(zip::CZipArchive& package) {
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < package.GetCount(); ++i) {
        if (package.IsDirectory(i))
            continue;
        if (!package.OpenEntry(i))
            return Fail(package.LastError().strText);
        // ReadEntry gives 0 at the end of the entry and a negative count on failure; all bytes
        // read are summed for the report.
        for (ptrdiff_t n; (n = package.ReadEntry(buffer.data(), buffer.size())) != 0;) {
            if (n < 0)
                return Fail(package.LastError().strText);
            bytes += static_cast<uint64_t>(n);
        }
        // A failure reported on closing names the entry's index.
        if (!package.CloseEntry())
            return Fail(package.LastError().strText + " (entry " + std::to_string(i) + ")");
    }
    std::printf("%u entries, %llu bytes: all checked\n", package.GetCount(),
                static_cast<unsigned long long>(bytes));
    return 0;
}

int Extract(zip::CZipArchive& package, const std::string& folder) {
    const std::vector<std::string> names = zip::PlainNames(package);
    for (const auto& [name, index] : CurrentCopies(package, names)) {
        // A name that would leave the folder stops the extraction before anything is written for
        // it; entries before it stay extracted.
        if (!zip::IsContainedName(name))
            return Fail("refusing the entry name \"" + name + "\": it leaves the folder");
        // The entry is written under its plain name.
        if (!package.ExtractFile(index, folder, true, &name))
            return Fail(package.LastError().strText);
    }
    return 0;
}

int Create(const std::string& packagePath, const std::string& folder) {
    if (!fs::is_directory(folder))
        return Fail(folder + " is not a folder");
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, packagePath, zip::OpenMode::Create))
        return Fail(package.LastError().strText);
    std::vector<char> buffer(1 << 20);
    // Every regular file below the folder, at any depth, becomes one entry stored under the
    // encrypted form of its relative "/" path.
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(folder)) {
        if (!file.is_regular_file())
            continue;
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = zip::EncryptName(fs::relative(file.path(), folder).generic_string());
        struct stat status {};
        stat(file.path().c_str(), &status);
        // The entry carries the file's modification time.
        zip::DosDateTime(status.st_mtime, info.nDate, info.nTime);
        info.nUncompressedSize = file.file_size();
        std::ifstream in(file.path(), std::ios::binary);
        bool ok = package.BeginEntry(info);
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            ok = package.WriteEntry(buffer.data(), static_cast<size_t>(in.gcount()));
        }
        // Any failed write or end of entry rolls the new package back.
        if (!ok || !package.EndEntry()) {
            package.RollBack();
            return Fail(package.LastError().strText);
        }
    }
    zip::SetPackageComment(package);
    if (!package.Close()) {
        package.RollBack();
        return Fail(package.LastError().strText);
    }
    return 0;
}

int Append(const std::string& packagePath, const std::string& sourcePath) {
    zip::CZipArchive package;
    zip::CZipArchive source;
    // The source is opened first, so a source that cannot be opened leaves the package untouched.
    if (!zip::OpenPackage(source, sourcePath, zip::OpenMode::Read))
        return Fail(source.LastError().strText);
    if (!zip::OpenPackage(package, packagePath, zip::OpenMode::Update))
        return Fail(package.LastError().strText);
    std::vector<uint8_t> buffer(1 << 20);
    // Every file entry of the source is copied in order, superseded copies included, after the
    // package's own entries, so they take the higher indexes that CurrentCopies treats as current.
    for (uint32_t i = 0; i < source.GetCount(); ++i) {
        if (source.IsDirectory(i))
            continue;
        // A failed copy or close rolls back all of this run's copies; the error text is read
        // before the rollback.
        if (!package.CopyEntry(source, i, buffer)) {
            const std::string why = package.LastError().strText;
            package.RollBack();
            return Fail(why + " (the package is unchanged)");
        }
    }
    if (!package.Close()) {
        const std::string why = package.LastError().strText;
        package.RollBack();
        return Fail(why + " (the package is unchanged)");
    }
    return 0;
}

int Optimise(const std::string& packagePath) {
    // The package is rebuilt into "<package>.temp" and renamed over the original only when
    // complete; a failed rebuild removes the temp file.
    const std::string rebuilt = packagePath + ".temp";
    zip::ZIP_ERROR error;
    if (!zip::RebuildPackage(packagePath, rebuilt, {}, error)) {
        fs::remove(rebuilt);
        return Fail(error.strText + " (the package is unchanged)");
    }
    std::error_code renamed;
    fs::rename(rebuilt, packagePath, renamed);
    return renamed ? Fail("cannot replace " + packagePath + ": " + renamed.message()) : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Standard options are answered before the command line is checked.
    if (const std::optional<int> answered = tools::AnswerStandardOptions(argc, argv, "vrk", kHelp))
        return *answered;
    // Every command needs at least a command word and a package.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string package = argv[2];
    // optimise, create and append open their packages themselves.
    if (command == "optimise" && argc == 3)
        return Optimise(package);
    if (command == "create" && argc == 4)
        return Create(package, argv[3]);
    if (command == "append" && argc == 4)
        return Append(package, argv[3]);
    zip::CZipArchive archive;
    // list, check and extract read the package, opened here in read mode.
    if ((command == "list" || command == "check") && argc == 3) {
        if (!zip::OpenPackage(archive, package, zip::OpenMode::Read))
            return Fail(archive.LastError().strText);
        return command == "list" ? List(archive) : Check(archive);
    }
    if (command == "extract" && argc == 4) {
        if (!zip::OpenPackage(archive, package, zip::OpenMode::Read))
            return Fail(archive.LastError().strText);
        return Extract(archive, argv[3]);
    }
    // An unknown command, or a known one with the wrong number of arguments.
    return Usage();
}
