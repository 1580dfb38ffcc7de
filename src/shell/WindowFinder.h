#pragma once

#include <QString>

#include <optional>

// Top-level windows of the X display, found by title. Without a display nothing is found.
using NativeWindow = unsigned long;

// The first top-level window, from the top of the stacking order, whose title (its first 254
// characters) contains windowTitle, case-sensitive.
std::optional<NativeWindow> FindWindowByTitle(const QString& windowTitle);
// Raises the window and asks the window manager to activate it.
void BringWindowToFront(NativeWindow window);
// Finds a window by title and brings it to the front; true when one was found.
bool ActivateWindowByTitle(const QString& windowTitle);
