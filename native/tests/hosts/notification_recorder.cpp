// A notification service for the whole-program tests: owns org.freedesktop.Notifications on the
// session bus, prints "ready" once it does, then one JSON line for every Notify it answers.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

#include "linux/fake_notifications.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qm::test::FakeNotifications service;
    if (!service.registered) {
        std::fputs("the notification service name could not be owned\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::size_t printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto notifies = service.notifies();
        for (; printed < notifies.size(); ++printed) {
            const auto& n = notifies[printed];
            const QJsonObject line{{"id", static_cast<int>(n.id)},
                                   {"app", n.app_name},
                                   {"summary", n.summary},
                                   {"body", n.body},
                                   {"actions", QJsonArray::fromStringList(n.actions)}};
            std::puts(QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        }
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}
