#pragma once
// HTTPS GET as the updater needs it: a whole-request time-out, a cap on the body and the body
// handed over piece by piece as it arrives. Only https addresses are fetched, redirects included.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm::os {

struct HttpGet {
    std::string url;
    std::chrono::seconds timeout{30};
    // A body longer than this ends the request with an error.
    std::uint64_t max_bytes = 0;
    // Each piece of the body as it arrives, with the length the server announced, if any.
    std::function<void(std::string_view piece, std::optional<std::uint64_t> total)> on_piece;
};

struct HttpResponse {
    // The final response's status after redirects.
    int status = 0;
    // Empty unless the status is 2xx.
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Fails on no connection, TLS failures, time-outs, a body cut short or over the cap; a
    // response with any status is a success here.
    virtual Result<HttpResponse> get(const HttpGet& request) = 0;
};

}  // namespace qm::os
