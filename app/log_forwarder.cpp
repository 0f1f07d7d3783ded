#include "log_forwarder.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

struct Target {
    int fd = -1;
    bool socket = false;
};

// A way to `fd` of our own that never waits. O_NONBLOCK set on `fd` would hold for every
// process sharing its open file, the shell that started the client among them, so a pipe or
// a terminal is opened afresh; a regular file never makes a writer wait, and a socket is told
// with each call.
Target openTarget(int fd)
{
    struct stat about {};
    if (::fstat(fd, &about) != 0)
        return {};
    if (S_ISREG(about.st_mode) || S_ISSOCK(about.st_mode))
        return {::fcntl(fd, F_DUPFD_CLOEXEC, 0), S_ISSOCK(about.st_mode)};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return {::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), false};
}

} // namespace

LogForwarder::LogForwarder(QByteArray source, int fd) : m_source(std::move(source))
{
    const Target target = openTarget(fd);
    m_fd = target.fd;
    m_socket = target.socket;
}

LogForwarder::~LogForwarder()
{
    if (!m_partial.isEmpty())
        take(m_partial);
    writeOut();
    m_writable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void LogForwarder::forward(QByteArrayView log)
{
    m_partial += log;
    qsizetype start = 0;
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n', start)) {
        take(QByteArrayView(m_partial).sliced(start, end + 1 - start));
        start = end + 1;
    }
    m_partial.remove(0, start);
    // A line with no end in sight goes as far as it came.
    if (m_partial.size() >= kMaxPendingBytes) {
        take(m_partial);
        m_partial.clear();
    }
    flush();
}

void LogForwarder::take(QByteArrayView line)
{
    if (m_fd < 0)
        return;
    const auto fits = [&] {
        return m_droppedLines == 0 && m_pending.size() + line.size() <= kMaxPendingBytes;
    };
    if (!fits())
        writeOut();
    if (fits()) {
        m_pending += line;
        return;
    }
    // Once a line is dropped, so is every one until the count can be told: the log shows one
    // gap, and the note on it in its place.
    ++m_droppedLines;
    m_droppedBytes += line.size();
}

void LogForwarder::flush()
{
    if (!writeOut())
        waitForRoom();
    else if (m_writable)
        m_writable->setEnabled(false);
}

bool LogForwarder::writeOut()
{
    while (m_fd >= 0) {
        if (m_pending.isEmpty()) {
            if (m_droppedLines == 0)
                break;
            m_pending = "mapclient: " + QByteArray::number(m_droppedLines) +
                        (m_droppedLines == 1 ? " line (" : " lines (") +
                        QByteArray::number(m_droppedBytes) + " bytes) of " + m_source +
                        " dropped: standard error was not taking it in\n";
            m_droppedLines = 0;
            m_droppedBytes = 0;
        }
        const ssize_t written = writePending();
        if (written > 0)
            m_pending.remove(0, written);
        else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        else if (errno != EINTR)
            giveUp();
    }
    return true;
}

ssize_t LogForwarder::writePending()
{
    const auto size = static_cast<size_t>(m_pending.size());
    if (m_socket)
        return ::send(m_fd, m_pending.constData(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_fd, m_pending.constData(), size);
}

void LogForwarder::waitForRoom()
{
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(),
                         [this] { flush(); });
    }
    m_writable->setEnabled(true);
}

// The reader is gone for good (a closed pipe, a terminal hung up): the log has nowhere to go.
void LogForwarder::giveUp()
{
    if (m_writable)
        m_writable->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
    m_droppedLines = 0;
    m_droppedBytes = 0;
}
