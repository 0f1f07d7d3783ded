#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

// Hands out bytes one to seven at a time, so that every line break, quote, escape and
// character of a document straddles two reads somewhere. Header only: the fuzz targets use it
// without the test support library.
class TricklingDevice : public QIODevice {
public:
    explicit TricklingDevice(const QByteArray& bytes) : m_bytes(bytes) { open(ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        m_step = m_step % 7 + 1;
        const qint64 n = std::min({maxSize, qint64(m_step), m_bytes.size() - m_at});
        std::copy_n(m_bytes.constData() + m_at, n, data);
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
    int m_step = 0;
};
