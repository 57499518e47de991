/*
 * Tests update_endpoint. It turns a server address into the https origin followed by
 * /updates/latest.json, and drops any path, query, fragment, credentials and default port.
 * Addresses with another scheme fail with "insecure_server". Addresses that cannot be parsed fail
 * with "bad_server".
 */
#include <gtest/gtest.h>

#include "update/server_url.h"

namespace qm {
namespace {

TEST(UpdateEndpoint, ResolvesAgainstTheServerOrigin) {
    // The scheme and host are lowercased, ":443" is dropped, surrounding spaces are trimmed, and
    // IPv6 hosts keep their brackets.
    const std::pair<const char*, const char*> cases[] = {
        {"https://chat.example.org", "https://chat.example.org/updates/latest.json"},
        {"https://chat.example.org/", "https://chat.example.org/updates/latest.json"},
        {"https://chat.example.org/app/", "https://chat.example.org/updates/latest.json"},
        {"https://chat.example.org:8443/app/x?y=1#z", "https://chat.example.org:8443/updates/latest.json"},
        {"HTTPS://Chat.Example.ORG:443", "https://chat.example.org/updates/latest.json"},
        {"  https://127.0.0.1:9/  ", "https://127.0.0.1:9/updates/latest.json"},
        {"https://localhost:1420", "https://localhost:1420/updates/latest.json"},
        {"https://[::1]:8443", "https://[::1]:8443/updates/latest.json"},
        // Credentials in the address are never sent along.
        {"https://user:pw@chat.example.org", "https://chat.example.org/updates/latest.json"},
    };
    for (auto [server, endpoint] : cases) {
        auto got = update_endpoint(server);
        ASSERT_TRUE(got) << server << ": " << got.error();
        EXPECT_EQ(*got, endpoint) << server;
    }
}

TEST(UpdateEndpoint, RefusesInsecureAndBadAddresses) {
    // Plain http is refused even for localhost and loopback. A non-ASCII host, a port above 65535,
    // a half-bracketed or invalid IPv6 host, and a scheme not starting with a letter all count as
    // bad.
    const std::pair<const char*, const char*> cases[] = {
        {"http://chat.example.org", "insecure_server"},
        {"http://localhost:1420", "insecure_server"},
        {"http://127.0.0.1", "insecure_server"},
        {"ftp://chat.example.org", "insecure_server"},
        {"wss://chat.example.org", "insecure_server"},
        {"mailto:x@example.org", "insecure_server"},
        {"", "bad_server"},
        {"chat.example.org", "bad_server"},
        {"not a url", "bad_server"},
        {"https://", "bad_server"},
        {"https://exa mple.org", "bad_server"},
        {"https://chat.example.org:65536", "bad_server"},
        {"https://chat.example.org:8x", "bad_server"},
        {"https://[::1", "bad_server"},
        {"https://[zz::1]/", "bad_server"},
        {"https://ex\xc3\xa4mple.org", "bad_server"},
        {"1https://chat.example.org", "bad_server"},
    };
    for (auto [server, error] : cases) {
        auto got = update_endpoint(server);
        // The message, with *got, is only built when the assertion fails, that is, when got holds
        // a value.
        ASSERT_FALSE(got) << server << " gave " << *got;
        EXPECT_EQ(got.error(), error) << server;
    }
}

}  // namespace
}  // namespace qm
