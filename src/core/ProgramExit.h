#pragma once

#include <functional>

// Ends the program. Injected so that tests can see the end instead of having it.
using ProgramExit = std::function<void(int code)>;
