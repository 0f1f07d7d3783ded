#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// A named pipe that nobody writes to: opening it to read in the usual way waits for a
// writer for ever. So that a test of code that waits fails instead of hanging, the pipe is
// opened to write and closed again once a few seconds have passed, which ends such a wait
// with an empty read; code that never waits sees nothing of it.
class UnwrittenPipe {
public:
    explicit UnwrittenPipe(const QString& path);
    ~UnwrittenPipe();
    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

    // False when the pipe could not be made.
    bool isValid() const { return m_valid; }

private:
    void rescueWaitingReaders();

    QString m_path;
    bool m_valid = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_rescuer;
};
