#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <unistd.h>

class QSocketNotifier;

// Passes a child's log on to a descriptor of this process, standard error by default, without
// ever waiting for it: a terminal stopped with Ctrl+S or a pipe nobody reads must not hold up
// the window, nor, once the child's own pipe is full, the child. Lines that find no room are
// dropped whole and counted, and the count is told once writing works again.
class LogForwarder {
public:
    // Room for a burst of the log while a terminal scrolls.
    static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

    // `source` names the log in the note on dropped lines.
    explicit LogForwarder(QByteArray source, int fd = STDERR_FILENO);
    // Makes a last attempt, still without waiting.
    ~LogForwarder();
    LogForwarder(const LogForwarder&) = delete;
    LogForwarder& operator=(const LogForwarder&) = delete;

    void forward(QByteArrayView log);

private:
    void take(QByteArrayView line);
    // Writes out what it can, and waits for room for the rest from the event loop.
    void flush();
    // Writes out what the descriptor takes now, the note on dropped lines last; false when
    // something is left.
    bool writeOut();
    ssize_t writePending();
    void waitForRoom();
    void giveUp();

    QByteArray m_source;
    int m_fd = -1;
    bool m_socket = false;
    std::unique_ptr<QSocketNotifier> m_writable;
    // The last line, until its end arrives.
    QByteArray m_partial;
    // Whole lines the descriptor has not taken yet.
    QByteArray m_pending;
    qint64 m_droppedLines = 0;
    qint64 m_droppedBytes = 0;
};
