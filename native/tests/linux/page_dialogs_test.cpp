// The page's alert and confirm buttons speak the program's language, not only the desktop's.
#include "app/page_dialogs.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "fakes/test_app.h"
#include "linux/qt_app.h"

namespace {

using qm::Json;

// Each case saves a language through the app's settings_save call and then sets the desktop
// locale. Cancel is expected in the saved language, or in the desktop's when the setting is
// "system". OK reads "OK" in both languages.
TEST(PageDialogs, ButtonsFollowTheChosenLanguageElseTheDesktops) {
    qm::test::ensure_qt_app();
    qm::test::TestApp t("page-dialogs");
    // QLocale::setDefault changes the locale for the whole process, so the starting default is
    // kept here and restored after the loop.
    const QLocale before;
    struct Case {
        const char* settings;
        QLocale::Language desktop;
        const char* cancel;
    };
    const Case cases[] = {
        {R"({"language":"de"})", QLocale::English, "Abbrechen"},
        {R"({"language":"en"})", QLocale::German, "Cancel"},
        {R"({"language":"system"})", QLocale::German, "Abbrechen"},
        {R"({"language":"system"})", QLocale::English, "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // The save must answer null before the box is built, so that the labels read the new
        // setting.
        ASSERT_EQ(t.call("settings_save", Json{{"json", c.settings}}).value, Json(nullptr));
        QLocale::setDefault(QLocale(c.desktop));
        // Only Ok and Cancel are asked for, so these are the only buttons label_page_buttons has
        // to name.
        QMessageBox box(QMessageBox::Question, "Quillmarch", "?", QMessageBox::Ok | QMessageBox::Cancel);
        qm::app::label_page_buttons(box);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "OK");
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), c.cancel);
    }
    QLocale::setDefault(before);
}

}  // namespace
