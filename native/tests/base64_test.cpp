#include "lib/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qm::base64_decode;
using qm::base64_encode;

std::vector<unsigned char> bytes_of(const qm::SecretBytes& secret) {
    return {secret.data(), secret.data() + secret.size()};
}

TEST(Base64, KnownTexts) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x01}, "AAE="},
        {std::vector<unsigned char>(32, 0xFF), "//////////////////////////////////////////8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(bytes_of(*decoded), c.bytes) << c.text;
    }
}

TEST(Base64, SizesOfKeysAndEnvelopes) {
    for (std::size_t size : {32u, 80u}) {
        std::string text = base64_encode(std::vector<unsigned char>(size, 7));
        EXPECT_EQ(text.size(), size == 32 ? 44u : 108u);
        EXPECT_TRUE(text.ends_with("=") && !text.ends_with("==")) << text;
    }
}

TEST(Base64, RoundTripsEveryShortLength) {
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<unsigned char> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 37 + n);
        auto decoded = base64_decode(base64_encode(data));
        ASSERT_TRUE(decoded) << n;
        EXPECT_EQ(bytes_of(*decoded), data) << n;
    }
}

// Texts that lenient decoders take but that are not the canonical form of any byte string.
TEST(Base64, RefusesNonCanonicalTexts) {
    const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0..31
    ASSERT_TRUE(base64_decode(key));
    const std::string cases[] = {
        key.substr(0, 43),  // padding left out
        key + "=",          // one "=" too many
        key + "\n",         // trailing line break
        key.substr(0, 20) + "\n" + key.substr(20),
        key.substr(0, 20) + "\r\n" + key.substr(20),
        " " + key,
        key.substr(0, 42) + "9=",  // unused low bits of the last symbol not zero
        "Zh==",                    // one byte, unused bits set
        "Zm9=",                    // two bytes, unused bits set
        "Zg=",                     // short padding
        "Zg",                      // no padding
        "Zg===",
        "Zg==Zg==",  // padding inside the text
        "Zm8=Zm9v",
        "====",
        "A===",
        "AA=A",
        "-_-_",  // URL-safe alphabet
        "Zm9v\t",
        std::string("Zm9v\0", 5),
        std::string("Zm\0v", 4),
        "Zm9v====",
        "Zm9\xc3\xa9",
    };
    for (const auto& text : cases) EXPECT_FALSE(base64_decode(text)) << '"' << text << '"';
}

}  // namespace
