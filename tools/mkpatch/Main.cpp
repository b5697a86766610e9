// mkpatch: publishes revisions of the installation for the updater.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PatchSet.h"
#include "ProgressLine.h"
#include "Signatures.h"
#include "ToolOptions.h"

namespace {

// Printed on standard output for --help and on standard error for every wrong command line.
const char* const kHelp =
    "usage:\n"
    "  mkpatch revision --old DIR --new DIR --revision R --out SERVER\n"
    "                   [--volume-size BYTES] [--prepare] [--sign KEY]\n"
    "      Compares two installations and writes the patch archive R.zip into SERVER:\n"
    "      every added or changed file under its path in the installation; for a package\n"
    "      archive (.vrk) present in both, a package source holding only its new or changed\n"
    "      entries; a new package whole. --volume-size splits the archive into R.z01, R.z02,\n"
    "      ... and R.zip. Appends its lines to SERVER/revisions_v2.txt (or to\n"
    "      prepare_revision_v2.txt with --prepare). R must be above every listed revision.\n"
    "      Files removed between the installations are listed as warnings: a patch cannot\n"
    "      remove files.\n"
    "  mkpatch packages --tree DIR --revision R --out SERVER [--volume-size BYTES]\n"
    "                   [--sign KEY]\n"
    "      Writes the full copy of every package archive under DIR/vx as\n"
    "      SERVER/VRK_FOLDER/<name>.zip (split when asked), and\n"
    "      SERVER/VRK_FOLDER/vrk_file_list.txt naming them at revision R.\n"
    "  mkpatch keygen --out DIR\n"
    "      Writes a new key pair: DIR/publisher.key (keep it secret) and\n"
    "      DIR/updater.publisher.pub (ship it in the game's folder: the updater then\n"
    "      installs only files signed with the key).\n"
    "\n"
    "  mkpatch --help | --version\n"
    "\n"
    "  --sign KEY writes a minisign signature \"<file>.minisig\" beside every file written\n"
    "  (archives, volumes, lists). KEY is a minisign secret-key file; the password of an\n"
    "  encrypted one is read from the environment variable MKPATCH_KEY_PASSWORD.\n"
    "  Progress (files and bytes) goes to standard error when it is a terminal.\n"
    "\n"
    "exit codes: 0 done, 1 failed (the message says why), 2 wrong command line\n";

// Prints the message with the "mkpatch: " prefix and gives exit code 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mkpatch: %s\n", message.c_str());
    return tools::kExitFailure;
}

// "--name value" pairs and "--flag"s after the command.
bool ParseOptions(int argc, char** argv, std::map<std::string, std::string>& options) {
    // Starts at 2 because argv[1] is the command.
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // Any word that does not begin with "--" rejects the whole command line.
        if (name.rfind("--", 0) != 0)
            return false;
        if (name == "--prepare") {
            // try_emplace stores an empty value and leaves an existing entry alone.
            options.try_emplace(name); // a flag: present, without a value
        } else if (i + 1 < argc) {
            // A repeated option keeps its last value.
            options[name] = argv[++i];
        } else {
            // An option with no value after it, such as a trailing "--out", makes the command line
            // wrong.
            return false;
        }
    }
    return true;
}

// An absent option returns !required and leaves value untouched. A present one must be all decimal
// text: "12" gives 12, while "12x" or an empty value fails.
bool Number(const std::map<std::string, std::string>& options, const char* name, uint64_t& value,
            bool required) {
    auto found = options.find(name);
    if (found == options.end())
        return !required;
    char* end = nullptr;
    value = std::strtoull(found->second.c_str(), &end, 10);
    return !found->second.empty() && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered =
            tools::AnswerStandardOptions(argc, argv, "mkpatch", kHelp))
        return *answered;
    if (argc < 2)
        return tools::UsageError(kHelp);
    const std::string command = argv[1];
    std::map<std::string, std::string> options;
    // keygen takes exactly one option, --out. Any other keygen line falls through, finds no
    // --revision and ends with the usage error.
    if (command == "keygen" && ParseOptions(argc, argv, options) && options.size() == 1 &&
        options.count("--out")) {
        const std::string error = WriteKeyPair(options["--out"]);
        return error.empty() ? 0 : Fail(error);
    }
    uint64_t revision = 0, volumeSize = 0;
    // The revision must lie between 1 and 0x7FFFFFFF, so the int32_t casts below keep its value;
    // --out is required by both publishing commands.
    if (!ParseOptions(argc, argv, options) || !Number(options, "--revision", revision, true) ||
        revision == 0 || revision > 0x7FFFFFFF ||
        !Number(options, "--volume-size", volumeSize, false) || !options.count("--out")) {
        return tools::UsageError(kHelp);
    }
    // A command counts only with its required folders, so "revision" without --new gets exit code
    // 2.
    const bool revisionCommand =
        command == "revision" && options.count("--old") && options.count("--new");
    const bool packagesCommand = command == "packages" && options.count("--tree");
    if (!revisionCommand && !packagesCommand) {
        return tools::UsageError(kHelp);
    }
    // The key is read before any work: a wrong password costs nothing.
    sign::SECRET_KEY key;
    const bool signing = options.count("--sign") > 0;
    if (signing) {
        const std::string error = LoadSecretKey(options["--sign"], key);
        if (!error.empty())
            return Fail(error);
    }
    // Collects every file the publishing step writes, so that they can all be signed once
    // publishing is done.
    std::vector<std::filesystem::path> written;
    std::string error;
    CProgressLine progressLine;
    auto progress = [&progressLine](const PUBLISH_PROGRESS& p) { progressLine.Show(p); };
    if (revisionCommand) {
        std::vector<std::string> warnings;
        error = PublishRevision({options["--old"], options["--new"], static_cast<int32_t>(revision),
                                 options["--out"], volumeSize, options.count("--prepare") > 0,
                                 progress},
                                warnings, written);
        // Ends the progress line before the warnings are printed, so they appear on lines of their
        // own.
        progressLine.End();
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "mkpatch: warning: %s\n", warning.c_str());
    } else {
        error = PublishPackages({options["--tree"], static_cast<int32_t>(revision),
                                 options["--out"], volumeSize, progress},
                                written);
    }
    progressLine.End();
    // Signs only when publishing succeeded; a signing error becomes the exit message.
    if (error.empty() && signing)
        error = SignFiles(key, written);
    return error.empty() ? 0 : Fail(error);
}
