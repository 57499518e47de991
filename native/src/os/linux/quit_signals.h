#pragma once
// SIGTERM and SIGHUP, what a desktop session sends its programs at logout (and what `kill` sends),
// turned into a request to quit on the UI thread, so that the program ends as its own Quit does.
#include <QObject>
#include <functional>
#include <memory>

#include "lib/result.h"

class QSocketNotifier;

namespace qm::os::linux_shell {

class QuitSignals : public QObject {
public:
    // `on_signal` runs on the UI thread once for each signal that arrives. A signal the program
    // was started with ignored (nohup) stays ignored.
    static Result<std::unique_ptr<QuitSignals>> install(std::function<void()> on_signal);
    // The signals end the process again, as they did before.
    ~QuitSignals() override;

private:
    explicit QuitSignals(std::function<void()> on_signal);
    void drain();

    std::function<void()> m_on_signal;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace qm::os::linux_shell
