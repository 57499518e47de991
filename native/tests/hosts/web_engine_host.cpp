// A bare page host on the program's web engine, for the media tests: it loads one address, grants
// microphone capture to that origin only, and reports on standard error when a renderer ends.
// Tests drive the page over the engine's remote debugging port.
#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

#include "os/linux/qt_runtime.h"

int main(int argc, char** argv) {
    qm::os::linux_shell::use_qt_runtime_plugins();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_web_engine_host URL\n");
        return 2;
    }
    const QUrl address(QString::fromLocal8Bit(argv[1]));
    auto* profile = new QWebEngineProfile(&app);
    auto* page = new QWebEnginePage(profile, &app);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page, address](const QUrl& origin, QWebEnginePage::Feature feature) {
                         bool ours = origin.scheme() == address.scheme() && origin.host() == address.host() &&
                                     origin.port() == address.port();
                         bool microphone = feature == QWebEnginePage::MediaAudioCapture;
                         page->setFeaturePermission(origin, feature,
                                                    ours && microphone ? QWebEnginePage::PermissionGrantedByUser
                                                                       : QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated,
                     [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         std::fprintf(stderr, "renderer ended: status %d, exit code %d\n", int(status), code);
                     });
    QWebEngineView view;
    view.setPage(page);
    view.resize(640, 480);
    view.show();
    page->load(address);
    return app.exec();
}
