#pragma once
// The one entry through which the page reaches the program's own commands.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/app.h"
#include "lib/command.h"

namespace qm {

// What a body sees of its call: the arguments and, for stream audio, the page's byte channel.
struct CommandCall {
    Args args;
    std::shared_ptr<ByteChannel> channel;
};

using CommandBody = std::function<Result<Json>(App&, CommandCall&)>;

// Hands a command's answer to the page; callable once, from any thread.
using Reply = std::function<void(Result<Json>)>;
// Runs on the UI thread like a sync body but answers through `reply` once a system call it
// started has come back, so the UI thread never waits on it. The call's arguments are only valid
// while the body runs.
using DeferredBody = std::function<void(App&, CommandCall&, Reply reply)>;

enum class CommandMode { sync, async, deferred };

class CommandTable {
public:
    void add(std::string name, CommandMode mode, CommandBody body);
    void add_deferred(std::string name, DeferredBody body);

    // False when the name is none of the table's commands; the window shell then rejects the call
    // with `not_found_text`. Sync bodies run here, async ones as detached tasks on the runtime.
    bool handle(App& app, PageCall call) const;

    bool contains(std::string_view name) const { return m_commands.contains(std::string(name)); }
    std::size_t size() const { return m_commands.size(); }

private:
    struct Entry {
        CommandMode mode;
        CommandBody body;
        DeferredBody deferred;
    };
    std::unordered_map<std::string, Entry> m_commands;
};

std::string not_found_text(std::string_view name);

// Answers null for nothing, the string otherwise, or forwards the error unchanged.
Result<Json> respond_optional_string(Result<std::optional<std::string>> value);

// The table's own small bodies.
void register_core_commands(CommandTable& table);

}  // namespace qm
