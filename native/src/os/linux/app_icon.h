#pragma once
// The program's own icon, drawn rather than shipped as a file: the window icon and the tray's base.
#include <QIcon>
#include <QImage>

namespace qm::os::linux_shell {

// The icon at `size` × `size` pixels, straight RGBA.
QImage draw_app_icon(int size);
// The icon in the sizes desktops ask for.
QIcon app_icon();

}  // namespace qm::os::linux_shell
