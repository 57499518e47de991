#pragma once
// The object the page interface talks to over the web channel. Page calls come in on the UI
// thread; answers, events and bytes may be produced on any thread and are queued to the UI thread
// before they reach the page.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lib/command.h"
#include "shell/event_listeners.h"

namespace qm::app {

class PageByteChannel;

class PageBridge : public QObject {
    Q_OBJECT
public:
    using Router = std::function<void(PageCall)>;
    // `from_page` says whether the web view shows the embedded page right now.
    PageBridge(std::function<bool()> from_page, QObject* parent = nullptr);

    void set_router(Router router) { m_router = std::move(router); }
    EventListeners& listeners() { return m_listeners; }

    // UI thread: hands the event to the current document when it listens to it.
    void emit_event(const std::string& event, const QString& payload_json);
    // Any thread.
    void post_answer(const QString& document, int id, bool ok, QString value);
    void post_bytes(const QString& document, int channel, QString base64);

public Q_SLOTS:
    // The page interface's entry points; everything else the page sees is a signal.
    void invoke(const QString& document, int id, const QString& name, const QString& args);
    void closeChannel(const QString& document, int id);

Q_SIGNALS:
    void answered(const QString& document, int id, bool ok, const QString& value);
    void eventFired(const QString& document, const QString& name, const QString& payload);
    void bytesSent(const QString& document, int channel, const QString& base64);

private:
    void enter_document(const QString& document);
    std::shared_ptr<ByteChannel> channel_in(const Json& payload);

    std::function<bool()> m_from_page;
    Router m_router;
    QString m_document;
    EventListeners m_listeners;
    std::map<int, std::shared_ptr<PageByteChannel>> m_channels;
};

bool on_ui_thread(const QObject& object);

// Writes JSON for the page; invalid UTF-8 from the system becomes U+FFFD instead of throwing.
QString page_json(const Json& value);

}  // namespace qm::app
