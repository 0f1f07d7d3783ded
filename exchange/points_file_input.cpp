#include "points_file_input.h"

#include "points_file_errors.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

QString systemMessage(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

PointsFileError cannotOpen(const QString& path, const QString& why)
{
    return PointsFileError(QStringLiteral("Cannot open %1: %2").arg(quotedPath(path), why));
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("the file is larger than %1 MiB").arg(limit / (1024 * 1024));
}

} // namespace

PointsFileInput::PointsFileInput(const QString& path, qint64 maxBytes, Progress progress)
    : m_path(path), m_limit(maxBytes), m_progress(std::move(progress))
{
    // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer, and is then
    // refused below. On a regular file it changes nothing.
    m_descriptor.fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (m_descriptor.fd < 0 || ::fstat(m_descriptor.fd, &status) != 0) {
        const int error = errno;
        throw cannotOpen(path, systemMessage(error));
    }
    if (S_ISDIR(status.st_mode))
        // The words QFile uses for a folder.
        throw cannotOpen(path,
                         QCoreApplication::translate("QIODevice", "file to open is a directory"));
    if (!S_ISREG(status.st_mode))
        throw cannotOpen(path, QStringLiteral("it is not a regular file"));
    if (status.st_size > m_limit)
        throw cannotOpen(path, tooLarge(m_limit));
    m_size = status.st_size;
    m_stamp = FileStamp::of(m_descriptor.fd);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PointsFileInput::Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

void PointsFileInput::throwIfStopped() const
{
    switch (m_stop) {
    case Stop::No:
        return;
    case Stop::Cancelled:
        throw ReadingCancelled();
    case Stop::TooLarge:
        // The file grew while it was read.
        throw cannotOpen(m_path, tooLarge(m_limit));
    case Stop::Failed:
        throw PointsFileError(
            QStringLiteral("Cannot read %1: %2").arg(quotedPath(m_path), m_failure));
    }
}

qint64 PointsFileInput::readData(char* data, qint64 maxSize)
{
    if (m_stop != Stop::No)
        return -1;
    // One byte beyond the limit tells a file that grew too large.
    const qint64 wanted = std::min(maxSize, m_limit + 1 - m_read);
    ssize_t got = 0;
    do
        got = ::read(m_descriptor.fd, data, static_cast<size_t>(wanted));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        m_failure = systemMessage(error);
        m_stop = Stop::Failed;
        return -1;
    }
    m_read += got;
    if (m_read > m_limit) {
        m_stop = Stop::TooLarge;
        return -1;
    }
    if (got > 0 && m_progress && !m_progress(m_read, std::max(m_size, m_read))) {
        m_stop = Stop::Cancelled;
        return -1;
    }
    return got;
}
