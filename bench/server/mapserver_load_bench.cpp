// Load on the map service: 1, 2, 4 and 16 clients, each on its own loopback
// address and keep-alive connection, asking for a typical 400 x 300 picture
// for a fixed time; throughput and p50/p99 answer times, directly from one
// instance and through the cache in front of it (hits), and the instance's
// peak resident memory. Then 1, 4, 16 and 64 clients through nginx, every
// picture a new one (misses the cache, so the instances behind it draw them
// all): how many are answered, busy (503) or lost (502 and failures), and the
// throughput beside one client's straight to an instance in the same run.
// Last, an ordinary client asking for the typical picture beside 8 heavy
// addresses looping large ones: its share of answers and its p50/p99, beside
// the same client alone in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClientCounts[] = {1, 2, 4, 16};
constexpr int kBalancedClientCounts[] = {1, 4, 16, 64};
constexpr int kSecondsPerRun = 3;
constexpr int kMaxRequestsPerClient = 2000;
constexpr const char* kTarget = "/image.png?lat=47.5&long=19.05&zoom=1000&width=400&height=300";
// The same view moved by a millionth of a degree per request, so no two are the same address.
constexpr const char* kNewTargetFormat =
    "/image.png?lat=47.%06d&long=19.05&zoom=1000&width=400&height=300";
constexpr int kNewTargets = 1000000;
// The load clients' addresses start at 127.0.0.10, above the heavy neighbours'.
constexpr unsigned kFirstLoadAddress = 10;
// Heavy neighbours: addresses 127.0.0.2 to 127.0.0.9, each on several connections
// looping large pictures, beside one ordinary client at 127.0.0.1 asking for the
// typical picture again as soon as it has an answer.
constexpr unsigned kOrdinaryAddress = 1;
constexpr unsigned kFirstHeavyAddress = 2;
constexpr int kHeavyAddresses = 8;
constexpr int kConnectionsPerHeavyAddress = 4;
constexpr const char* kLargeTarget =
    "/image.png?lat=47.5&long=19.05&zoom=3000&width=2048&height=2048";

struct Endpoint {
    std::string host;
    int port = 0;
};

Endpoint parseEndpoint(const std::string& text)
{
    const size_t colon = text.rfind(':');
    return {text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
}

// One client's keep-alive connection from its own loopback address.
class Client {
public:
    Client(const Endpoint& to, int number)
        : Client(to, kFirstLoadAddress + static_cast<unsigned>(number))
    {
    }
    // From 127.0.0.host.
    Client(const Endpoint& to, unsigned host) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl((127u << 24) | host);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(to.port));
        inet_pton(AF_INET, to.host.c_str(), &server.sin_addr);
        const timeval timeout{10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
              ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The answer's status, or 0 when the exchange failed (the connection is then done).
    int get(const std::string& target)
    {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (!m_ok || ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return m_ok = false, 0;
        size_t headerEnd;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return 0;
        const std::string headers = m_buffer.substr(0, headerEnd);
        size_t length = 0;
        const size_t at = headers.find("Content-Length: ");
        if (at != std::string::npos)
            length = std::strtoul(headers.c_str() + at + 16, nullptr, 10);
        while (m_buffer.size() < headerEnd + 4 + length)
            if (!fill())
                return 0;
        m_buffer.erase(0, headerEnd + 4 + length);
        const int status = std::atoi(headers.c_str() + 9);
        if (headers.find("Connection: close") != std::string::npos)
            m_ok = false;
        return status;
    }

    bool ok() const { return m_ok; }

private:
    bool fill()
    {
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return m_ok = false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    bool m_ok = false;
    std::string m_buffer;
};

struct Run {
    double seconds = 0;
    std::vector<double> ms; // answers with status 200
    int busy = 0;           // 503
    int badGateway = 0;     // 502: the balancer found no instance to ask
    int failed = 0;
};

std::string newTarget()
{
    static std::atomic<int> counter{0};
    char target[128];
    std::snprintf(target, sizeof target, kNewTargetFormat, counter++ % kNewTargets);
    return target;
}

Run load(const Endpoint& to, int clients, bool newPictures = false)
{
    Run run;
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::atomic<int> busy{0}, badGateway{0}, failed{0};
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(kSecondsPerRun);
    {
        std::vector<std::jthread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                auto client = std::make_unique<Client>(to, c);
                for (int i = 0; i < kMaxRequestsPerClient && Clock::now() < end; ++i) {
                    // A server may end a keep-alive connection after so many requests: open another.
                    if (!client->ok())
                        client = std::make_unique<Client>(to, c);
                    if (!client->ok()) {
                        ++failed;
                        return;
                    }
                    const Clock::time_point t = Clock::now();
                    const int status = client->get(newPictures ? newTarget() : kTarget);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                    if (status == 200)
                        times[static_cast<size_t>(c)].push_back(ms);
                    else if (status == 503)
                        ++busy;
                    else if (status == 502)
                        ++badGateway;
                    else
                        ++failed;
                }
            });
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& t : times)
        run.ms.insert(run.ms.end(), t.begin(), t.end());
    std::sort(run.ms.begin(), run.ms.end());
    run.busy = busy;
    run.badGateway = badGateway;
    run.failed = failed;
    return run;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

long peakResidentKiB(const std::string& pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void report(const char* label, const Endpoint& to)
{
    std::printf("%s (%s:%d):\n", label, to.host.c_str(), to.port);
    for (const int clients : kClientCounts) {
        const Run run = load(to, clients);
        std::printf("  %2d clients: %7.1f pictures/s  p50 %7.2f ms  p99 %7.2f ms  (%zu answered, %d busy, %d failed)\n",
                    clients, static_cast<double>(run.ms.size()) / run.seconds, percentile(run.ms, 0.5),
                    percentile(run.ms, 0.99), run.ms.size(), run.busy, run.failed);
    }
}

double throughput(const Run& run)
{
    return static_cast<double>(run.ms.size()) / run.seconds;
}

void reportBalanced(const Endpoint& balancer, const Endpoint& direct)
{
    const double baseline = throughput(load(direct, 1));
    std::printf("through nginx to every instance, each picture new (baseline: one client "
                "straight to an instance, %.1f pictures/s):\n",
                baseline);
    for (const int clients : kBalancedClientCounts) {
        const Run run = load(balancer, clients, true);
        const double asked = static_cast<double>(
            run.ms.size() + static_cast<size_t>(run.busy + run.badGateway + run.failed));
        std::printf(
            "  %2d clients: %5.2fx baseline  p50 %7.2f ms  p99 %7.2f ms  answered %5.1f %%  "
            "503 %5.1f %%  502 %5.1f %%  failed %d\n",
            clients, throughput(run) / baseline, percentile(run.ms, 0.5), percentile(run.ms, 0.99),
            100.0 * static_cast<double>(run.ms.size()) / asked, 100.0 * run.busy / asked,
            100.0 * run.badGateway / asked, run.failed);
    }
}

// The ordinary client's answers in one run, beside what its neighbours got.
struct Neighbourhood {
    double seconds = 0;
    std::vector<double> ms; // the ordinary client's 200 answers
    int asked = 0;
    int heavyAnswered = 0;
    int heavyBusy = 0;
};

Neighbourhood ordinaryBeside(const Endpoint& to, int heavyAddresses)
{
    Neighbourhood run;
    std::atomic<int> heavyAnswered{0}, heavyBusy{0}, heavyAnswers{0};
    std::atomic<bool> done{false};
    std::vector<std::jthread> heavy;
    for (int a = 0; a < heavyAddresses; ++a)
        for (int c = 0; c < kConnectionsPerHeavyAddress; ++c)
            heavy.emplace_back([&, a] {
                const unsigned host = kFirstHeavyAddress + static_cast<unsigned>(a);
                auto client = std::make_unique<Client>(to, host);
                while (!done) {
                    if (!client->ok())
                        client = std::make_unique<Client>(to, host);
                    const int status = client->get(kLargeTarget);
                    heavyAnswered += status == 200;
                    heavyBusy += status == 503;
                    ++heavyAnswers;
                    heavyAnswers.notify_all();
                }
            });
    // Every heavy connection has had an answer, so all of them are looping by now.
    const int connections = heavyAddresses * kConnectionsPerHeavyAddress;
    for (int seen = heavyAnswers; seen < connections; seen = heavyAnswers)
        heavyAnswers.wait(seen);
    const int answeredBefore = heavyAnswered, busyBefore = heavyBusy;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(kSecondsPerRun);
    auto client = std::make_unique<Client>(to, kOrdinaryAddress);
    while (Clock::now() < end) {
        if (!client->ok())
            client = std::make_unique<Client>(to, kOrdinaryAddress);
        const Clock::time_point t = Clock::now();
        const int status = client->get(kTarget);
        ++run.asked;
        if (status == 200)
            run.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.heavyAnswered = heavyAnswered - answeredBefore;
    run.heavyBusy = heavyBusy - busyBefore;
    done = true;
    heavy.clear();
    std::sort(run.ms.begin(), run.ms.end());
    return run;
}

void reportNeighbours(const Endpoint& to)
{
    const Neighbourhood alone = ordinaryBeside(to, 0);
    const Neighbourhood beside = ordinaryBeside(to, kHeavyAddresses);
    const double aloneP50 = percentile(alone.ms, 0.5);
    std::printf("an ordinary client (127.0.0.1, %s) beside %d heavy addresses (127.0.0.2-%u, %d "
                "connections each looping %s), straight to one instance:\n",
                kTarget, kHeavyAddresses, kFirstHeavyAddress + kHeavyAddresses - 1,
                kConnectionsPerHeavyAddress, kLargeTarget);
    std::printf("  alone:  %4d asked, answered %5.1f %%  p50 %8.2f ms  p99 %8.2f ms\n", alone.asked,
                100.0 * static_cast<double>(alone.ms.size()) / std::max(1, alone.asked), aloneP50,
                percentile(alone.ms, 0.99));
    std::printf("  beside: %4d asked, answered %5.1f %%  p50 %8.2f ms  p99 %8.2f ms  (p50 %.1fx "
                "alone); the heavy ones: %.1f pictures/s answered, %d busy\n",
                beside.asked,
                100.0 * static_cast<double>(beside.ms.size()) / std::max(1, beside.asked),
                percentile(beside.ms, 0.5), percentile(beside.ms, 0.99),
                aloneP50 > 0 ? percentile(beside.ms, 0.5) / aloneP50 : 0.0,
                beside.heavyAnswered / beside.seconds, beside.heavyBusy);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mapserver_load_bench DIRECT_HOST:PORT CACHE_HOST:PORT SERVICE_PID\n");
        return 2;
    }
    const Endpoint direct = parseEndpoint(argv[1]);
    const Endpoint cache = parseEndpoint(argv[2]);
    std::printf("picture %s, %d s per run, each client on its own loopback address\n", kTarget, kSecondsPerRun);
    report("direct to one instance", direct);
    report("through the cache (hits)", cache);
    reportBalanced(cache, direct);
    reportNeighbours(direct);
    std::printf("instance's peak resident memory: %.0f MB (budget 300 MB)\n", peakResidentKiB(argv[3]) / 1024.0);
    return 0;
}
