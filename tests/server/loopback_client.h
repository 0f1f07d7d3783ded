#pragma once

#include <QtGlobal>

#include <string>

// A blocking HTTP/1.1 client on one kept-alive connection from a chosen
// loopback address, for tests that need many clients on plain threads.
class LoopbackClient {
public:
    LoopbackClient(quint16 port, const char* from, int timeoutMs);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // False once the connection failed, was refused, or was closed.
    bool open() const { return m_open; }
    bool send(const std::string& data);
    // One GET and its whole answer: its status, or 0 when the connection ended
    // first (torn() says whether part of an answer had come).
    int get(const std::string& target, const std::string& headers = {});
    bool torn() const { return m_torn; }
    // Waits for the server to end the connection: true at its end, false on a
    // time-out or when it sends anything instead.
    bool closedByServer();

private:
    bool fill();

    int m_fd;
    bool m_open = false;
    bool m_torn = false;
    std::string m_buffer;
};
