// Times the real mapserver binary: start-up until it listens, image requests at
// scales from world to street, resident memory; each scale beside the PNG encoding
// of a blank image of the same size with the service's own encoder. Then, in this
// process and warm, where a picture's time goes: drawing, encoding, the blank encode.
#include "map_renderer.h"
#include "png_encode.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 31;
constexpr int kWarmRepetitions = 101;
constexpr int kStartTimeoutMs = 30000;
constexpr int kRequestTimeoutMs = 10000;
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kGoalRatio = 3.0;

struct Case {
    const char* label;
    double lat, lon;
    int zoom;
};

// The whole world down to street scale, over land-rich and coast-rich places.
constexpr Case kCases[] = {
    {"world    ", 30.0, 10.0, 943719},   {"continent", 50.0, 15.0, 100000},
    {"country  ", 47.62, 19.85, 5000},   {"coast    ", 60.5, 5.5, 5000},
    {"region   ", 47.5, 19.05, 1000},    {"city     ", 47.4979, 19.0402, 200},
    {"street   ", 47.4979, 19.0402, 20},
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One request on a fresh connection, as the client sends it; the body length, or -1.
qint64 get(quint16 port, const QByteArray& target)
{
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    if (!s.waitForConnected(kRequestTimeoutMs))
        return -1;
    s.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (s.waitForReadyRead(kRequestTimeoutMs))
        all += s.readAll();
    all += s.readAll();
    const qsizetype headerEnd = all.indexOf("\r\n\r\n");
    if (!all.startsWith("HTTP/1.1 200") || headerEnd < 0)
        return -1;
    return all.size() - headerEnd - 4;
}

// On a thread of Qt's global pool, as the service draws: Qt spreads a large fill over the
// pool unless the painting thread is one of its own.
template <typename Work>
void onPoolThread(Work work)
{
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        work();
        done.release();
    });
    done.acquire();
}

void printWarmSplit(const std::string& dataDir, const QImage& blank)
{
    const PreparedMap map(dataDir + "/" + kPreparedMapFile);
    const MapRenderer renderer(map);
    std::printf("in this process, warm, on a pool thread (medians of %d): drawing | encoding | "
                "blank encode\n",
                kWarmRepetitions);
    for (const Case& c : kCases) {
        const ViewFrame frame = makeViewFrame(c.lat, c.lon, c.zoom, kWidth, kHeight);
        std::vector<double> draw, encode, empty;
        onPoolThread([&] {
            for (int i = 0; i < kWarmRepetitions; ++i) {
                QElapsedTimer t;
                t.start();
                const QImage picture = renderer.render(frame);
                draw.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                t.restart();
                encodePng(picture);
                encode.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                t.restart();
                encodePng(blank);
                empty.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            }
        });
        const double blankMs = median(empty);
        std::printf("  %s  %5.2f ms %4.1fx | %5.2f ms %4.1fx | %5.2f ms\n", c.label, median(draw),
                    median(draw) / blankMs, median(encode), median(encode) / blankMs, blankMs);
    }
}

long residentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mapserver_bench PATH_TO_MAPSERVER [--data DIR]\n");
        return 2;
    }
    QStringList serverArgs{"--port", "0"};
    std::string dataDir;
    for (int i = 2; i < argc; ++i) {
        serverArgs << argv[i];
        if (std::string(argv[i]) == "--data" && i + 1 < argc)
            dataDir = argv[i + 1];
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer startup;
    startup.start();
    server.start(argv[1], serverArgs);
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(kStartTimeoutMs))
        line += server.readAllStandardOutput();
    const double startupMs = static_cast<double>(startup.nsecsElapsed()) / 1e6;
    const qsizetype colon = line.lastIndexOf(':');
    const quint16 port = colon < 0 ? 0 : line.mid(colon + 1).trimmed().toUShort();
    if (port == 0) {
        std::fprintf(stderr, "mapserver did not start: %s\n", line.constData());
        return 1;
    }

    const QImage empty = [] {
        QImage i(kWidth, kHeight, QImage::Format_RGB32);
        i.fill(Qt::white);
        return i;
    }();
    const auto blankEncodeMs = [&empty] {
        QElapsedTimer t;
        t.start();
        const std::string png = encodePng(empty);
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    };

    std::printf("start-up until listening: %.0f ms (goal < 2000 ms)\n", startupMs);
    std::printf("image requests %dx%d (fresh connection each) beside a blank PNG encode of the\n"
                "same size with the service's own encoder, in turns and round the scales so all\n"
                "see the same load; medians of %d:\n",
                kWidth, kHeight, kRepetitions);
    struct Timings {
        QByteArray target;
        std::vector<double> request, blank;
        qint64 bytes = 0;
    };
    std::vector<Timings> timings;
    const auto add = [&timings](const QByteArray& target) {
        timings.emplace_back();
        timings.back().target = target;
    };
    for (const Case& c : kCases)
        add(QString("/image.png?lat=%1&long=%2&zoom=%3&width=%4&height=%5")
                .arg(c.lat)
                .arg(c.lon)
                .arg(c.zoom)
                .arg(kWidth)
                .arg(kHeight)
                .toLatin1());
    // The same exchange without a picture: what the transport alone costs.
    add("/health");
    bool ok = true;
    for (int i = 0; i < kRepetitions; ++i)
        for (Timings& t : timings) {
            t.blank.push_back(blankEncodeMs());
            QElapsedTimer clock;
            clock.start();
            t.bytes = get(port, t.target);
            t.request.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            ok = ok && t.bytes > 0;
        }
    std::vector<double> ratios;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const double ms = median(timings[i].request), blankMs = median(timings[i].blank);
        ratios.push_back(ms / blankMs);
        std::printf("  %s zoom %6d: %6.2f ms  blank %5.2f ms  %5.1fx blank  %6lld bytes%s\n",
                    c.label, c.zoom, ms, blankMs, ms / blankMs,
                    static_cast<long long>(timings[i].bytes),
                    ms / blankMs <= kGoalRatio ? "" : "  (above goal)");
    }
    const Timings& transport = timings.back();
    std::printf("  transport alone (GET /health): %5.2f ms  %5.1fx blank\n",
                median(transport.request), median(transport.request) / median(transport.blank));
    std::printf("ratio to blank: median over the scales %.1fx, worst %.1fx (goal <= %.0fx)\n",
                median(ratios), *std::max_element(ratios.begin(), ratios.end()), kGoalRatio);
    std::printf("resident memory: %.0f MB (goal < 300 MB)\n", residentKiB(server.processId()) / 1024.0);
    server.terminate();
    server.waitForFinished(kRequestTimeoutMs);
    if (!dataDir.empty())
        printWarmSplit(dataDir, empty);
    return ok ? 0 : 1;
}
