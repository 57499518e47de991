#pragma once
// Update signing as a deployer does it, with Debian's minisign tool: a fresh key pair per test
// (never stored in the repository) and signatures in the form the release manifest carries.
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qm::test {

// Runs a program without a shell and answers its exit status (-1 when it could not start);
// `quiet` also silences its standard error.
inline int run_program(std::vector<std::string> args, bool quiet = false) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
}

inline std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

class TestSigner {
public:
    // A new key pair in `dir`, without a password.
    explicit TestSigner(std::filesystem::path dir) : m_dir(std::move(dir)) {
        std::filesystem::create_directories(m_dir);
        m_ok = run_program({"minisign", "-G", "-f", "-W", "-p", (m_dir / "key.pub").string(), "-s",
                            (m_dir / "key.sec").string()}) == 0;
        m_pubkey = to_base64(read_file_text(m_dir / "key.pub"));
    }

    bool ok() const { return m_ok; }
    // Base64 of the public-key file, as the updater settings hold it.
    const std::string& pubkey() const { return m_pubkey; }

    // Base64 of the signature file; empty when minisign failed.
    std::string sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) {
        auto file = m_dir / ("signed-" + std::to_string(m_count++));
        write_file_text(file, bytes);
        std::vector<std::string> args{"minisign", "-S",           "-s", (m_dir / "key.sec").string(),
                                      "-m",       file.string(),  "-x", file.string() + ".minisig",
                                      "-t",       trusted_comment};
        if (legacy) args.insert(args.begin() + 2, "-l");
        if (run_program(args) != 0) return {};
        return to_base64(read_file_text(file.string() + ".minisig"));
    }

private:
    std::filesystem::path m_dir;
    std::string m_pubkey;
    bool m_ok = false;
    int m_count = 0;
};

}  // namespace qm::test
