#include "server_options.h"

#include "errors.h"
#include "number_text.h"

namespace {

constexpr int32_t kMaxPort = 65535;
constexpr double kMinHeadTimeoutSeconds = 0.1;
constexpr double kMaxHeadTimeoutSeconds = 3600;

} // namespace

std::string serverUsage()
{
    return "usage: mapserver [--listen ADDR] [--port N] [--data DIR] [--proxy-socket PATH]\n"
           "                 [--head-timeout SECONDS]\n"
           "  --listen ADDR         address to listen on (default 127.0.0.1)\n"
           "  --port N              TCP port, 0 for any free one (default 8080)\n"
           "  --data DIR            folder holding the prepared map, world.mapdata\n"
           "  --proxy-socket PATH   also listen on a Unix socket at PATH, for a proxy or load\n"
           "                        balancer that names the client in X-Real-IP\n"
           "  --head-timeout SECONDS  time for a request's head to come in whole (default 5)\n";
}

ServerOptions parseServerOptions(const std::vector<std::string>& args,
                                 const std::string& defaultDataDir)
{
    ServerOptions o;
    o.dataDir = defaultDataDir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a != "--listen" && a != "--port" && a != "--data" && a != "--proxy-socket" &&
            a != "--head-timeout")
            throw Error("unknown option " + a + "\n" + serverUsage());
        if (i + 1 == args.size())
            throw Error("option " + a + " needs a value\n" + serverUsage());
        const std::string& value = args[++i];
        if (a == "--listen") {
            o.listen = value;
        } else if (a == "--data") {
            o.dataDir = value;
        } else if (a == "--proxy-socket") {
            o.proxySocket = value;
        } else if (a == "--head-timeout") {
            double seconds = 0;
            try {
                seconds = parseDecimal(value, 0);
            } catch (const OverflowError&) {
                // beyond any double, so beyond the range named below
            }
            if (!(seconds >= kMinHeadTimeoutSeconds && seconds <= kMaxHeadTimeoutSeconds))
                throw Error("--head-timeout needs seconds from 0.1 to 3600, not " + value);
            o.headTimeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        } else {
            o.port = parseIntegerOr(value, -1);
            if (o.port < 0 || o.port > kMaxPort)
                throw Error("--port needs a number from 0 to 65535, not " + value);
        }
    }
    return o;
}
