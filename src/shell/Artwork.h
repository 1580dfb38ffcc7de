#pragma once

#include <QPixmap>

// The pictures of the main window, drawn rather than shipped so they stay sharp at any scale.
namespace Artwork {
QPixmap logo();
QPixmap drivePad();
QPixmap knob();
QPixmap robot();
// Battery gauge, level 0 (empty) to 6 (full).
QPixmap battery(int level);
QPixmap charging();
// Wi-Fi gauge, 0 to 4 bars.
QPixmap wifi(int bars);
} // namespace Artwork
