/*
 * Handles the publisher's minisign keys. LoadSecretKey parses a secret key, decrypting it with a
 * password from the environment when one is set. SignFiles writes a ".minisig" file beside each
 * published file, and WriteKeyPair makes a new pair. Every file is written through WriteWhole: it
 * fills a temporary file, then renames it into place.
 */
#include "Signatures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/TextFile.h"
#include "sign/Signing.h"

namespace fs = std::filesystem;

std::string LoadSecretKey(const std::string& path, sign::SECRET_KEY& key) {
    const std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text)
        return "cannot read " + path + ": " + std::strerror(errno);
    // The password is optional: an unset variable passes nullopt and lets the parser report
    // whether one was needed.
    const char* password = std::getenv(kPasswordVariable);
    const sign::SECRET_KEY_READ read =
        sign::ParseSecretKey(*text, password ? std::optional<std::string>(password) : std::nullopt);
    if (read.key) {
        key = *read.key;
        return "";
    }
    switch (read.failure) {
    case sign::SecretKeyFailure::NeedsPassword:
        return path + " is encrypted: give its password in " + kPasswordVariable;
    case sign::SecretKeyFailure::WrongPassword:
        return "wrong password for " + path;
    case sign::SecretKeyFailure::Malformed:
        // A malformed key, and any failure not matched above, ends with the generic message.
        break;
    }
    return path + " is not a minisign secret key";
}

namespace {

// Writes a new file whole under a temporary name and renames it in place.
std::string WriteWhole(const fs::path& path, const std::string& text, mode_t mode) {
    const fs::path temp = path.string() + ".temp";
    const platform::CFileDescriptor file(
        open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!file || !platform::WriteAll(file.Get(), text) || fsync(file.Get()) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0)
        return "cannot write " + path.string() + ": " + std::strerror(errno);
    return "";
}

} // namespace

std::string SignFiles(const sign::SECRET_KEY& key, const std::vector<fs::path>& files) {
    // One timestamp serves for all the signatures of a run.
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    // Stops at the first failure; signatures already written stay.
    for (const fs::path& file : files) {
        const std::optional<sign::SIGNATURE> signature = sign::SignFile(key, file.string(), now);
        if (!signature)
            return "cannot read " + file.string() + ": " + std::strerror(errno);
        const std::string error =
            WriteWhole(file.string() + ".minisig",
                       sign::FormatSignature(*signature, "signature from mkpatch"), 0644);
        if (!error.empty())
            return error;
    }
    return "";
}

std::string WriteKeyPair(const std::string& folder) {
    const fs::path secretPath = fs::path(folder) / "publisher.key";
    const fs::path publicPath = fs::path(folder) / "updater.publisher.pub";
    std::error_code error;
    fs::create_directories(folder, error);
    // Both names are checked before anything is written, so one existing file means neither key is
    // written.
    for (const fs::path& path : {secretPath, publicPath})
        if (fs::exists(path, error))
            return path.string() + " exists already: a key pair is never replaced";
    const auto [publicKey, secretKey] = sign::MakeKeyPair();
    // The secret key is readable by its owner only; the public key is written only after it
    // succeeded.
    std::string failure = WriteWhole(secretPath, sign::FormatSecretKey(secretKey), 0600);
    return failure.empty() ? WriteWhole(publicPath, sign::FormatPublicKey(publicKey), 0644)
                           : failure;
}
