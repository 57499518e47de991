/*
 * Builds the page's alert and confirm as modal message boxes that carry the program's name, icon
 * and translated button labels, and loads Qt's own translations. Both page dialogs go through
 * run_page_box, which makes the box, applies make_program_dialog and then label_page_buttons, and
 * blocks in exec until the user answers.
 */
#include "app/page_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "shell/dialog_texts.h"

namespace qm::app {

void make_program_dialog(QMessageBox& box) {
    box.setWindowTitle(QApplication::applicationName());
    box.setWindowIcon(QApplication::windowIcon());
    box.setWindowModality(Qt::WindowModal);
}

// Only German versus anything else is passed on, so every other desktop language is treated alike.
std::string program_language() { return qm::program_language(QLocale().language() == QLocale::German); }

void label_page_buttons(QMessageBox& box) {
    const DialogButtonTexts texts = dialog_button_texts(program_language());
    // Each button is relabelled only when the box has it: an alert has no Cancel button, so
    // button() returns null and that step is skipped.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(QString::fromStdString(texts.ok));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QString::fromStdString(texts.cancel));
}

namespace {

int run_page_box(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QApplication::applicationName(), text, buttons, parent);
    // The text is the page's: shown as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    make_program_dialog(box);
    label_page_buttons(box);
    return box.exec();
}

}  // namespace

// True only when OK was the result; Cancel or any other result counts as a refusal.
bool ask_page_confirm(QWidget* parent, const QString& text) {
    return run_page_box(parent, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void show_page_alert(QWidget* parent, const QString& text) {
    run_page_box(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

void install_desktop_translations() {
    // Static so that the translator outlives this call, because installTranslator keeps only a
    // pointer to it. When no qtbase file matches the locale, nothing is installed and Qt keeps its
    // untranslated texts.
    static QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&translator);
}

}  // namespace qm::app
