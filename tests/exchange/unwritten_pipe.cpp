#include "unwritten_pipe.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {

// Far beyond what opening a file takes, short enough for a failing test to end soon.
constexpr std::chrono::seconds kRescueAfter{5};
constexpr std::chrono::milliseconds kRescueAgainAfter{100};

} // namespace

UnwrittenPipe::UnwrittenPipe(const QString& path) : m_path(path)
{
    m_valid = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (m_valid)
        m_rescuer = std::thread([this] { rescueWaitingReaders(); });
}

UnwrittenPipe::~UnwrittenPipe()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_rescuer.joinable())
        m_rescuer.join();
}

void UnwrittenPipe::rescueWaitingReaders()
{
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_for(lock, kRescueAfter, [this] { return m_done; }))
        return;
    const QByteArray path = QFile::encodeName(m_path);
    do {
        // Succeeds only while a reader has the pipe open or waits in opening it.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    } while (!m_wake.wait_for(lock, kRescueAgainAfter, [this] { return m_done; }));
}
