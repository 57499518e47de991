#include "app/page_announcer.h"

#include <QAccessible>
#include <QLibraryInfo>
#include <QObject>
#include <QVersionNumber>

namespace qm::app {

namespace {

constexpr qsizetype longest_announcement = 1000;

// Qt 6.8 and later announce through QAccessibleAnnouncementEvent, a class the Qt 6.4 headers the
// program is built against do not have. Its documented parts are the event type Announcement
// (0x80D0), the message and the politeness (Polite 0, Assertive 1), which the class holds after
// the base event's own members and the runtime's bridge reads from there once the type matches.
// This event has that same shape. The base event's virtual destructor keeps our own class's
// destruction ours.
constexpr int announcement_event_type = 0x80D0;
const QVersionNumber first_announcing_qt{6, 8};

class AnnouncementEvent : public QAccessibleEvent {
public:
    AnnouncementEvent(QObject* source, const QString& message, bool assertive)
        : QAccessibleEvent(source, static_cast<QAccessible::Event>(announcement_event_type)),
          m_message(message),
          m_politeness(assertive ? 1 : 0) {}

private:
    QString m_message;
    int m_politeness;
};

bool runtime_announces() {
    static const bool announces = QLibraryInfo::version() >= first_announcing_qt;
    return announces;
}

}  // namespace

Announcement announcement_from(const Json& payload) {
    Announcement out;
    if (!payload.is_object()) return out;
    auto text = payload.find("text");
    if (text == payload.end() || !text->is_string()) return out;
    out.text = QString::fromStdString(text->get<std::string>()).simplified().left(longest_announcement);
    auto assertive = payload.find("assertive");
    out.assertive = assertive != payload.end() && assertive->is_boolean() && assertive->get<bool>();
    return out;
}

void announce(QObject& source, const Announcement& announcement) {
    if (announcement.text.isEmpty() || !QAccessible::isActive() || !runtime_announces()) return;
    AnnouncementEvent event(&source, announcement.text, announcement.assertive);
    QAccessible::updateAccessibility(&event);
}

}  // namespace qm::app
