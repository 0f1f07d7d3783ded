#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int32_t port = 8080; // 0: any free port
    std::string dataDir;
    std::string proxySocket; // a Unix socket for the proxy, whose X-Real-IP names the client
    // How long a request head may take, from the connection's opening or last answer.
    std::chrono::milliseconds headTimeout{5000};
    bool help = false;
};

// --listen ADDR, --port N, --data DIR, --proxy-socket PATH, --head-timeout SECONDS, --help;
// Error with the usage for anything else.
ServerOptions parseServerOptions(const std::vector<std::string>& args,
                                 const std::string& defaultDataDir);

std::string serverUsage();
