#pragma once
// A notification service for tests: owns org.freedesktop.Notifications on its own connection to
// the session bus, records what it is asked and sends the service's signals on request. It
// answers on its own thread, so a test can hold the UI thread's loop while it answers; it can also
// hold its answers to Notify back, as a hung service would.
// Test processes running side by side on one bus queue for the name and take turns.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qm::test {

class FakeNotifications : public QDBusVirtualObject {
public:
    struct Notify {
        QString app_name;
        unsigned replaces_id = 0;
        QString app_icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int expire_timeout = 0;
        unsigned id = 0;
    };

    // `connection_name` tells two fakes in one process apart.
    explicit FakeNotifications(QStringList capabilities = {"actions", "body", "body-markup"},
                               const QString& connection_name = "qm-fake-notifications")
        : m_capabilities(std::move(capabilities)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name)),
          m_connection_name(connection_name) {
        m_thread.start();
        moveToThread(&m_thread);
        registered = m_bus.registerVirtualObject(path(), this, QDBusConnection::SingleNode) && own_name();
    }

    ~FakeNotifications() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(path());
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_connection_name);
    }

    // Leaves every Notify from now on unanswered until `release`.
    void hold_notify() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    // Answers the held Notify calls (as a service that came back would) and stops holding.
    void release() {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        for (const auto& held : m_held) m_bus.send(held);
        m_held.clear();
    }
    std::size_t held() {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }

    // Replies to Notify with this D-Bus error instead of an id.
    void fail_notify(const QString& name, const QString& text) {
        std::lock_guard lock(m_mutex);
        m_error = {name, text};
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList in = message.arguments();
        if (member == "GetCapabilities") return connection.send(message.createReply(QVariant(m_capabilities)));
        if (member == "Notify" && in.size() == 8) {
            std::lock_guard lock(m_mutex);
            if (!m_error.first.isEmpty())
                return connection.send(message.createErrorReply(m_error.first, m_error.second));
            Notify n{in[0].toString(),
                     in[1].toUInt(),
                     in[2].toString(),
                     in[3].toString(),
                     in[4].toString(),
                     in[5].toStringList(),
                     qdbus_cast<QVariantMap>(in[6]),
                     in[7].toInt(),
                     0};
            n.id = n.replaces_id ? n.replaces_id : ++m_last_id;
            m_notifies.push_back(n);
            m_changed.notify_all();
            QDBusMessage reply = message.createReply(QVariant::fromValue(n.id));
            if (m_holding) {
                m_held.push_back(reply);
                return true;
            }
            return connection.send(reply);
        }
        if (member == "CloseNotification" && in.size() == 1) {
            {
                std::lock_guard lock(m_mutex);
                m_closed.push_back(in[0].toUInt());
                m_changed.notify_all();
            }
            connection.send(message.createReply());
            return send_closed(in[0].toUInt(), 3);
        }
        return false;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.freedesktop.Notifications"/>)");
    }

    // The service's signals, from its own connection.
    bool send_action(unsigned id, const QString& key) { return send_action_from(m_bus, id, key); }
    bool send_closed(unsigned id, unsigned reason) {
        QDBusMessage signal = QDBusMessage::createSignal(path(), "org.freedesktop.Notifications", "NotificationClosed");
        signal << id << reason;
        return m_bus.send(signal);
    }
    // The same signal from any connection, to show who is believed.
    static bool send_action_from(const QDBusConnection& bus, unsigned id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(path(), "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << key;
        return bus.send(signal);
    }

    std::vector<Notify> notifies() {
        std::lock_guard lock(m_mutex);
        return m_notifies;
    }
    // Waits up to 5 s for the `count`-th CloseNotification.
    std::vector<unsigned> wait_closed(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_closed.size() >= count; });
        return m_closed;
    }

    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    bool registered = false;

private:
    bool own_name() {
        const QString name = QStringLiteral("org.freedesktop.Notifications");
        QDBusConnectionInterface* bus = m_bus.interface();
        if (!bus || !bus->registerService(name, QDBusConnectionInterface::QueueService,
                                          QDBusConnectionInterface::DontAllowReplacement)
                         .isValid())
            return false;
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(10))
            if (bus->serviceOwner(name).value() == m_bus.baseService()) return true;
        return false;
    }

    QStringList m_capabilities;
    QDBusConnection m_bus;
    QString m_connection_name;
    QThread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notify> m_notifies;
    std::vector<unsigned> m_closed;
    unsigned m_last_id = 0;
    std::pair<QString, QString> m_error;
    bool m_holding = false;
    std::vector<QDBusMessage> m_held;
};

}  // namespace qm::test
