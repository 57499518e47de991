#include "app/page_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QTreeView>

namespace qm::app {

namespace {

// The folder of the last pick in this run; the home folder until there is one.
QString& last_folder() {
    static QString folder = QDir::homePath();
    return folder;
}

// Glob patterns for the page's accept list: ".png" as is, "image/png" and "image/*" by their types.
QStringList patterns_for(const QStringList& accepted_types) {
    QMimeDatabase types;
    QStringList patterns;
    for (const QString& accepted : accepted_types) {
        if (accepted.startsWith(QLatin1Char('.'))) {
            patterns << QLatin1Char('*') + accepted;
        } else if (accepted.endsWith(QLatin1String("/*"))) {
            const QString group = accepted.chopped(1);
            for (const QMimeType& type : types.allMimeTypes())
                if (type.name().startsWith(group)) patterns << type.globPatterns();
        } else {
            patterns << types.mimeTypeForName(accepted).globPatterns();
        }
    }
    patterns.removeDuplicates();
    return patterns;
}

}  // namespace

QStringList choose_page_files(QWidget* parent, bool multiple, const QStringList& old_files,
                              const QStringList& accepted_types) {
    QFileDialog dialog(parent, QApplication::applicationName());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    const QString suggested = old_files.isEmpty() ? QString() : old_files.first();
    dialog.setDirectory(QFileInfo(suggested).isAbsolute() ? QFileInfo(suggested).absolutePath() : last_folder());
    const QStringList patterns = patterns_for(accepted_types);
    if (!patterns.isEmpty())
        dialog.setNameFilters({patterns.join(QLatin1Char(' ')).prepend(QLatin1String("(")).append(QLatin1Char(')')),
                               QStringLiteral("(*)")});
    // Qt's own size cuts the name, size and date columns at the program's minimum window size.
    const QSize room = parent ? parent->size() : QSize(1200, 760);
    dialog.resize(qMin(860, room.width() - 40), qMin(540, room.height() - 40));
    if (auto* list = dialog.findChild<QTreeView*>()) {
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < list->header()->count(); ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList picked = dialog.selectedFiles();
    if (!picked.isEmpty()) last_folder() = QFileInfo(picked.first()).absolutePath();
    return picked;
}

}  // namespace qm::app
