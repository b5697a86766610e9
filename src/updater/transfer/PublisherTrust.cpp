/*
 * Checks a file fetched from the patch server against the publisher's detached signature. The
 * signature is fetched beside the file, read into memory and its local copy deleted, whatever the
 * fetch gave. Fetch outcomes become a refusal, or Unfetched for a failed transfer. A signature
 * that arrived is verified against the publisher keys, and its timestamp travels with a Trusted
 * result. When signatures are not required, every file passes unchecked.
 */
#include "updater/transfer/PublisherTrust.h"

#include <filesystem>
#include <optional>

#include "platform/TextFile.h"
#include "sign/Verification.h"
#include "updater/state/BaseDirectory.h"

namespace {

// Far more than any signature file (four lines, the trusted comment at most 8 KiB).
constexpr uint64_t kLargestSignatureFile = 16 * 1024;

} // namespace

std::string SignatureName(const std::string& fileName) {
    return fileName + ".minisig";
}

TRUST_CHECK CPublisherTrust::Check(CPatchServer& server, const std::string& serverName,
                                   const std::string& localName) const {
    if (!m_keys.bRequired)
        return {};
    // Required but without keys: every file is refused, with the keys' own problem text as the
    // reason.
    if (m_keys.keys.empty())
        return {TrustResult::Refused, m_keys.strProblem};
    const std::string signatureServerName = SignatureName(serverName);
    const std::string signaturePath = BaseDirectory() + SignatureName(localName);
    // The fetch is capped at kLargestSignatureFile; a longer file comes back as TooLong.
    const CPatchServer::FetchResult fetched =
        server.Fetch(signatureServerName, SignatureName(localName), kLargestSignatureFile);
    // Read only when the file arrived, with the same cap; a failed read leaves nullopt, which
    // becomes Malformed below.
    const std::optional<std::string> text =
        fetched == CPatchServer::FetchResult::Arrived
            ? platform::ReadWholeFile(signaturePath, kLargestSignatureFile)
            : std::nullopt;
    // Read once, the signature goes: it is fetched anew with its file.
    std::error_code ignored;
    // Removed before the switch, so every return path, refusals included, leaves no signature
    // behind.
    std::filesystem::remove(signaturePath, ignored);
    switch (fetched) {
    case CPatchServer::FetchResult::Arrived:
        break;
    case CPatchServer::FetchResult::Absent:
        return {TrustResult::Refused, signatureServerName + ": not on the server"};
    case CPatchServer::FetchResult::TooLong:
        return {TrustResult::Refused, signatureServerName + ": too long for a signature"};
    case CPatchServer::FetchResult::Failed:
        return {TrustResult::Unfetched, signatureServerName + ": not fetched"};
    }
    // Only the last path component counts, e.g. "patches/123.zip" is verified as "123.zip".
    const std::string published = std::filesystem::path(serverName).filename().string();
    const sign::SIGNATURE_CHECK checked =
        text ? sign::VerifyFile(m_keys.keys, BaseDirectory() + localName, *text, published)
             : sign::SIGNATURE_CHECK{sign::SignatureCheck::Malformed};
    // Any result other than Valid refuses, e.g. "123.zip.minisig: " followed by the check's text.
    if (checked.result != sign::SignatureCheck::Valid)
        return {TrustResult::Refused, signatureServerName + ": " + sign::CheckText(checked.result)};
    return {TrustResult::Trusted, {}, checked.nTimestamp};
}
