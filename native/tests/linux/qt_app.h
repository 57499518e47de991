#pragma once
// One Qt application object for the tests of this binary, created on first use, and a way to run
// its event loop until something has happened.
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "os/linux/qt_runtime.h"

namespace qm::test {

inline void ensure_qt_app() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "qm_linux_tests";
    static char* argv[] = {name, nullptr};
    os::linux_shell::use_qt_runtime_plugins();
    new QApplication(argc, argv);  // lives until the process ends
}

// Runs the UI thread's loop until `done()` holds or `limit_ms` passed; answers `done()`.
template <class Done>
bool spin_until(Done&& done, int limit_ms = 5000) {
    QDeadlineTimer deadline(limit_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the loop for a while, for things that must not happen.
inline void spin_for(int ms) {
    spin_until([] { return false; }, ms);
}

}  // namespace qm::test
