// The web view's permission rule: capture for the embedded origin only, nothing else for anyone.
#include "app/web_page.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

using qm::app::grants_feature;
using P = QWebEnginePage;

// One origin, one feature, and whether grants_feature must allow it.
struct Case {
    const char* origin;
    P::Feature feature;
    bool granted;
};

// Only scheme qmshell with host app and no port, with or without a trailing slash, gets screen or
// microphone capture. Geolocation, notifications and mouse lock are refused even there. A port,
// another host, http or another scheme refuses capture.
TEST(WebPagePermissions, CaptureIsGrantedToTheEmbeddedOriginOnly) {
    const Case cases[] = {
        {"qmshell://app", P::DesktopVideoCapture, true},
        {"qmshell://app/", P::DesktopAudioVideoCapture, true},
        {"qmshell://app", P::MediaAudioCapture, true},
        {"qmshell://app", P::MediaAudioVideoCapture, true},
        {"qmshell://app", P::Geolocation, false},
        {"qmshell://app", P::Notifications, false},
        {"qmshell://app", P::MouseLock, false},
        {"qmshell://app:8080", P::DesktopVideoCapture, false},
        {"qmshell://other", P::DesktopVideoCapture, false},
        {"http://127.0.0.1:8787", P::DesktopVideoCapture, false},
        {"quillmarch://app", P::MediaAudioCapture, false},
    };
    // The origin and the feature are printed so a failure names its case.
    for (const Case& c : cases)
        EXPECT_EQ(grants_feature(QUrl(c.origin), c.feature), c.granted) << c.origin << " " << c.feature;
}

}  // namespace
