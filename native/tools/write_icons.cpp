// Writes the program's icon, drawn by the program's own code, as the PNG files of an icon theme:
// ROOT/SIZExSIZE/apps/NAME.png for each size. Run by the build for `make install`; not installed.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "os/linux/app_icon.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: qm_write_icons ROOT NAME SIZE...\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "qm_write_icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = root + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !qm::os::linux_shell::draw_app_icon(size).save(file, "PNG")) {
            std::fprintf(stderr, "qm_write_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
