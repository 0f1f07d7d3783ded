#include "map_data.h"
#include "map_renderer.h"
#include "map_service.h"
#include "server_options.h"

#include "errors.h"

#include <QGuiApplication>

#include <httplib.h>

#include <iostream>

#ifndef MAPSERVER_DATA_DIR
#error MAPSERVER_DATA_DIR must name the default data folder
#endif

int main(int argc, char** argv)
{
    try {
        const ServerOptions options =
            ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc), MAPSERVER_DATA_DIR);
        if (options.help) {
            std::cout << ServerUsage();
            return 0;
        }
        // Fonts need a GUI application; no display is ever used.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const MapData data = LoadMapData(options.dataDir);
        const MapRenderer renderer(data.world, data.places);

        httplib::Server server;
        MapService service(renderer, std::cerr);
        service.Mount(server);
        int port = options.port;
        if (port == 0) {
            port = server.bind_to_any_port(options.listen);
        } else if (!server.bind_to_port(options.listen, port)) {
            port = -1;
        }
        if (port < 0)
            throw Exception("cannot listen on " + options.listen + ":" + std::to_string(options.port));
        std::cout << "listening on " << options.listen << ":" << port << std::endl;
        if (!server.listen_after_bind())
            throw Exception("the server stopped with an error");
        return 0;
    } catch (const std::exception& e) {
        // Whatever stopped start-up or the server, say it and fail.
        std::cerr << "mapserver: " << e.what() << "\n";
        return 1;
    }
}
