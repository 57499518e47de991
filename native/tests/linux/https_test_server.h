/*
 * Provides an HTTPS server fixture for tests. make_test_certificates writes a throwaway CA and a
 * server certificate into a directory by running the openssl command line. TestServer then starts
 * node on a script, passing it server.pem and server.key from that same directory plus a
 * routes.json file, so the certificates must be made there first. The constructor writes an empty
 * routes object before spawning, and set_routes rewrites that file later. The port comes from the
 * first line the child prints on stdout, and the destructor stops and reaps the child.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 (update_test_server.mjs) with a certificate from a throwaway
// test CA, for the updater's tests and benchmarks.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "lib/json.h"

namespace qm::test {

namespace fs = std::filesystem;

// A throwaway CA and a server certificate for 127.0.0.1 and localhost, made with openssl.
inline bool make_test_certificates(const fs::path& dir) {
    // Turns a file name into its path string inside `dir`, the form openssl's arguments take.
    auto p = [&](const char* name) { return (dir / name).string(); };
    // The third openssl call reads this file through -extfile. It gives the server certificate its
    // addresses and marks it as a non-CA certificate for server authentication.
    write_file_text(
        dir / "server.ext",
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The three steps run in order and stop at the first nonzero exit through &&. They make a
    // self-signed P-256 CA valid for two days, then a server key and CSR, then the CSR signed by
    // that CA.
    return run_program({"openssl",
                        "req",
                        "-x509",
                        "-newkey",
                        "ec",
                        "-pkeyopt",
                        "ec_paramgen_curve:prime256v1",
                        "-nodes",
                        "-keyout",
                        p("ca.key"),
                        "-out",
                        p("ca.pem"),
                        "-days",
                        "2",
                        "-subj",
                        "/CN=Quillmarch test CA",
                        "-addext",
                        "basicConstraints=critical,CA:TRUE",
                        "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
                       true) == 0 &&
           run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"},
                       true) == 0 &&
           run_program({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                        "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")},
                       true) == 0;
}

class TestServer {
public:
    // `script` is update_test_server.mjs; the tests find it beside their source file.
    TestServer(const fs::path& dir, const fs::path& script) : m_routes(dir / "routes.json") {
        // The routes file is written before the server starts, so it exists when the script is
        // handed its path.
        set_routes(Json::object());
        int out[2];
        // If the pipe fails, m_pid stays -1 and m_port stays 0, so the destructor signals nothing.
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, and the child closes its copy of the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{"node", script.string(), (dir / "server.pem").string(),
                                      (dir / "server.key").string(), m_routes.string()};
        // argv points into the strings held by args, so args must live until the spawn call
        // returns.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawnp looks up node on PATH; on failure m_pid goes back to -1.
        if (posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent closes its write end before this, so read returns 0 once no writer is left. A
        // child that never prints a line, or a spawn that failed, then ends the loop instead of
        // blocking it.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // A first line of "43567" gives port 43567; an empty line leaves the port at 0.
        if (!line.empty()) m_port = std::stoi(line);
    }
    ~TestServer() {
        // Only a spawned child is signalled, and it is waited for so no zombie is left.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }
    // Replaces the whole routes file with the dumped JSON.
    void set_routes(const Json& routes) { write_file_text(m_routes, routes.dump()); }

private:
    fs::path m_routes;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace qm::test
