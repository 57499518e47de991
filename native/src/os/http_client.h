#pragma once
// HTTPS GET as the updater needs it: a time-out, a cap on the body and the body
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
    // The whole request must end within this; zero sets no such limit.
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // Non-zero: the request fails once this long passes without a byte of the body arriving
    // (connecting included), however long it takes as a whole while bytes keep coming.
    std::chrono::milliseconds stall_timeout{0};
    // A body longer than this ends the request with an error.
    std::uint64_t max_bytes = 0;
    // Each piece of the body as it arrives, with the length the server announced, if any; false
    // ends the request with an error (the receiver could not keep the piece).
    std::function<bool(std::string_view piece, std::optional<std::uint64_t> total)> on_piece;
    // Off when `on_piece` keeps the body itself: the response's body then stays empty, so a large
    // download is never held in memory.
    bool keep_body = true;
};

struct HttpResponse {
    // The final response's status after redirects.
    int status = 0;
    // Empty unless the status is 2xx and the request kept the body.
    std::string body;
    // The bytes of the final body, kept or not.
    std::uint64_t received = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Fails on no connection, TLS failures, time-outs, a body cut short or over the cap; a
    // response with any status is a success here.
    virtual Result<HttpResponse> get(const HttpGet& request) = 0;
};

}  // namespace qm::os
