/*
 * Shows the page's alert and confirm messages as message boxes, titled and given the icon as the
 * program's, and modal to their parent window. Qt's own translations are loaded for the current
 * locale so that standard buttons follow the desktop's language.
 */
#include "os/linux/page_dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace qm::os::linux_shell {

void make_program_dialog(QMessageBox& box) {
    box.setWindowTitle(QApplication::applicationName());
    box.setWindowIcon(QApplication::windowIcon());
    box.setWindowModality(Qt::WindowModal);
}

namespace {

int run_page_box(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    // exec returns the standard button that was pressed.
    QMessageBox box(icon, QApplication::applicationName(), text, buttons, parent);
    // The text is the page's: shown as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    make_program_dialog(box);
    return box.exec();
}

}  // namespace

bool ask_page_confirm(QWidget* parent, const QString& text) {
    // Only Ok counts as yes; Cancel or any other way of closing the box gives false.
    return run_page_box(parent, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void show_page_alert(QWidget* parent, const QString& text) {
    run_page_box(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

void install_desktop_translations() {
    // Static, because an installed translator must outlive the call. If no translation is found
    // for the locale, nothing is installed and the buttons stay untranslated.
    static QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&translator);
}

}  // namespace qm::os::linux_shell
