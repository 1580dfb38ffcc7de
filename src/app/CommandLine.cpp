#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Parser() : help(parser.addHelpOption()), version(parser.addVersionOption())
    {
        parser.setApplicationDescription(
            QStringLiteral("The operator's console for VelmoraBot telepresence robots.\n"
                           "It reads and writes Settings.ini, velmorabot.ini, link.ini and log.txt in the folder it\n"
                           "is started in. Qt's own options (-display, -platform, ...) apply as well.\n"
                           "See velmorabot-controller(1)."));
        // "-stylesheet" is one of Qt's options, not -s -t -y ... with an h for help among them.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }

    CommandLine::Request parse(const QStringList& arguments)
    {
        // Qt's options are unknown here, and no error: the application takes them.
        parser.parse(arguments);
        if (parser.isSet(help))
            return CommandLine::Request::Help;
        if (parser.isSet(version))
            return CommandLine::Request::Version;
        return CommandLine::Request::Start;
    }
};

} // namespace

CommandLine::Request CommandLine::request(const QStringList& arguments)
{
    return Parser().parse(arguments);
}

std::optional<int> CommandLine::answer(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    // A core application needs no display; it is gone before the real one is made.
    int probeArgc = argc;
    QCoreApplication probe(probeArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmorabot-controller"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    Parser parser;
    switch (parser.parse(probe.arguments())) {
    case Request::Help:
        std::fputs(qPrintable(parser.parser.helpText()), stdout);
        return 0;
    case Request::Version:
        std::printf("velmorabot-controller %s\n", VELMORA_VERSION);
        return 0;
    case Request::Start:
        break;
    }
    return std::nullopt;
}
