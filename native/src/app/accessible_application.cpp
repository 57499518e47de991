/*
 * Replaces Qt's accessible object for the application with one whose children are only real
 * windows. application_factory answers only for the QApplication instance itself, and
 * install_accessible_application registers that factory, so Qt builds ApplicationAccessible when
 * the application is first queried. Child count, child lookup and child index all come from the
 * same filtered list, so their indices agree.
 */
#include "app/accessible_application.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QWidget>

namespace qm::app {

namespace {

class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return int(windows().size()); }

    QAccessibleInterface* child(int index) const override {
        const QObjectList shown = windows();
        // Indices are positions in the filtered list, not in Qt's own.
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(windows().indexOf(child->object())) : -1;
    }

private:
    // Qt's own list, without widgets that are not windows of their own: those belong to the tree
    // of the window they are in.
    QObjectList windows() const {
        QObjectList out;
        const int count = QAccessibleApplication::childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* top = QAccessibleApplication::child(i);
            QObject* object = top ? top->object() : nullptr;
            if (!object) continue;
            // Widgets inside another window are skipped; objects that are not widgets are kept.
            if (auto* widget = qobject_cast<QWidget*>(object); widget && !widget->isWindow()) continue;
            out.append(object);
        }
        return out;
    }
};

QAccessibleInterface* application_factory(const QString& class_name, QObject* object) {
    if (object && object == QCoreApplication::instance() && class_name == QLatin1String("QApplication"))
        return new ApplicationAccessible();
    return nullptr;
}

}  // namespace

void install_accessible_application() { QAccessible::installFactory(application_factory); }

}  // namespace qm::app
