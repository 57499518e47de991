/*
 * Tests the Linux single-instance guard. In a given runtime folder, the first call to
 * acquire_single_instance returns a guard that listens on a Unix socket there. Each later call
 * sends its arguments and working folder to that guard and returns a null guard, and the first
 * guard's callback receives them on a background thread. Each test first points XDG_RUNTIME_DIR at
 * a fresh folder so that guard_dir resolves there. Inbox collects the handovers under a mutex, so
 * the test thread can wait for them. The tests cover deep-link emission, file modes and cleanup,
 * malformed, stuck and foreign peers, the choice of runtime folder, and the limits of the message
 * encoding.
 */
#include "os/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/runtime_dir.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/test_app.h"
#include "os/linux/single_instance_message.h"
#include "shell/second_instance.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::Json;
using qm::os::SecondStart;

// Collects what the guard's background thread hands over.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    // Guarded by mutex. Tests read starts directly only after wait_for has shown that enough
    // entries arrived.
    std::vector<SecondStart> starts;

    void take(SecondStart start) {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(start));
        arrived.notify_all();
    }
    // Returns false if fewer than count starts arrived within the limit; the predicate also covers
    // spurious wakeups and starts that arrived before the wait began.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return starts.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return starts.size();
    }
};

// A private runtime folder of this test, set as $XDG_RUNTIME_DIR.
fs::path fresh_runtime_dir(const std::string& name) {
    fs::path dir = qm::test::fresh_dir(name) / "run";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

// The guard's folder as the program chooses it.
fs::path guard_dir() {
    auto dir = qm::app::user_runtime_dir();
    // A failure is recorded but an empty path is returned, so the calling test goes on and fails
    // at its own assertions.
    EXPECT_TRUE(dir) << dir.error();
    return dir.value_or(fs::path());
}

auto acquire(const SecondStart& self, Inbox& inbox) {
    // The callback keeps a reference to inbox, so inbox must outlive the guard. The tests declare
    // inbox before the guard, so the guard is destroyed first.
    return qm::os::acquire_single_instance(guard_dir(), "quillmarch", self,
                                           [&inbox](SecondStart s) { inbox.take(std::move(s)); });
}

// The first instance, in a fresh runtime folder of its own; answers its socket.
fs::path first_instance(const std::string& name, Inbox& inbox, std::unique_ptr<qm::os::SingleInstanceGuard>& guard) {
    fs::path dir = fresh_runtime_dir(name);
    // Expects a real guard (non-null), which means this is the first instance in the fresh folder;
    // the socket sits beside it as quillmarch.sock.
    auto first = acquire({{"a"}, "/"}, inbox);
    EXPECT_TRUE(first && *first);
    if (first) guard = std::move(*first);
    return dir / "quillmarch.sock";
}

int connect_to(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A listener whose queue is full makes a connect wait: give up on it soon.
    timeval limit{0, 300'000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Returns -1 on any failure, including a connect that gives up after the 300 ms send timeout.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SingleInstance, SecondStartReachesTheFirstWhichEmitsOneDeepLink) {
    fresh_runtime_dir("instance-handover");
    qm::test::TestApp t("instance-handover-app");
    qm::test::FakeMainWindow window;
    qm::test::FakeEventSink events;
    t.services.window = &window;
    t.services.events = &events;
    Inbox inbox;
    auto first =
        qm::os::acquire_single_instance(guard_dir(), "quillmarch", {{"/usr/bin/quillmarch"}, "/"}, [&](SecondStart s) {
            qm::on_second_instance(t.app, s.args, s.cwd);
            inbox.take(std::move(s));
        });
    ASSERT_TRUE(first && *first) << (first ? "" : first.error());

    // Arguments include an empty string, a newline, bytes that are not valid UTF-8 and two invite
    // links, and the working folder contains a space. All of these must arrive unchanged.
    const SecondStart second{
        {"/usr/bin/quillmarch", "--minimized", "", "two words\nand a line", "\xff\xfe",
         "quillmarch://invite/Chat.Example.org:8443/AbCd1234", "quillmarch://invite/other.example/abcdefgh"},
        "/home/someone/work dir"};
    Inbox unused;
    auto later = acquire(second, unused);
    ASSERT_TRUE(later) << later.error();
    // A successful result holding a null guard means the start was handed to the first instance
    // instead of becoming one.
    EXPECT_EQ(*later, nullptr);

    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.starts[0].args, second.args);
    EXPECT_EQ(inbox.starts[0].cwd, second.cwd);
    auto sent = events.events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "deep-link");
    // Only one event comes from the two links. The first link becomes an https invite URL with its
    // host lowercased.
    EXPECT_EQ(sent[0].second, Json("https://chat.example.org:8443/invite/AbCd1234"));
    EXPECT_EQ(unused.size(), 0u);
}

TEST(SingleInstance, FilesArePrivateAndFreedWhenTheFirstEnds) {
    fs::path dir = fresh_runtime_dir("instance-files");
    Inbox inbox;
    {
        auto first = acquire({{"a"}, "/"}, inbox);
        ASSERT_TRUE(first && *first);
        struct stat info {};
        ASSERT_EQ(::stat((dir / "quillmarch.sock").c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The socket must be readable and writable by its owner only; the lock file must have no
        // group or other permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((dir / "quillmarch.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u);
    }
    // Leaving the scope destroys the guard, which removes its socket file.
    EXPECT_FALSE(fs::exists(dir / "quillmarch.sock"));
    // The next start is the instance again, even with a stale socket file lying there.
    ::close(::open((dir / "quillmarch.sock").c_str(), O_CREAT | O_WRONLY, 0600));
    // A plain file left at the socket path must not stop a new start from becoming the instance.
    auto again = acquire({{"b"}, "/"}, inbox);
    ASSERT_TRUE(again && *again);
    auto third = acquire({{"c"}, "/x"}, inbox);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, nullptr);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.starts[0].args, std::vector<std::string>{"c"});
}

TEST(SingleInstance, MalformedMessagesAreDroppedAndTheGuardServesOn) {
    Inbox inbox;
    std::unique_ptr<qm::os::SingleInstanceGuard> first;
    const fs::path socket = first_instance("instance-malformed", inbox, first);
    ASSERT_TRUE(first);

    auto valid = qm::os::encode_second_start({{"x", "y"}, "/"});
    // The cases are an empty message, a header with nothing after it, a wrong leading tag, a
    // declared size far too large, and a valid message missing its last byte.
    std::vector<std::vector<unsigned char>> bad = {
        {},
        {'Q', 'M', 'S', 'I'},
        {'X', 'M', 'S', 'I', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {'Q', 'M', 'S', 'I', 0xFF, 0xFF, 0xFF, 0x7F},  // far over the bound
        std::vector<unsigned char>(valid.begin(), valid.end() - 1),
    };
    for (const auto& message : bad) {
        int fd = connect_to(socket);
        ASSERT_GE(fd, 0);
        if (!message.empty())
            ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
        ::shutdown(fd, SHUT_WR);
        unsigned char answer = 0;
        EXPECT_LE(::recv(fd, &answer, 1, 0), 0);  // no confirmation
        ::close(fd);
    }
    auto later = acquire({{"after"}, "/tmp"}, inbox);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, nullptr);
    ASSERT_TRUE(inbox.wait_for(1));
    // The extra wait lets any late handover from the malformed messages arrive, so the count of
    // exactly one is meaningful.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox.starts[0].args, std::vector<std::string>{"after"});
}

// Whether the listener has closed `fd`, waiting at most `limit` for it.
bool closed_within(int fd, std::chrono::milliseconds limit) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, int(limit.count())) <= 0) return false;
    unsigned char byte = 0;
    // poll returns once the socket is readable. recv then returns 0 at end of stream or -1 on
    // error, and either means closed; a byte that actually arrives counts as still open.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Local processes that connect and then say nothing, or one byte now and then, must cost only
// their own connections: a real start beside them is taken at once, and each of them is cut off
// once its time is up, however it keeps trickling.
TEST(SingleInstance, StuckPeersNeitherHoldTheListenerNorDelayAStart) {
    Inbox inbox;
    std::unique_ptr<qm::os::SingleInstanceGuard> first;
    const fs::path socket = first_instance("instance-stuck", inbox, first);
    ASSERT_TRUE(first);
    // Cut off two seconds after its connection, with slack for a loaded machine.
    auto cut_off = [](int fd, std::chrono::steady_clock::time_point since) {
        auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
        // Waits out whatever remains of 3500 ms from the connection time, at least 1 ms. For
        // example, 1200 ms after connecting, it waits at most 2300 ms more.
        return closed_within(fd, std::max(3500ms - gone, 1ms));
    };
    auto hand_over = [&](const std::string& invite) {
        const auto asked = std::chrono::steady_clock::now();
        auto later = acquire({{"/usr/bin/quillmarch", invite}, "/"}, inbox);
        EXPECT_TRUE(later && !*later) << (later ? "" : later.error());
        // Returns how long the handover took, which the test compares against a one-second limit.
        return std::chrono::steady_clock::now() - asked;
    };

    // One that trickles first in line, then silent ones.
    const int trickler = connect_to(socket);
    ASSERT_GE(trickler, 0);
    const auto trickle_start = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const auto header = qm::os::encode_second_start({{"slow"}, "/"});
        // Sends one byte of a valid message about every 1.5 seconds (15 sleeps of 100 ms),
        // checking stop between sleeps so the join below returns soon.
        for (std::size_t i = 0; i < header.size() && !stop; ++i) {
            if (::send(trickler, &header[i], 1, MSG_NOSIGNAL) != 1) return;
            for (int wait = 0; wait < 15 && !stop; ++wait) std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<int> silent;
    // Eight connections that never send anything are opened after the trickler, so the real start
    // has to get past nine stuck peers.
    for (int i = 0; i < 8; ++i) silent.push_back(connect_to(socket));
    const auto silent_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(hand_over("quillmarch://invite/chat.example/abcdefgh"), 1000ms);
    ASSERT_TRUE(inbox.wait_for(1, 1000ms));
    EXPECT_EQ(inbox.starts[0].args[1], "quillmarch://invite/chat.example/abcdefgh");
    EXPECT_TRUE(cut_off(silent.back(), silent_start));
    EXPECT_TRUE(cut_off(trickler, trickle_start));

    // More than the listener serves at once: the oldest make room, and a start still goes through.
    std::vector<int> flood;
    // Forty connections, more than the listener serves at once. The oldest must already be closed
    // when the next start goes through.
    for (int i = 0; i < 40; ++i) flood.push_back(connect_to(socket));
    EXPECT_LT(hand_over("quillmarch://invite/chat.example/second12"), 1000ms);
    ASSERT_TRUE(inbox.wait_for(2, 1000ms));
    EXPECT_EQ(inbox.starts[1].args[1], "quillmarch://invite/chat.example/second12");
    EXPECT_TRUE(closed_within(flood.front(), 1ms));

    stop = true;
    trickle.join();
    ::close(trickler);
    for (int fd : silent) ::close(fd);
    for (int fd : flood) ::close(fd);
    // Exactly two handovers, so neither the trickled message nor the flood produced a start.
    EXPECT_EQ(inbox.size(), 2u);
}

TEST(SingleInstance, PeersOfOtherUsersAreIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Inbox inbox;
    std::unique_ptr<qm::os::SingleInstanceGuard> first;
    const fs::path socket = first_instance("instance-foreign", inbox, first);
    ASSERT_TRUE(first);
    const fs::path dir = socket.parent_path();
    // Open the door on purpose: the user id check alone must keep the stranger out.
    ::chmod(dir.c_str(), 0711);
    ::chmod(socket.c_str(), 0666);
    auto message = qm::os::encode_second_start({{"stranger", "quillmarch://invite/evil.example/abcdefgh"}, "/"});
    pid_t child = ::fork();
    if (child == 0) {
        // The child takes user and group 65534 before connecting. Exit code 2 means the switch
        // failed, 3 means the connect failed, and 4 means it got a confirmation byte.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = connect_to(socket);
        if (fd < 0) ::_exit(3);
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        unsigned char answer = 0;
        ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // No handover reaches the inbox, even though the folder and socket modes let the other user
    // connect.
    EXPECT_FALSE(inbox.wait_for(1, 300ms));
}

// The guard's folder follows the shared socket folder order (its cases are in the unit tests):
// someone else's leftovers in the shared temporary folder are passed over, never reused.
TEST(RuntimeDir, PrivateFolders) {
    fs::path base = qm::test::fresh_dir("runtime-dir");
    ::setenv("TMPDIR", base.c_str(), 1);
    ::setenv("APPDATA", (base / "appdata").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset, the folder is made directly inside TMPDIR with mode 0700.
    auto made = qm::app::user_runtime_dir();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->parent_path(), base);
    struct stat info {};
    // lstat inspects the entry itself, so a symlink would not be reported with its target's mode.
    ASSERT_EQ(::lstat(made->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(made->c_str(), 0755);
    // After the folder is loosened to 0755 it is passed over, and the fallback under APPDATA is
    // used instead of the loosened folder.
    auto moved = qm::app::user_runtime_dir();
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, base / "appdata" / "Quillmarch" / ".run");

    ::unsetenv("APPDATA");
    ::unsetenv("TMPDIR");
}

TEST(SecondStartMessage, RoundTripAndStrictDecoding) {
    // Arguments include an empty string, an embedded NUL and a lone 0xFF byte, all of which must
    // survive the round trip.
    const SecondStart start{{"/usr/bin/quillmarch", "", std::string("a\0b", 3), "\xff"}, "/w"};
    auto message = qm::os::encode_second_start(start);
    std::span<const unsigned char> all(message);
    auto size = qm::os::instance_body_size(all.first(qm::os::instance_header_size));
    ASSERT_EQ(size, message.size() - qm::os::instance_header_size);
    auto body = all.subspan(qm::os::instance_header_size);
    auto decoded = qm::os::decode_second_start(body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->args, start.args);
    EXPECT_EQ(decoded->cwd, start.cwd);

    // Every truncated body, including an empty one, must be rejected rather than partly decoded.
    for (std::size_t cut = 0; cut < body.size(); ++cut)
        EXPECT_FALSE(qm::os::decode_second_start(body.first(cut))) << cut;
    std::vector<unsigned char> longer(body.begin(), body.end());
    longer.push_back(0);
    EXPECT_FALSE(qm::os::decode_second_start(longer));
    // A body whose first four bytes are 0xFF and which holds nothing else must be rejected, not
    // used to size an allocation.
    std::vector<unsigned char> huge_count = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(qm::os::decode_second_start(huge_count));
}

TEST(SecondStartMessage, LongCommandLinesKeepTheFirstArguments) {
    SecondStart start{{"/usr/bin/quillmarch", "quillmarch://invite/h.example/abcdefgh"}, std::string(100, 'd')};
    // 2000 arguments of 200 bytes each make 400,000 bytes, more than the body may hold.
    for (int i = 0; i < 2000; ++i) start.args.push_back(std::string(200, 'x'));
    auto message = qm::os::encode_second_start(start);
    ASSERT_LE(message.size(), qm::os::instance_header_size + qm::os::max_instance_body);
    auto decoded = qm::os::decode_second_start(std::span(message).subspan(qm::os::instance_header_size));
    ASSERT_TRUE(decoded);
    ASSERT_GE(decoded->args.size(), 2u);
    EXPECT_LT(decoded->args.size(), start.args.size());
    EXPECT_EQ(decoded->args[1], start.args[1]);
    // The decoded arguments must be the leading ones of the original list, in order: arguments are
    // dropped only from the end.
    EXPECT_EQ(std::vector(decoded->args.begin(), decoded->args.end()),
              std::vector(start.args.begin(), start.args.begin() + decoded->args.size()));
}

}  // namespace
