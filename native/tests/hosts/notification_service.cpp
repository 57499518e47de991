// A notification service for the whole-program tests: owns org.freedesktop.Notifications on the
// session bus, writes every Notify and CloseNotification it is asked as one JSON line on standard
// output ("ready" first, once it owns the name), and sends ActionInvoked for each line
// "action ID KEY" read from standard input. It ends when standard input closes.
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

#include "linux/fake_notifications.h"

using qm::test::FakeNotifications;

namespace {

void write_line(const QJsonObject& line) {
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject notify_line(const FakeNotifications::Notify& n) {
    return {{"call", "Notify"},
            {"id", qint64(n.id)},
            {"appName", n.app_name},
            {"replacesId", qint64(n.replaces_id)},
            {"summary", n.summary},
            {"body", n.body},
            {"actions", QJsonArray::fromStringList(n.actions)},
            {"urgency", n.hints.value("urgency").toInt()}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeNotifications service;
    if (!service.registered) {
        std::fprintf(stderr, "could not own org.freedesktop.Notifications\n");
        return 1;
    }
    write_line({{"call", "ready"}});

    // The fake records on its own thread; what it recorded is passed on from here.
    std::size_t notifies = 0, closes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto shown = service.notifies();
        for (; notifies < shown.size(); ++notifies) write_line(notify_line(shown[notifies]));
        const auto closed = service.wait_closed(0);
        for (; closes < closed.size(); ++closes)
            write_line({{"call", "CloseNotification"}, {"id", qint64(closed[closes])}});
    });
    poll.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string word;
        unsigned id = 0;
        std::string key;
        if (!(std::cin >> word >> id >> key)) return app.quit();
        if (word == "action") service.send_action(id, QString::fromStdString(key));
    });
    return app.exec();
}
