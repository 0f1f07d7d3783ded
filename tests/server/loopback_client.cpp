/*
 * Speaks just enough HTTP/1.1 over a raw socket to send GETs one after another on a single
 * connection. The constructor binds and connects; get() writes through send() and reads through
 * fill(), which gathers bytes in m_buffer until a whole answer is there. That answer is then cut
 * off the front, so the next one starts at offset 0. A failure in send() or fill() clears m_open,
 * and from then on send(), and with it get(), gives up at once.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

LoopbackClient::LoopbackClient(quint16 port, const char* from, int timeoutMs)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // The port stays 0, so the bind fixes only the source address and the kernel picks a free
    // port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // Splits into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    m_open = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
             ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
}

LoopbackClient::~LoopbackClient()
{
    ::close(m_fd);
}

bool LoopbackClient::send(const std::string& data)
{
    size_t done = 0;
    while (m_open && done < data.size()) {
        // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would end the test program.
        const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            m_open = false;
        else
            done += static_cast<size_t>(n);
    }
    return m_open;
}

int LoopbackClient::get(const std::string& target, const std::string& headers)
{
    if (!send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n"))
        return 0;
    size_t headerEnd;
    while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return 0;
    const std::string head = m_buffer.substr(0, headerEnd);
    size_t length = 0;
    const size_t at = head.find("Content-Length: ");
    if (at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    // The 4 is the blank line's CRLF CRLF: with headerEnd 100 and length 20 the answer is complete
    // at 124 bytes.
    while (m_buffer.size() < headerEnd + 4 + length)
        if (!fill())
            return 0;
    m_buffer.erase(0, headerEnd + 4 + length);
    // The status follows the nine characters of "HTTP/1.1 ".
    return std::atoi(head.c_str() + 9);
}

bool LoopbackClient::closedByServer()
{
    char c;
    // Only an orderly end gives 0; a time-out gives -1 and a byte from the server gives 1.
    const ssize_t n = ::recv(m_fd, &c, 1, 0);
    m_open = false;
    return n == 0;
}

bool LoopbackClient::fill()
{
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        m_open = false;
        // Whole answers are erased by get(), so bytes left here belong to an unfinished one.
        m_torn = !m_buffer.empty();
        return false;
    }
    m_buffer.append(chunk, static_cast<size_t>(n));
    return true;
}
