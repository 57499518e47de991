#pragma once
// The embedded page's private origin. Not "quillmarch": invite links use that scheme.
#include <QUrl>

namespace qm::os::linux_shell {

inline constexpr char page_scheme[] = "qmshell";
inline constexpr char page_host[] = "app";

inline bool is_page_origin(const QUrl& url) {
    return url.scheme() == page_scheme && url.host() == page_host && url.port() == -1;
}

inline QUrl page_url(const QString& page) { return QUrl(QStringLiteral("qmshell://app/") + page); }

}  // namespace qm::os::linux_shell
