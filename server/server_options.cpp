#include "server_options.h"

#include "errors.h"
#include "number_text.h"

namespace {

constexpr int32_t kMaxPort = 65535;

} // namespace

std::string serverUsage()
{
    return "usage: mapserver [--listen ADDR] [--port N] [--data DIR] [--trusted-proxy ADDR]\n"
           "  --listen ADDR         address to listen on (default 127.0.0.1)\n"
           "  --port N              TCP port, 0 for any free one (default 8080)\n"
           "  --data DIR            folder holding countries-10m.json and cities1000.txt\n"
           "  --trusted-proxy ADDR  a proxy or load balancer at ADDR names the client in X-Real-IP\n";
}

ServerOptions parseServerOptions(const std::vector<std::string>& args, const std::string& defaultDataDir)
{
    ServerOptions o;
    o.dataDir = defaultDataDir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a != "--listen" && a != "--port" && a != "--data" && a != "--trusted-proxy")
            throw Error("unknown option " + a + "\n" + serverUsage());
        if (i + 1 == args.size())
            throw Error("option " + a + " needs a value\n" + serverUsage());
        const std::string& value = args[++i];
        if (a == "--listen") {
            o.listen = value;
        } else if (a == "--data") {
            o.dataDir = value;
        } else if (a == "--trusted-proxy") {
            o.trustedProxy = value;
        } else {
            o.port = parseIntegerOr(value, -1);
            if (o.port < 0 || o.port > kMaxPort)
                throw Error("--port needs a number from 0 to 65535, not " + value);
        }
    }
    return o;
}
