#include "http_status.h"

#include "http_client.h"

#include <QString>
#include <QStringDecoder>

namespace {

// A reason phrase is a few words; a hostile one must not fill the error box.
constexpr qsizetype kMaxStatusText = 200;

// Reason phrases were ISO-8859-1 in HTTP/1.0 and still come so from older services; the
// error box reads UTF-8, so such bytes are turned into UTF-8 rather than shown as U+FFFD.
QString readableStatusText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text;
}

} // namespace

void requireSuccess(const HttpResponse& response)
{
    const bool success = response.status >= 200 && response.status <= 299;
    if (success && !response.hasLocation)
        return;
    const QString text = readableStatusText(response.statusText);
    if (text.size() <= kMaxStatusText)
        throw HttpStatusError(text.toStdString());
    throw HttpStatusError(text.left(kMaxStatusText).toStdString() + "...");
}
