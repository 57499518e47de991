#include <gtest/gtest.h>

#include "lib/invite.h"

namespace {

using qm::normalize_host;
using qm::parse_invite_link;

// A null expected value means the link must be rejected.
struct InviteCase {
    const char* link;
    const char* expected;  // nullptr: not an invite
};

TEST(InviteLink, Table) {
    // Three 63-letter labels, one 61-letter label and three dots add up to 253 characters. This is
    // accepted, while adding one more letter to the first label is rejected.
    const std::string host253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(61, 'd');
    ASSERT_EQ(host253.size(), 253u);
    const InviteCase cases[] = {
        {"quillmarch://invite/chat.example.org/AbCd1234", "https://chat.example.org/invite/AbCd1234"},
        {"quillmarch://invite/chat.example.org/AbCd1234/", "https://chat.example.org/invite/AbCd1234"},
        {"quillmarch://invite/chat.example.org/AbCd1234//", nullptr},
        {"quillmarch://invite/localhost:8080/abcdefgh", "http://localhost:8080/invite/abcdefgh"},
        {"quillmarch://invite/127.0.0.1/abcdefgh", "http://127.0.0.1/invite/abcdefgh"},
        {"quillmarch://invite/localhost.example.org/abcdefgh", "https://localhost.example.org/invite/abcdefgh"},
        {"quillmarch://invite/Chat.Example.ORG:0443/XyZ12345", "https://chat.example.org:0443/invite/XyZ12345"},
        {"QUILLMARCH://invite/chat.example.org/abcdefgh", nullptr},
        {"quillmarch://Invite/chat.example.org/abcdefgh", nullptr},
        {"quillmarch://invite/chat.example.org", nullptr},
        {"quillmarch://invite/", nullptr},
        {"quillmarch://invite", nullptr},
        {"quillmarch://invite/chat.example.org/abcdefg", nullptr},
        {"quillmarch://invite/chat.example.org/abcdefghabcdefghabcdefghabcdefgh",
         "https://chat.example.org/invite/abcdefghabcdefghabcdefghabcdefgh"},
        {"quillmarch://invite/chat.example.org/abcdefghabcdefghabcdefghabcdefghi", nullptr},
        {"quillmarch://invite/chat.example.org/abcd-efgh", nullptr},
        {"quillmarch://invite/chat.example.org/abcd_efgh", nullptr},
        {"quillmarch://invite/chat.example.org/abcd/efgh", nullptr},
        {"quillmarch://invite/-chat.example.org/abcdefgh", nullptr},
        {"quillmarch://invite/chat.example.org./abcdefgh", nullptr},
        {"quillmarch://invite/chat..example.org/abcdefgh", nullptr},
        {"quillmarch://invite/chat_x.example.org/abcdefgh", nullptr},
        {"quillmarch://invite/[::1]/abcdefgh", nullptr},
        {"quillmarch://invite/h\xc3\xa9st/abcdefgh", nullptr},
        {"quillmarch://invite/host:0/abcdefgh", nullptr},
        {"quillmarch://invite/host:65536/abcdefgh", nullptr},
        {"quillmarch://invite/host:123456/abcdefgh", nullptr},
        {"quillmarch://invite/host:/abcdefgh", nullptr},
        {"quillmarch://invite/host:80a/abcdefgh", nullptr},
        {"quillmarch://invite/host:1/abcdefgh", "https://host:1/invite/abcdefgh"},
        {"quillmarch://invite/host:65535/abcdefgh", "https://host:65535/invite/abcdefgh"},
        {"quillmarch://invite/localhost:08080/abcdefgh", "http://localhost:08080/invite/abcdefgh"},
    };
    // Comparing optionals means a wrong acceptance prints the URL it produced.
    for (const auto& c : cases) {
        auto got = parse_invite_link(c.link);
        if (c.expected)
            EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.link;
        else
            EXPECT_EQ(got, std::nullopt) << c.link;
    }
    EXPECT_EQ(parse_invite_link("quillmarch://invite/" + host253 + "/abcdefgh"),
              "https://" + host253 + "/invite/abcdefgh");
    EXPECT_EQ(parse_invite_link("quillmarch://invite/a" + host253 + "/abcdefgh"), std::nullopt);
}

// The whole text, port included, is lowercased. An empty host, a leading ':', two ports or a label
// that starts or ends with '-' or '.' gives nullopt.
TEST(HostRule, LowerCasesWholeTextAndKeepsPortAsWritten) {
    EXPECT_EQ(normalize_host("LocalHost:0080"), "localhost:0080");
    EXPECT_EQ(normalize_host("a"), "a");
    EXPECT_EQ(normalize_host(""), std::nullopt);
    EXPECT_EQ(normalize_host(":80"), std::nullopt);
    EXPECT_EQ(normalize_host("host:80:90"), std::nullopt);
    EXPECT_EQ(normalize_host("host-"), std::nullopt);
    EXPECT_EQ(normalize_host(".host"), std::nullopt);
}

TEST(HostRule, LocalHosts) {
    EXPECT_TRUE(qm::is_local_host("localhost"));
    EXPECT_TRUE(qm::is_local_host("localhost:3000"));
    EXPECT_TRUE(qm::is_local_host("127.0.0.1:1"));
    EXPECT_FALSE(qm::is_local_host("localhost.example"));
    EXPECT_FALSE(qm::is_local_host("127.0.0.2"));
}

// No port at all is accepted. A written port must be plain digits, may have leading zeros, and
// must be 1 to 65535. Signs, spaces, letters and empty text are rejected.
TEST(PortRule, Table) {
    EXPECT_TRUE(qm::parse_port(std::nullopt));
    for (const char* ok : {"1", "65535", "08080", "00001"}) EXPECT_TRUE(qm::parse_port(ok)) << ok;
    for (const char* bad : {"", "0", "65536", "000000", "8o80", "-1", "+80", " 80"})
        EXPECT_FALSE(qm::parse_port(bad)) << bad;
}

}  // namespace
