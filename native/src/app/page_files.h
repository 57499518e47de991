#pragma once
// The page's file picker as a dialog of the program's own: it opens where the last pick was made
// (the home folder at first), not in whatever folder the program was started from, and is large
// enough to show the names whole.
#include <QStringList>

class QWidget;

namespace qm::app {

// The files picked for an <input type=file>; empty when the dialog was cancelled.
QStringList choose_page_files(QWidget* parent, bool multiple, const QStringList& old_files,
                              const QStringList& accepted_types);

}  // namespace qm::app
