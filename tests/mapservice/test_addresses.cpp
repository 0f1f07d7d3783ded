#include "draw_protocol.h"
#include "errors.h"
#include "http_client.h"
#include "map_view.h"
#include "service_address.h"

#include <QtTest>

class TestAddresses : public QObject {
    Q_OBJECT

private slots:
    void buildDrawAddressCases_data();
    void buildDrawAddressCases();
    void parseServiceBaseCases_data();
    void parseServiceBaseCases();
    void oneTrailingSlashIsDropped_data();
    void oneTrailingSlashIsDropped();
    void refusedServiceBase_data();
    void refusedServiceBase();
    void checkServiceAddressCases_data();
    void checkServiceAddressCases();
    void refusedServiceAddress_data();
    void refusedServiceAddress();
    void parseProxyCases_data();
    void parseProxyCases();
    void refusedProxy_data();
    void refusedProxy();
};

void TestAddresses::buildDrawAddressCases_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("retriever");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("no page read yet")
        << QByteArray("http://maps.example") << QByteArray() << 0.0 << 0.0 << 0
        << QByteArray("http://maps.examplerq=draw&lat=0&long=0&zoom=0&width=400&height=300");
    QTest::newRow("retriever carries path and separator")
        << QByteArray("http://127.0.0.1:8080") << QByteArray("/cgi-bin/map?s=7&") << 47.995439
        << 7.85 << 5
        << QByteArray("http://127.0.0.1:8080/cgi-bin/map?s=7&rq=draw&lat=47.995439&long=7.85"
                      "&zoom=5&width=400&height=300");
    QTest::newRow("negative longitude and zoom")
        << QByteArray("http://h") << QByteArray("/m?") << -33.5 << -70.25 << -3
        << QByteArray("http://h/m?rq=draw&lat=-33.5&long=-70.25&zoom=-3&width=400&height=300");
    QTest::newRow("tiny coordinate in exponent form")
        << QByteArray("http://h") << QByteArray("/m?") << 0.00001 << 0.0001 << 1
        << QByteArray("http://h/m?rq=draw&lat=1E-5&long=0.0001&zoom=1&width=400&height=300");
    QTest::newRow("fifteen significant digits")
        << QByteArray("http://h") << QByteArray("/m?") << 2.0 / 3.0 << 1234567890123456.0 << 0
        << QByteArray("http://h/m?rq=draw&lat=0.666666666666667&long=1.23456789012346E15"
                      "&zoom=0&width=400&height=300");
    QTest::newRow("nothing percent-encoded")
        << QByteArray("http://h") << QByteArray("/m ap?a=\"x y\"&\xe9=1&") << 1.5 << 2.5 << 2
        << QByteArray("http://h/m ap?a=\"x y\"&\xe9=1&rq=draw&lat=1.5&long=2.5&zoom=2"
                      "&width=400&height=300");
    QTest::newRow("empty base")
        << QByteArray() << QByteArray("/m?") << 1.0 << 2.0 << 3
        << QByteArray("/m?rq=draw&lat=1&long=2&zoom=3&width=400&height=300");
}

void TestAddresses::buildDrawAddressCases()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, retriever);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(QByteArray, address);

    MapView view;
    PageLinks links;
    links.retriever = retriever.toStdString();
    view.centreLat = lat;
    view.centreLon = lon;
    view.zoomCurrent = zoom;
    // Fields the address must not depend on.
    view.west = 99;
    view.north = 98;
    view.scaleLat = 0.5;
    view.scaleLon = 0.25;
    view.zoomOut = 77;
    links.imageName = "/img.png";
    QCOMPARE(QByteArray::fromStdString(buildDrawAddress(base.toStdString(), view, links)), address);
}

void TestAddresses::parseServiceBaseCases_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("hostHeader");
    QTest::newRow("IPv4 without port") << QByteArray("http://127.0.0.1") << QByteArray("127.0.0.1")
                                       << 0 << QByteArray("127.0.0.1");
    QTest::newRow("IPv4 with port") << QByteArray("http://127.0.0.1:8080") << QByteArray("127.0.0.1")
                                    << 8080 << QByteArray("127.0.0.1:8080");
    QTest::newRow("mixed-case name with hyphen")
        << QByteArray("http://Maps.Example-1.org") << QByteArray("Maps.Example-1.org") << 0
        << QByteArray("Maps.Example-1.org");
    QTest::newRow("lowest port") << QByteArray("http://localhost:1") << QByteArray("localhost") << 1
                                 << QByteArray("localhost:1");
    QTest::newRow("highest port") << QByteArray("http://localhost:65535") << QByteArray("localhost")
                                  << 65535 << QByteArray("localhost:65535");
    QTest::newRow("bracketed IPv6") << QByteArray("http://[::1]:8080") << QByteArray("[::1]") << 8080
                                    << QByteArray("[::1]:8080");
    QTest::newRow("IPv6 with IPv4 tail") << QByteArray("http://[::ffff:127.0.0.1]")
                                         << QByteArray("[::ffff:127.0.0.1]") << 0
                                         << QByteArray("[::ffff:127.0.0.1]");
}

void TestAddresses::parseServiceBaseCases()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QByteArray, hostHeader);
    const ServiceBase base = parseServiceBase(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(base.text), text);
    QCOMPARE(QByteArray::fromStdString(base.host), host);
    QCOMPARE(base.port, port);
    QCOMPARE(QByteArray::fromStdString(base.hostHeader()), hostHeader);
}

void TestAddresses::oneTrailingSlashIsDropped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4 with port")
        << QByteArray("http://127.0.0.1:8080/") << QByteArray("http://127.0.0.1:8080") << 8080;
    QTest::newRow("name without port")
        << QByteArray("http://maps.example/") << QByteArray("http://maps.example") << 0;
    QTest::newRow("bracketed IPv6")
        << QByteArray("http://[::1]:8080/") << QByteArray("http://[::1]:8080") << 8080;
}

void TestAddresses::oneTrailingSlashIsDropped()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, base);
    QFETCH(int, port);
    ServiceBase parsed;
    QVERIFY_THROWS_NO_EXCEPTION(parsed = parseServiceBase(text.toStdString()));
    QCOMPARE(QByteArray::fromStdString(parsed.text), base);
    QCOMPARE(parsed.port, port);
    // The pages' addresses lead to it as to the base written without the slash.
    const QByteArray page = base + "/map?rq=start";
    RequestTarget target;
    QVERIFY_THROWS_NO_EXCEPTION(target = checkServiceAddress(parsed, page.toStdString()));
    QCOMPARE(QByteArray::fromStdString(target.url), page);
}

void TestAddresses::refusedServiceBase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:8080");
    QTest::newRow("other scheme") << QByteArray("https://127.0.0.1");
    QTest::newRow("no host") << QByteArray("http://");
    QTest::newRow("two trailing slashes") << QByteArray("http://127.0.0.1//");
    QTest::newRow("slash without host") << QByteArray("http:///");
    QTest::newRow("path") << QByteArray("http://127.0.0.1/map");
    QTest::newRow("query") << QByteArray("http://127.0.0.1?a=1");
    QTest::newRow("fragment") << QByteArray("http://127.0.0.1#a");
    QTest::newRow("user") << QByteArray("http://user@127.0.0.1");
    QTest::newRow("user and password") << QByteArray("http://u:p@127.0.0.1");
    QTest::newRow("empty port") << QByteArray("http://127.0.0.1:");
    QTest::newRow("port 0") << QByteArray("http://127.0.0.1:0");
    QTest::newRow("port 65536") << QByteArray("http://127.0.0.1:65536");
    QTest::newRow("six-digit port") << QByteArray("http://127.0.0.1:000080");
    QTest::newRow("signed port") << QByteArray("http://127.0.0.1:+80");
    QTest::newRow("port with letter") << QByteArray("http://127.0.0.1:8a");
    QTest::newRow("port and path") << QByteArray("http://127.0.0.1:80/map");
    QTest::newRow("port and two slashes") << QByteArray("http://127.0.0.1:80//");
    QTest::newRow("path with trailing slash") << QByteArray("http://127.0.0.1/map/");
    QTest::newRow("two ports") << QByteArray("http://127.0.0.1:80:81");
    QTest::newRow("empty label") << QByteArray("http://maps..example");
    QTest::newRow("leading dot") << QByteArray("http://.example");
    QTest::newRow("trailing dot") << QByteArray("http://example.");
    QTest::newRow("leading hyphen") << QByteArray("http://-maps.example");
    QTest::newRow("trailing hyphen") << QByteArray("http://maps-.example");
    QTest::newRow("label over 63") << QByteArray("http://" + QByteArray(64, 'a') + ".example");
    QTest::newRow("underscore") << QByteArray("http://map_s.example");
    QTest::newRow("blank") << QByteArray("http://maps example");
    QTest::newRow("line break") << QByteArray("http://maps\r\nX-Evil: 1");
    QTest::newRow("high byte") << QByteArray("http://m\xe4ps");
    QTest::newRow("unclosed bracket") << QByteArray("http://[::1");
    QTest::newRow("empty brackets") << QByteArray("http://[]");
    QTest::newRow("brackets without colon") << QByteArray("http://[127.0.0.1]");
    QTest::newRow("non-hex in brackets") << QByteArray("http://[g::1]");
    QTest::newRow("text after brackets") << QByteArray("http://[::1]x");
}

void TestAddresses::refusedServiceBase()
{
    QFETCH(QByteArray, text);
    try {
        parseServiceBase(text.toStdString());
        QFAIL("address accepted");
    } catch (const Error& e) {
        const QString message = QString::fromLatin1(e.what());
        QVERIFY2(message.startsWith("Invalid map service address '"), e.what());
        QVERIFY2(message.endsWith("': expected http://host or http://host:port"), e.what());
        QVERIFY2(!message.contains('\n') && !message.contains('\r'), e.what());
    }
}

void TestAddresses::checkServiceAddressCases_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("hostHeader");
    const QByteArray local = "http://127.0.0.1:8080";
    QTest::newRow("bare base gets a path") << local << local << QByteArray(local + "/")
                                           << QByteArray("127.0.0.1:8080");
    QTest::newRow("root path") << local << QByteArray(local + "/") << QByteArray(local + "/")
                               << QByteArray("127.0.0.1:8080");
    QTest::newRow("draw request")
        << local << QByteArray(local + "/map?rq=draw&lat=1E-5&long=-3&zoom=2")
        << QByteArray(local + "/map?rq=draw&lat=1E-5&long=-3&zoom=2") << QByteArray("127.0.0.1:8080");
    QTest::newRow("query right after the host") << local << QByteArray(local + "?rq=draw")
                                                << QByteArray(local + "/?rq=draw")
                                                << QByteArray("127.0.0.1:8080");
    QTest::newRow("at and colon inside the path") << local << QByteArray(local + "/a@b:c")
                                                  << QByteArray(local + "/a@b:c")
                                                  << QByteArray("127.0.0.1:8080");
    QTest::newRow("high bytes unchanged") << local << QByteArray(local + "/img/\xe9\xff.png")
                                          << QByteArray(local + "/img/\xe9\xff.png")
                                          << QByteArray("127.0.0.1:8080");
    QTest::newRow("# is an ordinary byte") << local << QByteArray(local + "/a#b?c#d")
                                           << QByteArray(local + "/a#b?c#d")
                                           << QByteArray("127.0.0.1:8080");
    QTest::newRow("percent sign unchanged") << local << QByteArray(local + "/a%zz")
                                            << QByteArray(local + "/a%zz")
                                            << QByteArray("127.0.0.1:8080");
    QTest::newRow("base without port") << QByteArray("http://maps.example")
                                       << QByteArray("http://maps.example/m?x=1")
                                       << QByteArray("http://maps.example/m?x=1")
                                       << QByteArray("maps.example");
    const int longest = int(HttpClient::kMaxTargetBytes);
    QTest::newRow("longest target") << local << QByteArray(local + "/" + QByteArray(longest - 1, 'x'))
                                    << QByteArray(local + "/" + QByteArray(longest - 1, 'x'))
                                    << QByteArray("127.0.0.1:8080");
    QTest::newRow("longest target after the host")
        << local << QByteArray(local + "?" + QByteArray(longest - 2, 'x'))
        << QByteArray(local + "/?" + QByteArray(longest - 2, 'x')) << QByteArray("127.0.0.1:8080");
    QTest::newRow("IPv6 base") << QByteArray("http://[::1]:81") << QByteArray("http://[::1]:81/x")
                               << QByteArray("http://[::1]:81/x") << QByteArray("[::1]:81");
}

void TestAddresses::checkServiceAddressCases()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, hostHeader);
    const RequestTarget target =
        checkServiceAddress(parseServiceBase(base.toStdString()), address.toStdString());
    QCOMPARE(QByteArray::fromStdString(target.url), url);
    QCOMPARE(QByteArray::fromStdString(target.hostHeader), hostHeader);
}

void TestAddresses::refusedServiceAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("message");
    const QByteArray local = "http://127.0.0.1:8080";
    const QString elsewhere = "it does not lead to the map service host";
    const QString unsendable = "it contains a character that cannot be sent in a request line";
    QTest::newRow("draw request glued onto the host")
        << QByteArray(local + "rq=draw&lat=0&long=0&zoom=0&width=400&height=300")
        << "Refused address 'http://127.0.0.1:8080rq=draw&lat=0&long=0&zoom=0&width=400"
           "&height=300': " + elsewhere;
    QTest::newRow("userinfo trick") << QByteArray(local + "@evil.example/") << elsewhere;
    QTest::newRow("longer host name") << QByteArray(local + ".evil.example/") << elsewhere;
    QTest::newRow("longer port") << QByteArray(local + "1/") << elsewhere;
    QTest::newRow("second port") << QByteArray(local + ":9090/") << elsewhere;
    QTest::newRow("backslash") << QByteArray(local + "\\@evil/") << elsewhere;
    QTest::newRow("other host") << QByteArray("http://evil.example/") << elsewhere;
    QTest::newRow("shorter than the base") << QByteArray("http://127.0.0.1:808") << elsewhere;
    QTest::newRow("scheme case differs") << QByteArray("HTTP://127.0.0.1:8080/") << elsewhere;
    QTest::newRow("relative path") << QByteArray("/map?rq=draw") << elsewhere;
    QTest::newRow("empty") << QByteArray() << elsewhere;
    QTest::newRow("blank") << QByteArray(local + "/a b") << unsendable;
    QTest::newRow("tab") << QByteArray(local + "/a\tb") << unsendable;
    QTest::newRow("header injection")
        << QByteArray(local + "/a\r\nX-Evil: 1")
        << "Refused address 'http://127.0.0.1:8080/a%0D%0AX-Evil: 1': " + unsendable;
    QTest::newRow("high and control bytes shown as %XX")
        << QByteArray(local + "/caf\xE9\x01\xFF")
        << "Refused address 'http://127.0.0.1:8080/caf%E9%01%FF': " + unsendable;
    QTest::newRow("nul byte") << QByteArray(local + "/a\0b", int(local.size()) + 4) << unsendable;
    QTest::newRow("delete shown as %7F")
        << QByteArray(local + "/a\x7f")
        << "Refused address 'http://127.0.0.1:8080/a%7F': " + unsendable;
    QTest::newRow("bad character wins over bad host") << QByteArray("http://evil/ x") << unsendable;
    // The refusal quotes the address's first 200 bytes.
    const QByteArray quoted = local + "/" + QByteArray(199 - int(local.size()), 'x');
    QTest::newRow("target one byte too long")
        << QByteArray(local + "/" + QByteArray(int(HttpClient::kMaxTargetBytes), 'x'))
        << "Refused address '" + QString::fromLatin1(quoted) +
               "...': its path and query are longer than 65536 bytes";
}

void TestAddresses::refusedServiceAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, message);
    const ServiceBase base = parseServiceBase("http://127.0.0.1:8080");
    try {
        checkServiceAddress(base, address.toStdString());
        QFAIL("address accepted");
    } catch (const Error& e) {
        const QString text = QString::fromLatin1(e.what());
        if (message.startsWith("Refused"))
            QCOMPARE(text, message);
        else
            QVERIFY2(text.startsWith("Refused address '") && text.endsWith("': " + message),
                     e.what());
        QVERIFY2(!text.contains('\n') && !text.contains('\r'), e.what());
    }
}

void TestAddresses::parseProxyCases_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty is no proxy") << QByteArray() << QByteArray() << 0 << false;
    QTest::newRow("host and port") << QByteArray("proxy.local:3128") << QByteArray("proxy.local")
                                   << 3128 << true;
    QTest::newRow("IPv4 and port") << QByteArray("127.0.0.1:8888") << QByteArray("127.0.0.1")
                                   << 8888 << true;
    QTest::newRow("digits alone are a port, no proxy") << QByteArray("3128") << QByteArray() << 3128
                                                       << false;
    QTest::newRow("colon and port, no proxy") << QByteArray(":3128") << QByteArray() << 3128
                                              << false;
    QTest::newRow("no host leaves port unchecked") << QByteArray(":70000") << QByteArray() << 70000
                                                   << false;
    QTest::newRow("hexadecimal port") << QByteArray("p:$C38") << QByteArray("p") << 3128 << true;
    QTest::newRow("leading blanks in port") << QByteArray("p:  3128") << QByteArray("p") << 3128
                                            << true;
    QTest::newRow("bracketed IPv6") << QByteArray("[::1]:3128") << QByteArray("[::1]") << 3128
                                    << true;
    QTest::newRow("underscore in the name") << QByteArray("my_proxy:3128") << QByteArray("my_proxy")
                                            << 3128 << true;
    QTest::newRow("final dot") << QByteArray("localhost.:3128") << QByteArray("localhost.") << 3128
                               << true;
    QTest::newRow("IPv6 with IPv4 tail") << QByteArray("[::ffff:127.0.0.1]:8080")
                                         << QByteArray("[::ffff:127.0.0.1]") << 8080 << true;
    QTest::newRow("port bounds low") << QByteArray("p:1") << QByteArray("p") << 1 << true;
    QTest::newRow("port bounds high") << QByteArray("p:65535") << QByteArray("p") << 65535 << true;
}

void TestAddresses::parseProxyCases()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(bool, enabled);
    const ProxySetting proxy = parseProxy(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(proxy.host), host);
    QCOMPARE(proxy.port, port);
    QCOMPARE(proxy.enabled(), enabled);
}

void TestAddresses::refusedProxy_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("conversion");
    QTest::addColumn<QString>("message");
    QTest::newRow("host and colon only") << QByteArray("proxy:") << true
                                         << "'' is not a valid integer value";
    QTest::newRow("colon only") << QByteArray(":") << true << "'' is not a valid integer value";
    QTest::newRow("host without colon") << QByteArray("proxy") << true
                                        << "'proxy' is not a valid integer value";
    QTest::newRow("only the first colon splits") << QByteArray("a:b:3128") << true
                                                 << "'b:3128' is not a valid integer value";
    QTest::newRow("trailing blank") << QByteArray("proxy:3128 ") << true
                                    << "'3128 ' is not a valid integer value";
    QTest::newRow("IPv6 without port") << QByteArray("[::1]") << true
                                       << "'[::1]' is not a valid integer value";
    QTest::newRow("malformed port without host") << QByteArray(":x") << true
                                                 << "'x' is not a valid integer value";
    QTest::newRow("port above range") << QByteArray("proxy:70000") << false
                                      << "Proxy port 70000 is out of range 1-65535";
    QTest::newRow("port 0") << QByteArray("proxy:0") << false
                            << "Proxy port 0 is out of range 1-65535";
    QTest::newRow("negative port") << QByteArray("proxy:-1") << false
                                   << "Proxy port -1 is out of range 1-65535";
    QTest::newRow("blank in host") << QByteArray("bad host:3128") << false
                                   << "Invalid proxy host 'bad host': expected a host name or an IP address";
    QTest::newRow("userinfo in host") << QByteArray("user@proxy:3128") << false
                                      << "Invalid proxy host 'user@proxy': expected a host name or an IP address";
    QTest::newRow("slash in host") << QByteArray("http//proxy:3128") << false
                                   << "Invalid proxy host 'http//proxy': expected a host name or an IP address";
    QTest::newRow("scheme without colon in host") << QByteArray("socks5h//proxy:1080") << false
                                                  << "Invalid proxy host 'socks5h//proxy': expected a host name or an IP address";
    QTest::newRow("scheme with colon") << QByteArray("socks5://proxy:1080") << true
                                       << "'//proxy:1080' is not a valid integer value";
    QTest::newRow("credentials with password") << QByteArray("user:secret@proxy:3128") << true
                                               << "'secret@proxy:3128' is not a valid integer value";
    QTest::newRow("userinfo after brackets") << QByteArray("[::1]@proxy:3128") << false
                                             << "Invalid proxy host '[::1]@proxy': expected a host name or an IP address";
    QTest::newRow("percent in host") << QByteArray("user%40proxy:3128") << false
                                     << "Invalid proxy host 'user%40proxy': expected a host name or an IP address";
    QTest::newRow("IPv6 zone") << QByteArray("[fe80::1%25lo]:3128") << false
                               << "Invalid proxy host '[fe80::1%25lo]': expected a host name or an IP address";
    QTest::newRow("dots only") << QByteArray("..:3128") << false
                               << "Invalid proxy host '..': expected a host name or an IP address";
    QTest::newRow("line break in host") << QByteArray("proxy\r\n:3128") << false
                                        << "Invalid proxy host 'proxy%0D%0A': expected a host name or an IP address";
    QTest::newRow("bad host wins over bad range") << QByteArray("a b:0") << false
                                                  << "Invalid proxy host 'a b': expected a host name or an IP address";
}

void TestAddresses::refusedProxy()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, conversion);
    QFETCH(QString, message);
    try {
        parseProxy(text.toStdString());
        QFAIL("proxy accepted");
    } catch (const Error& e) {
        QCOMPARE(QString::fromLatin1(e.what()), message);
        QCOMPARE(dynamic_cast<const ConversionError*>(&e) != nullptr, conversion);
    }
}

QTEST_GUILESS_MAIN(TestAddresses)
#include "test_addresses.moc"
