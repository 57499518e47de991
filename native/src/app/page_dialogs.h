#pragma once
// The page's alert and confirm as dialogs of the program's own: titled with its name, its icon,
// modal to the main window, and the desktop's standard buttons in the program's language.
#include <QString>
#include <string>

class QMessageBox;
class QWidget;

namespace qm::app {

// The program's name as title, its icon, modal to its parent window.
void make_program_dialog(QMessageBox& box);

// The OK and Cancel buttons of `box` in the program's language.
void label_page_buttons(QMessageBox& box);

// The program's language ("de" or "en"): the one chosen in the settings, else the desktop's.
std::string program_language();

bool ask_page_confirm(QWidget* parent, const QString& text);
void show_page_alert(QWidget* parent, const QString& text);

// Qt's own texts (the standard dialog buttons among them) in the desktop's language, when Qt's
// translations for it are installed. Call once after the application object exists.
void install_desktop_translations();

}  // namespace qm::app
