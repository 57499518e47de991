#include "app/prompt_web_frames.h"

#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>
#include <QWebEngineView>
#include <QWidget>

namespace qm::app {

namespace {

// The widget's wait is a precise timer of a few milliseconds; its other timers are coarse or longer.
constexpr int longest_wait_ms = 16;

class PromptFrames : public QObject {
public:
    explicit PromptFrames(QWebEngineView* view) : QObject(view) {
        view->installEventFilter(this);
        for (auto* child : view->findChildren<QWidget*>()) watch(child);
        // Once the events at hand are handled, a frame waiting for the widget's timer is drawn at
        // once: what the wait was for (more changes to draw with it) has come by then.
        if (auto* dispatcher = QAbstractEventDispatcher::instance(view->thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &PromptFrames::draw_waiting);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(event)->child());
        return QObject::eventFilter(watched, event);
    }

private:
    // By class name only: the QuickWidgets module is the view's own, not ours to link.
    void watch(QObject* child) {
        if (child->inherits("QQuickWidget")) m_frame_widget = child;
    }

    void draw_waiting() {
        if (!m_frame_widget) return;
        auto* dispatcher = QAbstractEventDispatcher::instance(thread());
        for (const auto& timer : dispatcher->registeredTimers(m_frame_widget)) {
            if (timer.timerType != Qt::PreciseTimer || timer.interval > longest_wait_ms) continue;
            // What the timer would deliver when it ran out: the widget stops it and draws.
            QCoreApplication::postEvent(m_frame_widget, new QTimerEvent(timer.timerId));
            return;
        }
    }

    // The view makes one for each renderer it shows; the newest is the one on screen.
    QPointer<QObject> m_frame_widget;
};

}  // namespace

void draw_web_frames_promptly(QWebEngineView* view) { new PromptFrames(view); }

}  // namespace qm::app
