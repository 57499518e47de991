// The web engine the window shell runs (Qt WebEngine), showing the page at the address given on the
// command line in a plain window of the program's size: page benchmarks run the same page here and
// in Debian's Chromium. It draws the way the program would on this machine (the same render path
// choice, and no base colour under the page), or its frame figures would judge another engine
// set-up than the user's. Remote debugging comes from QTWEBENGINE_REMOTE_DEBUGGING, as in the tests.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

#include "app/prompt_web_frames.h"
#include "app/render_path_linux.h"
#include "os/linux/qt_runtime.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    qm::os::linux_shell::use_qt_runtime_plugins();
    std::fprintf(stderr, "%s\n", qm::app::choose_render_path().c_str());
    QApplication app(argc, argv);
    QWebEngineView view;
    qm::app::draw_web_frames_promptly(&view);
    qm::app::leave_page_base_clear(*view.page());
    view.resize(1200, 760);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
