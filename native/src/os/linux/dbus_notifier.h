#pragma once
// Toasts through the freedesktop Notifications service on the session bus. Clicks come back as
// the service's ActionInvoked signal; only the current owner of the service's name is believed,
// and only for toasts the program still holds, with the arguments taken from our own copy. Every
// call to the service is asynchronous; requests run one after another, so a toast replaces the one
// shown before it with the same tag and a removal follows the toasts asked for before it.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/notifier.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace qm::os::linux_shell {

inline constexpr const char* NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

class DbusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    // Lives on the UI thread: signals, and with them activations, are handled there.
    DbusNotifier(QDBusConnection bus, QString app_name, QObject* parent = nullptr);
    ~DbusNotifier() override;

    void show(const Notice& notice, NoticeActivated on_activated, NoticeShown done) override;
    void remove(std::string_view tag, std::string_view group, std::string_view app_id) override;

private Q_SLOTS:
    void on_action_invoked(const QDBusMessage& message);
    void on_closed(const QDBusMessage& message);
    void on_owner_changed(const QString& name, const QString& old_owner, const QString& new_owner);

private:
    struct Shown;
    struct Request;
    struct Placed {
        unsigned id = 0;
        QString owner;
    };

    // Runs `job` once every earlier one has finished; a job ends with `next_job`.
    void enqueue(std::function<void()> job);
    void next_job();
    void ask_owner();
    // Who answered a call to the service.
    QString replier(const QDBusMessage& reply) const;
    void ask_capabilities(std::shared_ptr<Request> request);
    void send_notify(std::shared_ptr<Request> request);
    void on_notify_reply(const std::shared_ptr<Request>& request, const QDBusMessage& reply);
    void finish(const std::shared_ptr<Request>& request, Result<std::shared_ptr<ShownNotice>> shown);
    void close_tag(const std::string& key);
    void forget(unsigned id);

    QDBusConnection m_bus;
    QString m_app_name;
    QDBusServiceWatcher* m_watcher = nullptr;
    // The unique name that owns the service name, as last seen.
    QString m_owner;
    QString m_capabilities_owner;
    bool m_markup = false;
    std::unordered_map<unsigned, std::weak_ptr<Shown>> m_shown;
    // Shown ids by group and tag, for replacement and removal.
    std::map<std::string, std::vector<Placed>> m_by_tag;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
};

}  // namespace qm::os::linux_shell
