// Peak memory of a large update download that the signature check refuses, on both paths
// (`update_download` and `update_install`), over HTTPS on 127.0.0.1. The installer goes to a
// temporary file as it arrives; the target is a peak of less than 64 MiB above the idle figure.
// Usage: bench_update_memory [MiB, default 400]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "linux/https_test_server.h"
#include "os/events.h"
#include "os/linux/curl_http_client.h"
#include "update/release_manifest.h"
#include "update/update_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Starts a new peak from the current resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Progress events are counted, not kept: keeping them would be the benchmark's own memory.
class CountedEvents : public os::EventSink {
public:
    void emit(std::string_view, const Json&) override { ++count; }
    std::size_t count = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
    const std::uint64_t size = mib << 20;
    fs::path dir = test::fresh_dir("bench-update-memory");
    if (!test::make_test_certificates(dir)) return fmt::print(stderr, "openssl could not make certificates\n"), 1;
    test::TestServer server(dir, QM_UPDATE_TEST_SERVER);
    test::TestSigner signer(dir / "keys");
    if (server.port() == 0 || !signer.ok()) return fmt::print(stderr, "no test server or no minisign\n"), 1;

    os::CurlHttpClient client("Quillmarch/0.1.17", dir / "ca.pem");
    CountedEvents events;
    test::TestApp t("bench-update-memory-app");
    t.services.http = &client;
    t.services.events = &events;
    t.app.updater.pubkey = signer.pubkey();

    // A well-formed signature over other bytes: the download is refused only at the check.
    Json entry = {{"url", server.url("/files/big")},
                  {"signature", signer.sign("other bytes", "timestamp:1 version:0.1.18")},
                  {"size", size}};
    Json manifest = {{"version", "0.1.18"}, {"platforms", {{std::string(platform_key()), entry}}}};
    test::write_file_text(dir / "latest.json", manifest.dump());
    server.set_routes(
        {{"/updates/latest.json", {{"file", (dir / "latest.json").string()}}}, {"/files/big", {{"zeros", size}}}});
    const Json args{{"server", server.url("/app/")}};

    fmt::print("refused download of {} MiB\n", mib);
    for (const char* command : {"update_download", "update_install"}) {
        if (auto offered = t.call("update_check", args); !offered.value || offered.value->is_null())
            return fmt::print(stderr, "no update offered: {}\n", offered.error.value_or("null")), 1;
        const long idle = status_kib("VmRSS");
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        auto answer = t.call(command, command == std::string("update_install") ? Json::object() : args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = status_kib("VmHWM");
        fmt::print("{:16} {:.1f} s, idle {} MiB, peak {} MiB, +{:.1f} MiB above idle (target < 64): {}\n", command,
                   seconds, idle / 1024, peak / 1024, double(peak - idle) / 1024.0, answer.error.value_or("accepted?"));
    }
    fmt::print("progress events: {}\n", events.count);
    fs::remove_all(dir);
    return 0;
}
