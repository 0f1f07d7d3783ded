#pragma once

#include "points_source.h"

#include <QIODevice>
#include <QString>

#include <exception>
#include <functional>

// Ends a reading that was asked to stop; no one waits for its outcome.
class ReadingCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the reading was cancelled"; }
};

// A points file opened for reading, on any thread. Opening never waits: only a regular file
// is opened, so a named pipe that nobody writes to is refused rather than waited for. The
// reads stop at a byte limit, at a read error, or when the progress callback asks; the
// device then reports its end, and throwIfStopped() says why.
class PointsFileInput : public QIODevice {
public:
    // Called after each read with the bytes read so far and the file's size; false stops.
    using Progress = std::function<bool(qint64 done, qint64 size)>;

    // PointsFileError "Cannot open "path": why" for a file that cannot be opened, is not a
    // regular file, or is larger than maxBytes.
    PointsFileInput(const QString& path, qint64 maxBytes, Progress progress);

    bool isSequential() const override { return true; }
    // The file as it stood when opened.
    const FileStamp& stamp() const { return m_stamp; }

    // ReadingCancelled when the callback stopped the reading; PointsFileError naming the file
    // when it grew beyond the limit or a read failed; nothing when every read succeeded.
    void throwIfStopped() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum class Stop { No, Cancelled, TooLarge, Failed };

    // Closed with the input, and when the constructor refuses the file.
    struct Descriptor {
        int fd = -1;
        ~Descriptor();
    };

    QString m_path;
    qint64 m_limit;
    Progress m_progress;
    Descriptor m_descriptor;
    qint64 m_size = 0;
    FileStamp m_stamp;
    qint64 m_read = 0;
    Stop m_stop = Stop::No;
    QString m_failure;
};
