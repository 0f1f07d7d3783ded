#pragma once

#include "draw_protocol.h"
#include "service_address.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class HttpClient;
struct HttpResult;
class PngDecoding;
class QImage;

// One map query: the start page (when no page address is known), the map page, its image
// into "map.png" in the current folder, and the image decoded. Each step continues from a
// completion on the event loop; nothing blocks. The query keeps the page address and speaks
// the service's protocol through DrawProtocol: the addresses it asks for and the pages it
// reads are that object's business.
//
// Every run ends with finished(), exactly once, after every other signal of the run and
// never inside start(). Receivers may spin the event loop, cancel() or start() again from
// any of the signals; the run then stops where it is.
class MapQuery : public QObject {
    Q_OBJECT

public:
    static constexpr char kImageFile[] = "map.png";
    // A map page larger than this is not a page of the service.
    static constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

    // `http` must outlive the query and serve only it: cancel() stops all its transfers.
    explicit MapQuery(HttpClient& http, QObject* parent = nullptr);
    // A running query stops silently: no signal.
    ~MapQuery() override;

    // Asks for pageAddress, which becomes the page address as it is given; with an empty
    // one, the start page names the page first. The page's variables are read over `shown`,
    // the view on screen, and over what the last page linked to, so one the page fails to
    // give keeps its value. Ignored while a query runs (isRunning()); the first step is
    // taken from the event loop.
    void start(const ServiceBase& server, const ProxySetting& proxy, std::string pageAddress,
               const MapView& shown = {});
    // Composes the draw request for the view's centre and zoom at the last page's retriever,
    // makes it the page address and reports it with pageAddressChanged. An address too long
    // to be sent is refused (Error) before it replaces the page address; the other checks
    // come when it is sent.
    void composeDrawAddress(const ServiceBase& server, const MapView& view);
    // The address of the last page asked for, or the next one: given to start(), named by a
    // start page or composed for a view.
    const std::string& pageAddress() const { return m_pageAddress; }
    // What the last page read linked to.
    const PageLinks& pageLinks() const { return m_protocol.links(); }
    // Stops the transfer or the decoding at once; finished() follows before cancel()
    // returns, without failed(). Nothing happens when no query runs.
    void cancel();
    // From start() until finished() is emitted; false within finished()'s receivers.
    bool isRunning() const { return m_running; }

signals:
    // The page address, when the query changes it: named by the start page, as found (the
    // query checks it next, as it checks every address it sends), or composed for a view.
    // An address given to start() is not reported.
    void pageAddressChanged(const std::string& address);
    // Also for a page whose view stopped part way (page.viewComplete false); failed() follows.
    void pageRead(const MapPage& page);
    void pictureReady(const QImage& picture);
    // The failure's message as the error box shows it; finished() follows.
    void failed(const QString& message);
    void finished();

private:
    void requestStartPage();
    void startPageArrived(HttpResult result);
    void requestPage(const std::string& address);
    void pageArrived(HttpResult result);
    void requestImage(const std::string& address);
    void imageArrived(HttpResult result);
    void decoded();

    // Runs a step; a failure it throws ends the run with failed(). False then.
    template <typename Step>
    bool attempt(Step&& step);
    // Emits through `emitSignal`; whether this run goes on once the receivers are done.
    template <typename Emit>
    bool report(Emit&& emitSignal);
    void fail(const QString& message);
    void end();

    HttpClient& m_http;
    DrawProtocol m_protocol;
    std::string m_pageAddress;
    ServiceBase m_server;
    ProxySetting m_proxy;
    MapView m_shown;
    PngDecoding* m_decoding = nullptr;
    bool m_running = false;
    // Changes when a run starts or ends, so a step can tell whether its run is still on.
    uint64_t m_run = 0;
};
