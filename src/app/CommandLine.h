#pragma once

#include <QStringList>

#include <optional>

// The controller's command line. --help and --version are answered before the application object
// exists, so both work without a display; everything else is left to Qt's own options.
namespace CommandLine {

enum class Request
{
    Start,
    Help,
    Version
};

// What the arguments (the program's name first) ask for. Qt's own options, such as
// "-platform offscreen" or "-stylesheet file", ask to start.
Request request(const QStringList& arguments);

// The exit status when the command line asked for help or the version (already printed on
// standard output), nothing when the controller should start.
std::optional<int> answer(int argc, char** argv);

} // namespace CommandLine
