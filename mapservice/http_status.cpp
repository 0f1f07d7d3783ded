#include "http_status.h"

#include "http_client.h"
#include "quoted_text.h"

#include <QString>
#include <QStringDecoder>

namespace {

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
    // A reason phrase is a few words; a hostile one must not fill the error box.
    throw HttpStatusError(quotedText(readableStatusText(response.statusText).toStdString()));
}
