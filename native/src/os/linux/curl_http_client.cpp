/*
 * Runs one HTTPS GET per call through a libcurl easy handle, with per-request limits on size,
 * total time and stalls. get sets the handle's options and points the header, body and progress
 * callbacks at a Transfer on its stack. After curl_easy_perform, it turns the flags those
 * callbacks set into an error text or an HttpResponse. The size cap is checked twice: against an
 * announced length as headers arrive, and against the bytes actually received.
 */
#include "os/linux/curl_http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace qm::os {

namespace {

// Shared by the callbacks of one get; it lives only for the duration of curl_easy_perform.
struct Transfer {
    const HttpGet* request = nullptr;
    CURL* curl = nullptr;
    std::string body;
    std::uint64_t received = 0;
    bool over_cap = false;
    bool refused = false;
    bool stalled = false;
    curl_off_t last_done = 0;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
};

// libcurl reports -1 while no length is known, which becomes absent here.
std::optional<std::uint64_t> announced_length(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return std::uint64_t(length);
}

// libcurl always passes 1 as the item size, so `size` is the byte count. With a cap of 1000, 900
// bytes received and a piece of 200, 1100 exceeds the cap and the transfer ends.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.received + size > transfer.request->max_bytes) {
        transfer.over_cap = true;
        return 0;  // ends the transfer with a write error
    }
    transfer.received += size;
    // Bytes still count toward the cap and `received` when the body is not kept.
    if (transfer.request->keep_body) transfer.body.append(data, size);
    if (transfer.request->on_piece && size > 0 &&
        !transfer.request->on_piece(std::string_view(data, size), announced_length(transfer.curl))) {
        transfer.refused = true;
        return 0;
    }
    return size;
}

// Refuses a body that announces more than the cap before a byte of it arrives.
std::size_t on_header(char*, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // This runs for every header line, so the check fires as soon as a length is known.
    auto length = announced_length(transfer.curl);
    if (length && *length > transfer.request->max_bytes) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        // Redirects and error pages carry their own lengths; only the final body counts.
        if (status >= 200 && status <= 299) {
            transfer.over_cap = true;
            return 0;
        }
    }
    return size;
}

// Ends the transfer once the body has not grown for the request's stall limit.
int on_progress(void* user, curl_off_t, curl_off_t done, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (done != transfer.last_done) {
        transfer.last_done = done;
        transfer.last_progress = now;
        return 0;
    }
    if (now - transfer.last_progress < transfer.request->stall_timeout) return 0;
    transfer.stalled = true;
    // A nonzero return makes libcurl abort the transfer.
    return 1;
}

void set_time_limits(CURL* c, Transfer& transfer) {
    const HttpGet& request = *transfer.request;
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    // A stall limit of zero or less turns off both the stall check and the connect limit; the
    // total limit still applies.
    if (request.stall_timeout.count() <= 0) return;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls the progress function only when progress is switched on.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::string user_agent, std::optional<std::filesystem::path> trusted_ca)
    : m_user_agent(std::move(user_agent)), m_trusted_ca(std::move(trusted_ca)) {
    static std::once_flag once;
    // Global init runs once per process, even when clients are built on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::get(const HttpGet& request) {
    // The handle is cleaned up on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("request to " + request.url + " failed: cannot create a transfer");
    Transfer transfer{.request = &request, .curl = curl.get()};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Both the first URL and every redirect are limited to https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // An empty proxy turns off the proxy variables libcurl would otherwise read.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Without this, libcurl may use signals for time-outs, which is unsafe in a threaded program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    set_time_limits(c, transfer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, m_user_agent.c_str());
    // With this option, a status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR,
    // which becomes a bodyless response below.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (m_trusted_ca) {
        curl_easy_setopt(c, CURLOPT_CAINFO, m_trusted_ca->c_str());
        // Clearing the directory makes the given file the only trust source.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // HTTP errors are checked first, so a 404 reports its status rather than any flag.
    if (code == CURLE_HTTP_RETURNED_ERROR) return HttpResponse{.status = int(status)};
    if (transfer.over_cap)
        return fail(
            fmt::format("request to {} failed: the response is larger than {} bytes", request.url, request.max_bytes));
    if (transfer.refused) return fail(fmt::format("request to {} failed: the body could not be kept", request.url));
    if (transfer.stalled)
        return fail(fmt::format("request to {} failed: nothing arrived for {:g} seconds", request.url,
                                std::chrono::duration<double>(request.stall_timeout).count()));
    if (code != CURLE_OK)
        return fail(fmt::format("request to {} failed: {}", request.url,
                                error_text[0] ? error_text : curl_easy_strerror(code)));
    // A final status outside 2xx that is not an error (for example 304) returns its status with no
    // body.
    if (status < 200 || status > 299) return HttpResponse{.status = int(status)};
    return HttpResponse{.status = int(status), .body = std::move(transfer.body), .received = transfer.received};
}

}  // namespace qm::os
