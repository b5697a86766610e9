// The minisign readers on any text: public-key files, signature files (checked against a
// fixed file and key), secret-key files without a password. No crash, and a signature
// that parses is written back to the same fields.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sign/Minisign.h"
#include "sign/Signing.h"
#include "sign/Verification.h"

namespace {

std::string g_file; // a file to check signatures against
std::vector<sign::PUBLIC_KEY> g_keys;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The file and the key of the seed signatures, so that inputs reach every check.
    const int fd = memfd_create("signed", 0);
    if (fd < 0 || write(fd, "hello\n", 6) != 6)
        std::abort();
    g_file = "/proc/self/fd/" + std::to_string(fd);
    g_keys =
        *sign::ParsePublicKeys("untrusted comment: the seeds' "
                               "key\nRWSWNzi0HQrbm0Ea6KimsRnf6Z5niNyp/ycthAx1OItXRx5lxGiPyetj\n");
    g_keys.push_back(sign::MakeKeyPair().first);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto keys = sign::ParsePublicKeys(text)) {
        for (const sign::PUBLIC_KEY& key : *keys)
            if (sign::ParsePublicKeys(sign::FormatPublicKey(key))->front().key != key.key)
                std::abort();
    }
    if (const auto signature = sign::ParseSignature(text)) {
        const auto again = sign::ParseSignature(sign::FormatSignature(*signature, "again"));
        if (!again || again->signature != signature->signature ||
            again->strTrustedComment != signature->strTrustedComment)
            std::abort();
    }
    (void)sign::VerifyFile(g_keys, g_file, text, "f.txt");
    (void)sign::ParseSecretKey(text, std::nullopt);
    (void)sign::CommentField(text, "file");
    return 0;
}
