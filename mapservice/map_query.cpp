#include "map_query.h"

#include "errors.h"
#include "http_client.h"
#include "http_status.h"
#include "png_decoding.h"
#include "png_loader.h"

#include <QImage>
#include <QPointer>

#include <exception>
#include <utility>

namespace {

// A transfer that failed, or a response that is not a success, ends the query.
HttpResponse& requireResponse(HttpResult& result)
{
    if (result.failure != HttpFailure::None)
        throw Error(result.message);
    requireSuccess(result.response);
    return result.response;
}

HttpRequest requestFor(const ServiceBase& server, const ProxySetting& proxy,
                       const std::string& address)
{
    const RequestTarget target = checkServiceAddress(server, address);
    HttpRequest request;
    request.url = target.url;
    request.hostHeader = target.hostHeader;
    request.proxyHost = proxy.host;
    request.proxyPort = proxy.port;
    return request;
}

} // namespace

MapQuery::MapQuery(HttpClient& http, QObject* parent) : QObject(parent), m_http(http) {}

MapQuery::~MapQuery()
{
    // The decoding, a child, goes with this object and reports nothing.
    if (m_running)
        m_http.abortAll();
}

void MapQuery::start(const ServiceBase& server, const ProxySetting& proxy, std::string pageAddress,
                     const MapView& shown)
{
    if (m_running)
        return;
    m_running = true;
    const uint64_t run = ++m_run;
    m_server = server;
    m_proxy = proxy;
    m_shown = shown;
    m_pageAddress = std::move(pageAddress);
    // Even a refused address is reported from the event loop, never from inside start().
    QMetaObject::invokeMethod(
        this,
        [this, run, address = m_pageAddress] {
            if (run != m_run)
                return;
            if (address.empty())
                requestStartPage();
            else
                requestPage(address);
        },
        Qt::QueuedConnection);
}

void MapQuery::composeDrawAddress(const ServiceBase& server, const MapView& view)
{
    std::string address = m_protocol.drawAddress(server, view);
    if (address.size() > longestServiceAddress(server))
        checkServiceAddress(server, address);
    m_pageAddress = std::move(address);
    emit pageAddressChanged(m_pageAddress);
}

void MapQuery::cancel()
{
    if (!m_running)
        return;
    m_http.abortAll();
    // A decoding still under way must not report into a later run.
    delete m_decoding;
    m_decoding = nullptr;
    end();
}

template <typename Step>
bool MapQuery::attempt(Step&& step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::exception& failure) {
        fail(QString::fromUtf8(failure.what()));
        return false;
    }
}

template <typename Emit>
bool MapQuery::report(Emit&& emitSignal)
{
    const QPointer<MapQuery> alive(this);
    const uint64_t run = m_run;
    std::forward<Emit>(emitSignal)();
    return alive && m_run == run;
}

void MapQuery::fail(const QString& message)
{
    if (report([&] { emit failed(message); }))
        end();
}

void MapQuery::end()
{
    m_running = false;
    ++m_run;
    emit finished();
}

void MapQuery::requestStartPage()
{
    attempt([this] {
        m_http.get(requestFor(m_server, m_proxy, m_protocol.startPageAddress(m_server)),
                   [this](HttpResult result) { startPageArrived(std::move(result)); });
    });
}

void MapQuery::startPageArrived(HttpResult result)
{
    std::string address;
    if (!attempt(
            [&] { address = m_protocol.namedPageAddress(m_server, requireResponse(result).body); }))
        return;
    m_pageAddress = address;
    // Reported before it is checked: a refused address still shows what the start page said.
    if (report([&] { emit pageAddressChanged(address); }))
        requestPage(address);
}

void MapQuery::requestPage(const std::string& address)
{
    attempt([&] {
        HttpRequest request = requestFor(m_server, m_proxy, address);
        request.freshConnection = true;
        request.maxBodyBytes = kMaxPageBytes;
        m_http.get(request, [this](HttpResult result) { pageArrived(std::move(result)); });
    });
}

void MapQuery::pageArrived(HttpResult result)
{
    if (!attempt([&] { requireResponse(result); }))
        return;
    // The page counts as read as far as its variables go, even when a number out of range
    // stops them or its image address is refused next.
    MapPage page;
    QString unread;
    try {
        m_protocol.readPage(std::move(result.response.body), m_shown, page);
    } catch (const MathError& failure) {
        unread = QString::fromUtf8(failure.what());
    }
    const std::string imageAddress = m_protocol.imageAddress(m_server);
    if (!report([&] { emit pageRead(page); }))
        return;
    if (unread.isEmpty())
        requestImage(imageAddress);
    else
        fail(unread);
}

void MapQuery::requestImage(const std::string& address)
{
    attempt([&] {
        HttpRequest request = requestFor(m_server, m_proxy, address);
        request.bodyFile = kImageFile;
        request.maxBodyBytes = kMaxPngFileBytes;
        m_http.get(request, [this](HttpResult result) { imageArrived(std::move(result)); });
    });
}

void MapQuery::imageArrived(HttpResult result)
{
    if (!attempt([&] { requireResponse(result); }))
        return;
    // Decoded on a pooled thread: a picture at the size limit takes seconds.
    m_decoding = new PngDecoding(kImageFile, this);
    connect(m_decoding, &PngDecoding::finished, this, &MapQuery::decoded);
}

void MapQuery::decoded()
{
    // Its signal is still being delivered, so it goes later.
    PngDecoding* decoding = std::exchange(m_decoding, nullptr);
    decoding->deleteLater();
    QImage picture;
    if (!attempt([&] { picture = decoding->result(); }))
        return;
    if (report([&] { emit pictureReady(picture); }))
        end();
}
