#include "errors.h"
#include "local_map_service.h"
#include "main_window.h"
#include "service_address.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

namespace {

// The install puts the service beside the client and its map data at this path from
// there; the build tree mirrors both.
QString serviceProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mapserver");
}

QString serviceData()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" MAPCLIENT_SERVICE_DATA_FROM_PROGRAM));
}

// The arguments as QCoreApplication::arguments() would give them, before there is one.
QStringList commandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A desktop launch keeps map.png out of the home folder.
void enterCacheFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QDir::setCurrent(folder))
        std::fprintf(stderr, "mapclient: cannot use the cache folder %s; map.png goes into %s\n",
                     qPrintable(folder), qPrintable(QDir::currentPath()));
}

} // namespace

int main(int argc, char* argv[])
{
    // The bundled service's log is passed on to standard error; once the terminal that
    // started the window is gone, a write there must fail quietly, not end the window
    // and the user's unsaved points with it.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("mapclient"));
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.mapclient.MapClient"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MAPCLIENT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Desktop client for a web map service: shows the service's map, "
                       "navigates it with the pointer and keeps points of interest."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("Map service base address, http://host or http://host:port. Without it "
                       "the client runs the bundled map service on a free loopback port."),
        QStringLiteral("BASE"));
    parser.addOption(serverOption);
    const QCommandLineOption cacheOption(
        QStringLiteral("cache-folder"),
        QStringLiteral("Keep map.png in the per-user cache folder, not the current folder."));
    parser.addOption(cacheOption);
    const QCommandLineOption pointsOption(
        QStringLiteral("points"),
        QStringLiteral("Open a points file (points text, GPX, GeoJSON or CSV) at start."),
        QStringLiteral("FILE"));
    parser.addOption(pointsOption);
    // The desktop entry hands over the files a file manager opens with the program.
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Points files to open at start, as --points."),
                                 QStringLiteral("[FILE...]"));
    // --help and --version need no display: a core application answers them (process() prints
    // and exits) before a GUI application would give up for want of one. A command line that
    // does not parse on its own, Qt's options among it, is left to the GUI application, as is
    // --help-all, which lists that application's options.
    if (parser.parse(commandLine(argc, argv)) &&
        (parser.isSet(helpOption) || parser.isSet(versionOption))) {
        const QCoreApplication app(argc, argv);
        parser.process(app);
    }

    QApplication app(argc, argv);
    parser.process(app);
    // Named from the folder the program was started in, which --cache-folder leaves.
    QStringList pointsFiles;
    for (const QString& name : parser.values(pointsOption) + parser.positionalArguments())
        pointsFiles << QDir::current().absoluteFilePath(name);

    if (parser.isSet(cacheOption))
        enterCacheFolder();

    if (parser.isSet(serverOption)) {
        ServiceBase server;
        try {
            server = parseServiceBase(parser.value(serverOption).toStdString());
        } catch (const Error& failure) {
            std::fprintf(stderr, "mapclient: %s\n", failure.what());
            return 2;
        }
        MainWindow form(std::move(server));
        form.show();
        form.openPointsFiles(pointsFiles);
        return QApplication::exec();
    }

    // Started before the window is built, so that the service's start overlaps it; the
    // window's first query waits for the service's answer.
    LocalMapService service(serviceProgram(), serviceData());
    QObject::connect(&service, &LocalMapService::failed, [](const QString& message) {
        std::fprintf(stderr, "mapclient: %s\n", qPrintable(message));
    });
    service.start();
    MainWindow form(service);
    form.show();
    form.openPointsFiles(pointsFiles);
    return QApplication::exec();
}
