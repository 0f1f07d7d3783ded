#include "errors.h"
#include "main_window.h"
#include "service_address.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mapclient"));
    QApplication::setApplicationVersion(QStringLiteral(MAPCLIENT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Desktop client for a web map service: shows the service's map, "
                       "navigates it with the pointer and keeps points of interest."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("Map service base address, http://host or http://host:port (default %1).")
            .arg(QStringLiteral(MAPCLIENT_SERVER_BASE)),
        QStringLiteral("BASE"), QStringLiteral(MAPCLIENT_SERVER_BASE));
    parser.addOption(serverOption);
    parser.process(app);

    ServiceBase server;
    try {
        server = parseServiceBase(parser.value(serverOption).toStdString());
    } catch (const Error& failure) {
        std::fprintf(stderr, "mapclient: %s\n", failure.what());
        return 2;
    }

    MainWindow form(std::move(server));
    form.show();
    return QApplication::exec();
}
