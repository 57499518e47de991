#pragma once
// Chromium switches for the web engine, given through QTWEBENGINE_CHROMIUM_FLAGS before the engine
// starts (while the program has one thread).
#include <string>
#include <vector>

namespace qm::os::linux_shell {

// Adds `flags` after those already given.
void append_chromium_flags(const std::vector<std::string>& flags);

// Qt WebEngine offers no call that makes a page collect its garbage; V8's `gc()` lets the page do
// it itself when the memory saver asks it to give memory back. The renderer only ever shows the
// embedded page, so nothing else can call it.
void let_page_collect_garbage();

// A media server on this machine (the local demo's, or anyone's own) hands out a loopback address.
// The engine gathers no candidates on the loopback interface unless told to, so with no other
// interface up (an offline laptop) no media path to it is ever found. The switch is read once at
// start, so it cannot follow the address of a join; candidates on 127.0.0.1 reach only this machine
// and tell a remote server nothing about it.
void let_voice_reach_this_machine();

}  // namespace qm::os::linux_shell
