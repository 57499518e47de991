/*
 * Connects the page's calls to the command router and carries results and byte frames back. invoke
 * checks the caller, switches to the calling document if it is new, parses the arguments, attaches
 * a byte channel when the payload names one and hands a PageCall to m_router. PageResponder and
 * PageByteChannel post back through post_answer and post_bytes, which queue onto the bridge's
 * thread when needed. Listeners and channels belong to the current document and are dropped when
 * another document calls.
 */
#include "app/page_bridge.h"

#include <QByteArray>
#include <QThread>
#include <atomic>

#include "lib/command_table.h"

namespace qm::app {

bool on_ui_thread(const QObject& object) { return QThread::currentThread() == object.thread(); }

QString page_json(const Json& value) {
    // Compact output; the replace handler turns invalid UTF-8 in strings into U+FFFD rather than
    // throwing.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

class PageResponder : public Responder {
public:
    PageResponder(PageBridge& bridge, QString document, int id)
        : m_bridge(bridge), m_document(std::move(document)), m_id(id) {}
    void resolve(Json value) override { answer(true, value); }
    void reject(std::string message) override { answer(false, Json(std::move(message))); }

private:
    void answer(bool ok, const Json& value) {
        // exchange lets only the first resolve or reject through; later answers, from any thread,
        // are dropped.
        if (m_answered.exchange(true)) return;
        m_bridge.post_answer(m_document, m_id, ok, page_json(value));
    }
    PageBridge& m_bridge;
    QString m_document;
    int m_id;
    std::atomic<bool> m_answered{false};
};

}  // namespace

// Frames go to the page as Base64 text: the web channel carries JSON only.
class PageByteChannel : public ByteChannel {
public:
    PageByteChannel(PageBridge& bridge, QString document, int id)
        : m_bridge(bridge), m_document(std::move(document)), m_id(id) {}
    bool send(const void* data, std::size_t size) override {
        // Acquire pairs with the release in close: once closed, send returns false so the producer
        // can stop.
        if (!m_open.load(std::memory_order_acquire)) return false;
        // fromRawData does not copy, but toBase64 makes the copy before send returns, so `data`
        // need not outlive the call; 3 bytes become 4 characters.
        QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size)).toBase64();
        m_bridge.post_bytes(m_document, m_id, QString::fromLatin1(bytes));
        return true;
    }
    void close() { m_open.store(false, std::memory_order_release); }

private:
    PageBridge& m_bridge;
    QString m_document;
    int m_id;
    std::atomic<bool> m_open{true};
};

PageBridge::PageBridge(std::function<bool()> from_page, QObject* parent)
    : QObject(parent), m_from_page(std::move(from_page)) {}

void PageBridge::invoke(const QString& document, int id, const QString& name, const QString& args) {
    auto responder = std::make_shared<PageResponder>(*this, document, id);
    // The web view only ever shows the embedded page, but a call is still checked as it arrives.
    if (!m_from_page || !m_from_page()) return responder->reject("calls are accepted only from the embedded page");
    enter_document(document);
    std::optional<Json> payload = Json::parse(args.toStdString(), nullptr, false);
    // Parsing without exceptions yields a discarded value on bad JSON; the call then carries no
    // payload rather than failing.
    if (payload->is_discarded()) payload.reset();
    PageCall call{name.toStdString(), std::move(payload), responder, nullptr};
    if (call.payload) call.channel = channel_in(*call.payload);
    // Without a router every call is answered with the not-found text.
    if (!m_router) return responder->reject(not_found_text(call.name));
    m_router(std::move(call));
}

void PageBridge::closeChannel(const QString& document, int id) {
    // A close from a replaced document is ignored; its channels were already closed in
    // enter_document.
    if (document != m_document) return;
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->close();
    m_channels.erase(it);
}

void PageBridge::enter_document(const QString& document) {
    if (document == m_document) return;
    // A new document: what the old one subscribed to or received is gone with it.
    m_document = document;
    m_listeners.clear();
    // Channels are closed before the map is cleared, so a producer still holding one sees send
    // return false.
    for (auto& [id, channel] : m_channels) channel->close();
    m_channels.clear();
}

std::shared_ptr<ByteChannel> PageBridge::channel_in(const Json& payload) {
    if (!payload.is_object()) return nullptr;
    for (const auto& [key, value] : payload.items()) {
        if (!value.is_object() || value.size() != 1) continue;
        auto marker = value.find("__qmChannel");
        // The marker must be an unsigned integer no greater than 2^30 so the int conversion cannot
        // overflow; e.g. {"out":{"__qmChannel":7}} gives channel 7. Only the first marked member
        // is used, and a repeated id reuses its existing channel.
        if (marker == value.end() || !marker->is_number_unsigned() || marker->get<std::uint64_t>() > 1u << 30) continue;
        int id = int(marker->get<std::uint64_t>());
        auto& channel = m_channels[id];
        if (!channel) channel = std::make_shared<PageByteChannel>(*this, m_document, id);
        return channel;
    }
    return nullptr;
}

void PageBridge::emit_event(const std::string& event, const QString& payload_json) {
    // Nothing is emitted before any document has called, or for events it did not subscribe to.
    if (m_document.isEmpty() || !m_listeners.has_listeners(event)) return;
    Q_EMIT eventFired(m_document, QString::fromStdString(event), payload_json);
}

void PageBridge::post_answer(const QString& document, int id, bool ok, QString value) {
    // On the bridge's thread the signal is emitted directly; from other threads it is queued.
    if (on_ui_thread(*this)) return Q_EMIT answered(document, id, ok, value);
    QMetaObject::invokeMethod(
        this, [this, document, id, ok, value = std::move(value)] { Q_EMIT answered(document, id, ok, value); },
        Qt::QueuedConnection);
}

void PageBridge::post_bytes(const QString& document, int channel, QString base64) {
    QMetaObject::invokeMethod(
        this,
        [this, document, channel, base64 = std::move(base64)] {
            // Checked again when the queued call runs, so frames for a replaced document or a
            // closed channel are dropped.
            if (document == m_document && m_channels.contains(channel)) Q_EMIT bytesSent(document, channel, base64);
        },
        Qt::QueuedConnection);
}

}  // namespace qm::app
