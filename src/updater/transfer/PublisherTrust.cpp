#include "updater/transfer/PublisherTrust.h"

#include <filesystem>
#include <optional>

#include "platform/TextFile.h"
#include "sign/Verification.h"
#include "updater/state/BaseDirectory.h"

namespace {

// Far more than any signature file (four lines, the trusted comment at most 8 KiB).
constexpr uintmax_t kLargestSignatureFile = 16 * 1024;

// The signature's text, or nullopt for a file that cannot be one.
std::optional<std::string> ReadSignature(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kLargestSignatureFile)
        return std::nullopt;
    return platform::ReadWholeFile(path);
}

} // namespace

std::string SignatureName(const std::string& fileName) {
    return fileName + ".minisig";
}

TRUST_CHECK CPublisherTrust::Check(CPatchServer& server, const std::string& serverName,
                                   const std::string& localName) const {
    if (!m_keys.bRequired)
        return {};
    const std::string signatureName = SignatureName(localName);
    if (m_keys.keys.empty())
        return {TrustResult::Refused, m_keys.strProblem};
    switch (server.Fetch(SignatureName(serverName), signatureName)) {
    case CPatchServer::FetchResult::Arrived:
        break;
    case CPatchServer::FetchResult::Absent:
        return {TrustResult::Refused, SignatureName(serverName) + ": not on the server"};
    case CPatchServer::FetchResult::Failed:
        return {TrustResult::Unfetched, SignatureName(serverName) + ": not fetched"};
    }
    const std::string signaturePath = BaseDirectory() + signatureName;
    const std::optional<std::string> text = ReadSignature(signaturePath);
    std::error_code ignored;
    std::filesystem::remove(signaturePath, ignored);
    const std::string published = std::filesystem::path(serverName).filename().string();
    const sign::SIGNATURE_CHECK checked =
        text ? sign::VerifyFile(m_keys.keys, BaseDirectory() + localName, *text, published)
             : sign::SIGNATURE_CHECK{sign::SignatureCheck::Malformed};
    if (checked.result != sign::SignatureCheck::Valid)
        return {TrustResult::Refused,
                SignatureName(serverName) + ": " + sign::CheckText(checked.result)};
    return {TrustResult::Trusted, {}, checked.nTimestamp};
}
