/*
 * Tests the signing module against the minisign command-line tool, run through /bin/sh in a
 * temporary folder, so the tool must be found on the search path. SetUp writes a data file, has
 * the tool make a key pair without a password, parses the tool's public key, and makes a key pair
 * of our own in process. Verify and OurSignature then check or sign that data file. The tests
 * cross-check signatures and key files in both directions, run a table of refused signatures, and
 * cover public key parsing, key id text and trusted comment fields.
 */
#include "sign/Minisign.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sign/Signing.h"
#include "sign/Verification.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

using sign::SignatureCheck;

// Runs a shell line in the folder; the minisign tool reads passwords from its input.
testsupport::RUN_RESULT Shell(const std::string& folder, const std::string& line) {
    // The line runs after changing into the folder, so the key and signature files it uses are
    // named relative to it.
    return testsupport::RunProgram("/bin/sh", {"-c", "cd '" + folder + "' && " + line});
}

class MinisignFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("data.bin", "the file as the publisher made it\n");
        // -W makes the key without a password, so the tool asks nothing. SetUp stops here if the
        // tool is missing or fails.
        ASSERT_EQ(Shell(m_dir.Path(), "minisign -G -W -p tool.pub -s tool.key").nExitCode, 0);
        m_toolKeys = *sign::ParsePublicKeys(m_dir.Read("tool.pub"));
        const auto [pub, secret] = sign::MakeKeyPair();
        m_ourKeys = {pub};
        m_ourSecret = secret;
    }
    sign::SIGNATURE_CHECK Verify(const std::vector<sign::PUBLIC_KEY>& keys,
                                 const std::string& signature,
                                 const std::string& name = "data.bin") {
        return sign::VerifyFile(keys, m_dir.Path() + "data.bin", signature, name);
    }
    // The fixed default timestamp is what the tool's verification output is later searched for.
    std::string OurSignature(uint64_t timestamp = 1700000000) {
        const auto signature = sign::SignFile(m_ourSecret, m_dir.Path() + "data.bin", timestamp);
        return sign::FormatSignature(*signature, "signature from mkpatch");
    }

    testsupport::TempDir m_dir;
    std::vector<sign::PUBLIC_KEY> m_toolKeys;
    std::vector<sign::PUBLIC_KEY> m_ourKeys;
    sign::SECRET_KEY m_ourSecret;
};

// Both of the tool's signature forms are accepted, and the tool accepts ours.
TEST_F(MinisignFiles, WorkWithTheMinisignTool) {
    ASSERT_EQ(Shell(m_dir.Path(), "minisign -S -s tool.key -m data.bin").nExitCode, 0);
    // By default the tool signs a hash of the file. Its timestamp must be later than the fixed one
    // used for our signatures.
    const sign::SIGNATURE_CHECK hashed = Verify(m_toolKeys, m_dir.Read("data.bin.minisig"));
    EXPECT_EQ(hashed.result, SignatureCheck::Valid);
    EXPECT_GT(hashed.nTimestamp, 1700000000u);
    // -l asks for the legacy form. The parsed algorithm confirms that form before it is verified.
    ASSERT_EQ(Shell(m_dir.Path(), "minisign -S -l -s tool.key -m data.bin").nExitCode, 0);
    EXPECT_EQ(sign::ParseSignature(m_dir.Read("data.bin.minisig"))->algorithm,
              sign::SignatureAlgorithm::Legacy);
    EXPECT_EQ(Verify(m_toolKeys, m_dir.Read("data.bin.minisig")).result, SignatureCheck::Valid);

    m_dir.Write("our.pub", sign::FormatPublicKey(m_ourKeys[0]));
    m_dir.Write("data.bin.minisig", OurSignature());
    const testsupport::RUN_RESULT checked =
        Shell(m_dir.Path(), "minisign -V -p our.pub -m data.bin");
    EXPECT_EQ(checked.nExitCode, 0) << checked.strStderr;
    // The tool prints our trusted comment, which must carry the timestamp, the file name and the
    // hashed mark, separated by tabs.
    EXPECT_NE(checked.strStdout.find("timestamp:1700000000\tfile:data.bin\thashed"),
              std::string::npos);
}

// The tool's secret keys, plain and encrypted, sign for us; our own key file signs for it.
TEST_F(MinisignFiles, SecretKeysOfTheToolAndOurs) {
    // std::nullopt means no password is given; the tool's plain key must open without one.
    const auto plain = sign::ParseSecretKey(m_dir.Read("tool.key"), std::nullopt);
    ASSERT_TRUE(plain.key);
    const auto signature = sign::SignFile(*plain.key, m_dir.Path() + "data.bin", 1);
    EXPECT_EQ(Verify(m_toolKeys, sign::FormatSignature(*signature, "x")).result,
              SignatureCheck::Valid);

    ASSERT_EQ(
        Shell(m_dir.Path(), "printf 'pw\\npw\\n' | minisign -G -p enc.pub -s enc.key").nExitCode,
        0);
    const std::string encrypted = m_dir.Read("enc.key");
    // An encrypted key gives NeedsPassword with no password, WrongPassword with a bad one, and a
    // key only with the one it was made with.
    EXPECT_EQ(sign::ParseSecretKey(encrypted, std::nullopt).failure,
              sign::SecretKeyFailure::NeedsPassword);
    EXPECT_EQ(sign::ParseSecretKey(encrypted, "wrong").failure,
              sign::SecretKeyFailure::WrongPassword);
    const auto opened = sign::ParseSecretKey(encrypted, "pw");
    ASSERT_TRUE(opened.key);
    const auto encSignature = sign::SignFile(*opened.key, m_dir.Path() + "data.bin", 2);
    EXPECT_EQ(Verify(*sign::ParsePublicKeys(m_dir.Read("enc.pub")),
                     sign::FormatSignature(*encSignature, "x"))
                  .result,
              SignatureCheck::Valid);

    m_dir.Write("our.key", sign::FormatSecretKey(m_ourSecret));
    m_dir.Write("our.pub", sign::FormatPublicKey(m_ourKeys[0]));
    const testsupport::RUN_RESULT made = Shell(
        m_dir.Path(), "minisign -S -s our.key -m data.bin && minisign -V -p our.pub -m data.bin");
    EXPECT_EQ(made.nExitCode, 0) << made.strStderr;
    const auto reread = sign::ParseSecretKey(m_dir.Read("our.key"), std::nullopt);
    ASSERT_TRUE(reread.key);
    // Reading our key file back must give the same secret bytes.
    EXPECT_EQ(reread.key->key, m_ourSecret.key);
}

TEST_F(MinisignFiles, Refusals) {
    const std::string good = OurSignature();
    const sign::SIGNATURE parsed = *sign::ParseSignature(good);
    std::string carriageReturns; // every line break "\r\r\n", as minisign reads them too
    for (const char c : good)
        carriageReturns += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    // Each case copies the parsed signature, changes one field and formats it again, so only that
    // field differs from the good one.
    auto with = [&](auto change) {
        sign::SIGNATURE changed = parsed;
        change(changed);
        return sign::FormatSignature(changed, "x");
    };
    const auto [otherPub, otherSecret] = sign::MakeKeyPair();
    // A flipped bit in the file signature shows as BadComment, since the trusted comment's
    // signature also covers the file signature. "three lines" cuts the text after the newline that
    // ends the third line, dropping the fourth.
    const struct {
        const char* what;
        std::string signature;
        std::string name;
        SignatureCheck expected;
    } cases[] = {
        {"valid", good, "data.bin", SignatureCheck::Valid},
        {"lines ending in carriage returns", carriageReturns, "data.bin", SignatureCheck::Valid},
        {"published under another name", good, "other.bin", SignatureCheck::WrongName},
        {"trusted comment altered",
         with([](sign::SIGNATURE& s) { s.strTrustedComment += "\tfile:other.bin"; }), "data.bin",
         SignatureCheck::BadComment},
        {"signature bit flipped", with([](sign::SIGNATURE& s) { s.signature[5] ^= 1; }), "data.bin",
         SignatureCheck::BadComment},
        {"another key's id", with([&](sign::SIGNATURE& s) { s.keyId = otherPub.id; }), "data.bin",
         SignatureCheck::UnknownKey},
        {"legacy form of a prehashed signature",
         with([](sign::SIGNATURE& s) { s.algorithm = sign::SignatureAlgorithm::Legacy; }),
         "data.bin", SignatureCheck::BadSignature},
        {"empty", "", "data.bin", SignatureCheck::Malformed},
        {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "data.bin",
         SignatureCheck::Malformed},
        {"a fifth line", good + "more\n", "data.bin", SignatureCheck::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verify(m_ourKeys, c.signature, c.name).result, c.expected);
    }
    // The same signature over a file with one byte changed, and a missing file.
    m_dir.Write("data.bin", "the file as the publisher made iT\n");
    // One changed byte leaves the comment valid but fails the file signature; a missing file gives
    // Unreadable.
    EXPECT_EQ(Verify(m_ourKeys, good).result, SignatureCheck::BadSignature);
    std::filesystem::remove(m_dir.Path() + "data.bin");
    EXPECT_EQ(Verify(m_ourKeys, good).result, SignatureCheck::Unreadable);
    // Signed by a key the file does not list.
    const auto other = sign::SignFile(otherSecret, m_dir.Write("data.bin", "x"), 1);
    EXPECT_EQ(Verify(m_ourKeys, sign::FormatSignature(*other, "x")).result,
              SignatureCheck::UnknownKey);
}

TEST(PublicKeyFiles, Parsing) {
    const auto [first, firstSecret] = sign::MakeKeyPair();
    const auto [second, secondSecret] = sign::MakeKeyPair();
    const std::string one = sign::FormatPublicKey(first);
    const std::string two = sign::FormatPublicKey(second);
    const std::string keyLine = one.substr(one.find('\n') + 1);
    // Blank lines and CRLF may separate key entries. Every key line needs its untrusted comment
    // line before it, and every comment line needs its key.
    const struct {
        const char* what;
        std::string text;
        size_t keys; // 0: refused
    } cases[] = {
        {"one key", one, 1},
        {"two keys, a blank line and CRLF between",
         one + "\r\n" + two.substr(0, two.size() - 1) + "\r\n", 2},
        {"no final line break", one.substr(0, one.size() - 1), 1},
        {"nothing", "", 0},
        {"a key without its comment", keyLine, 0},
        {"a comment without its key", one + "untrusted comment: x\n", 0},
        {"a key of another algorithm", "untrusted comment: x\nRVS" + keyLine.substr(3), 0},
        {"a key one character short", "untrusted comment: x\n" + keyLine.substr(1), 0},
        {"a signature's comment", "trusted comment: x\n" + keyLine, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto keys = sign::ParsePublicKeys(c.text);
        EXPECT_EQ(keys ? keys->size() : 0u, c.keys);
    }
    const auto both = *sign::ParsePublicKeys(one + two);
    EXPECT_EQ(both[1].id, second.id);
    EXPECT_EQ(both[1].key, second.key);
    // The eight id bytes are printed last first, in upper-case hex: {1,…,7,0xab} gives
    // "AB07060504030201".
    EXPECT_EQ(sign::KeyIdText({1, 2, 3, 4, 5, 6, 7, 0xab}), "AB07060504030201");
}

TEST(TrustedComments, Fields) {
    // Fields are tab-separated name:value pairs, and the whole name must match, so "myfile" is not
    // "file". An empty value gives an empty string; a missing field gives no value.
    EXPECT_EQ(sign::CommentField("timestamp:12\tfile:a.zip\thashed", "file"), "a.zip");
    EXPECT_EQ(sign::CommentField("timestamp:12\tfile:a.zip", "timestamp"), "12");
    EXPECT_EQ(sign::CommentField("myfile:a.zip", "file"), std::nullopt);
    EXPECT_EQ(sign::CommentField("file:", "file"), "");
    EXPECT_EQ(sign::CommentField("", "file"), std::nullopt);
}

} // namespace
