#pragma once
// HttpClient over libcurl: https only (redirects too), TLS peer and host always verified, no
// proxy or other setting taken from the environment.
#include <filesystem>
#include <optional>
#include <string>

#include "os/http_client.h"

namespace qm::os {

class CurlHttpClient : public HttpClient {
public:
    // `trusted_ca` replaces the system's certificate authorities; only tests pass one, for the
    // certificate of their local server.
    explicit CurlHttpClient(std::string user_agent, std::optional<std::filesystem::path> trusted_ca = std::nullopt);

    Result<HttpResponse> get(const HttpGet& request) override;

private:
    std::string m_user_agent;
    std::optional<std::filesystem::path> m_trusted_ca;
};

}  // namespace qm::os
