/*
 * Holds both ends of a pipe or pseudo-terminal and leaves the reading end alone until resume()
 * attaches a notifier to the event loop. A timer on that loop keeps renewing m_lastBeat, and the
 * watchdog thread compares it with the clock. If the beat stops while the reader is stalled, the
 * watchdog drains the data and throws it away, so received() lacks those bytes. After a failed
 * opening neither timer nor watchdog runs, so error() must be checked first.
 */
#include "stalled_reader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The smallest pipe the system makes, so that it fills after a few lines.
constexpr int kPipeBytes = 4096;
constexpr std::chrono::milliseconds kBeat{100};
constexpr int kReadChunk = 65536;

std::chrono::steady_clock::rep now()
{
    // A plain tick count, so that the two threads can share it through an atomic.
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

StalledReader::StalledReader(Kind kind) : m_kind(kind), m_lastBeat(now())
{
    if (kind == Kind::Pipe)
        openPipe();
    else
        openTerminal();
    if (!m_error.isEmpty())
        return;
    // Reading must end with EAGAIN once the data is used up; a blocking read would halt the event
    // loop.
    fcntl(m_readFd, F_SETFL, fcntl(m_readFd, F_GETFL) | O_NONBLOCK);
    m_heartbeat.setInterval(kBeat);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { m_lastBeat = now(); });
    m_heartbeat.start();
    m_watchdog = std::thread([this] { watch(); });
}

StalledReader::~StalledReader()
{
    // Restored before the reading end closes, so that later messages do not go to an end nobody
    // reads.
    if (m_savedStandardError >= 0) {
        dup2(m_savedStandardError, STDERR_FILENO);
        close(m_savedStandardError);
    }
    if (m_watchdog.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        // The watchdog uses both descriptors, so it must be gone before they are closed.
        m_watchdog.join();
    }
    m_readable.reset();
    for (const int fd : {m_readFd, m_writeFd})
        if (fd >= 0)
            close(fd);
}

void StalledReader::openPipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        m_error = systemError("pipe2");
        return;
    }
    m_readFd = ends[0];
    m_writeFd = ends[1];
    fcntl(m_writeFd, F_SETPIPE_SZ, kPipeBytes);
}

void StalledReader::openTerminal()
{
    // The controlling side is the reader here and the terminal opened by name is the writer.
    // O_NOCTTY keeps either from becoming this process's controlling terminal.
    m_readFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64];
    if (m_readFd < 0 || grantpt(m_readFd) != 0 || unlockpt(m_readFd) != 0 ||
        ptsname_r(m_readFd, name, sizeof name) != 0) {
        m_error = systemError("pseudo-terminal");
        return;
    }
    m_writeFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (m_writeFd < 0 || tcgetattr(m_writeFd, &mode) != 0) {
        m_error = systemError(name);
        return;
    }
    // Bytes pass unchanged, and output waits as after Ctrl+S.
    cfmakeraw(&mode);
    if (tcsetattr(m_writeFd, TCSANOW, &mode) != 0 || tcflow(m_writeFd, TCOOFF) != 0)
        m_error = systemError(name);
}

void StalledReader::replaceStandardError()
{
    m_savedStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // dup2 leaves close-on-exec off for the new standard error, so child processes inherit it too.
    dup2(m_writeFd, STDERR_FILENO);
}

void StalledReader::resume()
{
    // Cleared first, so that the watchdog does not start a rescue from here on.
    m_stalled = false;
    letOutputFlow();
    m_readable = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] {
        char chunk[kReadChunk];
        ssize_t got = 0;
        while ((got = read(m_readFd, chunk, sizeof chunk)) > 0)
            m_received.append(chunk, got);
        // An empty pipe or an interrupted read will be signalled again. End of file or any other
        // error would keep the notifier firing, so it is switched off.
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            m_readable->setEnabled(false);
    });
}

void StalledReader::letOutputFlow()
{
    if (m_kind == Kind::Terminal)
        tcflow(m_writeFd, TCOON);
}

void StalledReader::watch()
{
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kStuckLimit);
    std::unique_lock lock(m_mutex);
    // Returns true only on stopping; otherwise each beat of 100 ms leads to one round of checks.
    while (!m_wake.wait_for(lock, kBeat, [this] { return m_stopping; })) {
        if (!m_rescued && m_stalled && now() - m_lastBeat > limit.count()) {
            m_rescued = true;
            letOutputFlow();
        }
        if (!m_rescued)
            continue;
        char chunk[kReadChunk];
        pollfd readable{m_readFd, POLLIN, 0};
        // A zero timeout takes only what is there now. Later output waits for the next round, as
        // m_rescued stays set.
        while (poll(&readable, 1, 0) > 0 && read(m_readFd, chunk, sizeof chunk) > 0) {
        }
    }
}
