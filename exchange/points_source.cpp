#include "points_source.h"

#include "points_file_errors.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr qint64 kCopyChunkBytes = 64 * 1024;

FileStamp stampOf(const struct stat& status)
{
    return FileStamp{status.st_size,
                     qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                     quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace

FileStamp FileStamp::of(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return stampOf(status);
}

FileStamp FileStamp::of(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {};
    return stampOf(status);
}

void spliceFile(const QString& path, const FileStamp& stamp, const std::vector<Splice>& splices)
{
    const auto failed = [&path](const QString& why) {
        return PointsFileError(QStringLiteral("Cannot save %1: %2").arg(quotedPath(path), why));
    };
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        throw failed(original.errorString());
    if (FileStamp::of(original.handle()) != stamp)
        throw failed(QStringLiteral("the file changed since it was opened"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    QByteArray chunk;
    qint64 at = 0;
    // Copies the original up to `until`, checking every read and write.
    const auto copyTo = [&](qint64 until) {
        while (at < until) {
            chunk.resize(qsizetype(std::min(kCopyChunkBytes, until - at)));
            const qint64 got = original.read(chunk.data(), chunk.size());
            if (got <= 0)
                throw failed(got < 0 ? original.errorString()
                                     : QStringLiteral("the file ended early"));
            if (file.write(chunk.constData(), got) != got)
                throw failed(file.errorString());
            at += got;
        }
    };
    for (const Splice& splice : splices) {
        // In order, apart and within the file, or nothing is written.
        if (splice.begin < at || splice.end < splice.begin || splice.end > stamp.size)
            throw failed(QStringLiteral("the changes do not fit the file"));
        copyTo(splice.begin);
        if (file.write(splice.bytes) != splice.bytes.size())
            throw failed(file.errorString());
        if (splice.end > at && !original.seek(splice.end))
            throw failed(original.errorString());
        at = std::max(at, splice.end);
    }
    copyTo(stamp.size);
    // commit() does not see a failed write of what its buffer still holds (a full disk):
    // flushed first, the failure shows, and the old file stays.
    if (!file.flush() || !file.commit())
        throw failed(file.errorString());
}
