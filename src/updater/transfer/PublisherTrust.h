// The publisher's signatures on every file fetched from the patch server: "<file>.minisig"
// beside each file on the server, checked against the keys of "updater.publisher.pub"
// before the file is parsed, extracted or merged. Worker thread only.
#pragma once

#include <cstdint>
#include <string>

#include "updater/state/PublisherKeys.h"
#include "updater/transfer/PatchServer.h"

enum class TrustResult {
    Trusted,   // signed by a publisher's key under its own name, or no signature required
    Refused,   // no signature on the server, or one that does not hold
    Unfetched, // the signature could not be fetched (time-out, broken connection)
};

struct TRUST_CHECK {
    TrustResult result = TrustResult::Trusted;
    std::string strReason;   // for a refusal: the signature file and what is wrong with it
    uint64_t nTimestamp = 0; // the signature's time; 0 when its trusted comment gives none
};

class CPublisherTrust {
public:
    // No signatures required.
    CPublisherTrust() = default;
    explicit CPublisherTrust(PUBLISHER_KEYS keys) : m_keys(std::move(keys)) {}

    bool Required() const { return m_keys.bRequired; }

    // Fetches "<serverName>.minisig" into "<localName>.minisig" in the base directory and
    // checks the local file against it, as the file published under serverName's last
    // component. The signature is removed once read: it is fetched anew with its file.
    TRUST_CHECK Check(CPatchServer& server, const std::string& serverName,
                      const std::string& localName) const;

private:
    PUBLISHER_KEYS m_keys;
};

// A signature file's name beside its file.
std::string SignatureName(const std::string& fileName);
