/*
 * Tests minisign verification of installers with keys and signatures made by test::TestSigner.
 * Each case runs twice: verify_minisign on bytes in memory, and verify_minisign_file on the digest
 * hash_installer_file takes while reading the file. Both must give the same answer. Further tests
 * cover a digest of other bytes than the signed ones, a trusted comment rewritten after signing,
 * and how signed_version_of reads the version field from a trusted comment.
 */
#include <gtest/gtest.h>

#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "update/installer_file.h"
#include "update/minisign.h"

namespace qm {
namespace {

// The span views the string's own buffer, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The two signers keep their keys in separate subfolders, so the stranger's key differs from the
// deployer's.
struct SigningFixture : ::testing::Test {
    std::filesystem::path dir = test::fresh_dir("signing");
    test::TestSigner signer{dir / "deployer"};
    test::TestSigner stranger{dir / "stranger"};
    std::string installer = "#!/bin/sh\necho installing 0.1.18\n";
};

TEST_F(SigningFixture, AcceptsOnlyTheRightKeyBytesAndVersion) {
    // Key generation can fail, so the test stops at once rather than report false mismatches.
    ASSERT_TRUE(signer.ok() && stranger.ok()) << "minisign could not make keys";
    struct Case {
        const char* name;
        std::string signature;
        std::string pubkey;
        std::string data;
        // Empty means no version is required, as in the "no version rule" case.
        std::optional<std::string_view> version;
        // Empty means the case must be accepted; otherwise this is the exact error expected.
        std::optional<std::string> error;  // none: accepted
    };
    std::string tampered = installer;
    // Flipping one bit keeps the length but changes the signed bytes.
    tampered[3] ^= 1;
    // Each signature is made with the trusted comment given as the second argument; true selects
    // the legacy mode. Fields may be split by spaces or tabs. Exactly one version field must equal
    // the required version exactly, so "0.1.18-rc.1" does not match "0.1.18". Key and Base64
    // errors have their own messages.
    const Case cases[] = {
        {"prehashed", signer.sign(installer, "timestamp:1 version:0.1.18"), signer.pubkey(), installer, "0.1.18", {}},
        {"legacy", signer.sign(installer, "version:0.1.18", true), signer.pubkey(), installer, "0.1.18", {}},
        {"tab separated",
         signer.sign(installer, "timestamp:1\tversion:0.1.18\tfile:setup"),
         signer.pubkey(),
         installer,
         "0.1.18",
         {}},
        {"no version rule", signer.sign(installer, "timestamp:1"), signer.pubkey(), installer, std::nullopt, {}},
        {"another key", stranger.sign(installer, "version:0.1.18"), signer.pubkey(), installer, "0.1.18",
         "the update was signed with another key"},
        {"tampered", signer.sign(installer, "version:0.1.18"), signer.pubkey(), tampered, "0.1.18",
         "the update's signature does not match"},
        {"tampered legacy", signer.sign(installer, "version:0.1.18", true), signer.pubkey(), tampered, "0.1.18",
         "the update's signature does not match"},
        {"no version", signer.sign(installer, "timestamp:1 file:setup"), signer.pubkey(), installer, "0.1.18",
         "the update's signature does not state its version"},
        {"two versions", signer.sign(installer, "version:0.1.18 version:0.1.19"), signer.pubkey(), installer, "0.1.18",
         "the update's signature does not state its version"},
        {"older version", signer.sign(installer, "version:0.1.16"), signer.pubkey(), installer, "0.1.18",
         "the update's signature is for version 0.1.16, not 0.1.18"},
        {"version prefix only", signer.sign(installer, "version:0.1.18-rc.1"), signer.pubkey(), installer, "0.1.18",
         "the update's signature is for version 0.1.18-rc.1, not 0.1.18"},
        {"key is no key", signer.sign(installer, "version:0.1.18"), test::to_base64("hello"), installer, "0.1.18",
         "invalid update public key: expected a minisign public key file"},
        {"signature is no Base64", "!!", signer.pubkey(), installer, "0.1.18", "invalid update signature: not Base64"},
    };
    for (const auto& c : cases) {
        // An empty signature means the signer failed, not that the case is wrong.
        ASSERT_FALSE(c.signature.empty()) << c.name << ": minisign could not sign";
        auto got = verify_minisign(bytes_of(c.data),
                                   {.pubkey = c.pubkey, .signature = c.signature, .signed_version = c.version});
        if (!c.error)
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        else
            EXPECT_EQ(got ? std::string("accepted") : got.error(), *c.error) << c.name;
        // A file on disk with the digest made while it was written answers the same.
        test::write_file_text(dir / "installer", c.data);
        // The file is rewritten for each case, so its digest always matches the case's data.
        auto file = hash_installer_file(dir / "installer");
        ASSERT_TRUE(file) << file.error();
        auto from_file =
            verify_minisign_file(*file, {.pubkey = c.pubkey, .signature = c.signature, .signed_version = c.version});
        // value_or folds acceptance and error into one string, so a single compare covers both
        // outcomes.
        EXPECT_EQ(from_file ? std::string("accepted") : from_file.error(), c.error.value_or("accepted")) << c.name;
    }
}

TEST_F(SigningFixture, AFileChangedAfterItsDigestIsRefused) {
    ASSERT_TRUE(signer.ok());
    // Runs once with a prehashed signature and once with a legacy one.
    for (bool legacy : {false, true}) {
        std::string signature = signer.sign(installer, "version:0.1.18", legacy);
        test::write_file_text(dir / "installer", installer + "appended");
        auto digest = hash_installer_file(dir / "installer");
        // The digest covers the signed bytes plus "appended", not the signed bytes.
        ASSERT_TRUE(digest);
        // The digest of other bytes than the signed ones never passes, whatever is on disk now.
        test::write_file_text(dir / "installer", installer);
        auto got = verify_minisign_file(*digest, {.pubkey = signer.pubkey(), .signature = signature});
        // The two modes refuse with different messages.
        EXPECT_EQ(got ? std::string("accepted") : got.error(),
                  legacy ? "the installer changed while it was checked" : "the update's signature does not match");
    }
}

TEST_F(SigningFixture, AForgedTrustedCommentIsRefused) {
    ASSERT_TRUE(signer.ok());
    // Keep the file signature, rewrite the trusted comment to claim a newer version.
    auto file = *decode_base64(signer.sign(installer, "version:0.1.16"));
    auto at = file.find("version:0.1.16");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of "version:0.1.16". The replacement has the same length, so only the
    // comment's content changes, never the file's layout.
    file.replace(at, 14, "version:0.1.18");
    auto got =
        verify_minisign(bytes_of(installer),
                        {.pubkey = signer.pubkey(), .signature = test::to_base64(file), .signed_version = "0.1.18"});
    ASSERT_FALSE(got);
    // The file signature still matches, so the refusal must come from the global signature over
    // the trusted comment.
    EXPECT_EQ(got.error(), "the update's trusted comment signature does not match");
}

TEST(SignedVersion, ReadsTheSingleVersionField) {
    // A field counts only when its own key is exactly "version". "file:version:2" and "myversion:"
    // do not. An empty value is refused, and so is a second version field even when it is equal.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"version:0.1.18", "0.1.18"},
        {"timestamp:17\tfile:setup\tversion:1.0.0-rc.1", "1.0.0-rc.1"},
        {"timestamp:17 file:version:2", std::nullopt},
        {"myversion:0.1.18", std::nullopt},
        {"version:", std::nullopt},
        {"version:1 version:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(signed_version_of(comment), version) << comment;
}

}  // namespace
}  // namespace qm
