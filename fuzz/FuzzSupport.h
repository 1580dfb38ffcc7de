#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the input as text, and the application object widgets need.
namespace fuzz {

// Invalid UTF-8 becomes replacement characters; NUL bytes stay NUL characters.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Creates the QApplication once (offscreen) and a temporary folder that is the current directory,
// since the controller's files live there.
void startApplication();

} // namespace fuzz
