#pragma once
// In-memory stand-ins for the updater's platform services: an HTTP server of fixed answers, an
// installer host that records what it was asked to run, and an event sink.
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "os/events.h"
#include "os/http_client.h"
#include "os/installer_host.h"

namespace qm::test {

struct FakeRoute {
    int status = 200;
    std::string body;
    // Whether the length is announced before the body.
    bool announce_length = true;
    // The body arrives in pieces of this size.
    std::size_t piece = 4;
    // Set to fail the request as a lost connection would.
    std::optional<std::string> error;
    // When set, the answer waits until this is ready (a slow server).
    std::shared_future<void> hold;
    // Called after each piece was handed over, with the bytes sent so far.
    std::function<void(std::size_t sent)> after_piece;
};

class FakeHttpClient : public os::HttpClient {
public:
    void route(const std::string& url, FakeRoute answer) {
        std::lock_guard lock(m_mutex);
        m_routes[url] = std::move(answer);
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void clear_requests() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

    Result<os::HttpResponse> get(const os::HttpGet& request) override {
        FakeRoute answer;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.url);
            auto it = m_routes.find(request.url);
            if (it == m_routes.end()) return fail("request to " + request.url + " failed: Could not connect to server");
            answer = it->second;
        }
        if (answer.hold.valid()) answer.hold.wait();
        if (answer.error) return fail(*answer.error);
        if (answer.status < 200 || answer.status > 299) return os::HttpResponse{.status = answer.status};
        std::optional<std::uint64_t> total;
        if (answer.announce_length) total = answer.body.size();
        os::HttpResponse response{.status = answer.status};
        for (std::size_t at = 0; at < answer.body.size(); at += answer.piece) {
            std::string_view piece = std::string_view(answer.body).substr(at, answer.piece);
            if (response.received + piece.size() > request.max_bytes)
                return fail("request to " + request.url + " failed: the response is larger than " +
                            std::to_string(request.max_bytes) + " bytes");
            response.received += piece.size();
            if (request.keep_body) response.body += piece;
            if (request.on_piece && !request.on_piece(piece, total))
                return fail("request to " + request.url + " failed: the body could not be kept");
            if (answer.after_piece) answer.after_piece(at + piece.size());
        }
        return response;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, FakeRoute> m_routes;
    std::vector<std::string> m_requests;
};

class FakeInstaller : public os::InstallerHost {
public:
    struct Start {
        std::string bytes;
        std::vector<std::string> args;
    };
    std::optional<std::string> start_error;

    // Records the file's bytes as they are when the host is asked to start them.
    Status start(const os::InstallerFile& installer, const std::vector<std::string>& args) override {
        std::ifstream in(installer.path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::lock_guard lock(m_mutex);
        m_starts.push_back(Start{std::move(bytes), args});
        if (start_error) return fail(*start_error);
        return {};
    }
    void end_program() override {
        std::lock_guard lock(m_mutex);
        ++m_ends;
    }
    std::vector<Start> starts() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    int ends() const {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Start> m_starts;
    int m_ends = 0;
};

class RecordedEvents : public os::EventSink {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

}  // namespace qm::test
