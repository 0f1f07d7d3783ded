#pragma once

#include "http_client.h"
#include "map_view.h"
#include "point_overlay.h"
#include "png_decoding.h"
#include "point_table.h"
#include "service_address.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class LocalMapService;
class PageMemo;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The one window: owns every control and all shared state, and binds the controls'
// events to the logic of the other libraries.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(ServiceBase server, QWidget* parent = nullptr);
    // Queries the service this client started: a query waits until it has reported its
    // address, and fails with the reason when it has none.
    explicit MainWindow(LocalMapService& service, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The drawing surface lies over the map image (kMapWidth x kMapHeight), three rows shorter.
    static constexpr int kPaintBoxWidth = 401;
    static constexpr int kPaintBoxHeight = 297;

    // State shared by the handlers; read by tests as the window's observable state.
    MapView mapView;
    PointTable points;
    PointOverlay overlay;
    int32_t selectedPoint = 0;
    int32_t downX = 0;
    int32_t downY = 0;
    int32_t bandX = 0;
    int32_t bandY = 0;
    bool queryBusy = false;

    const QImage& picture() const { return m_picture; }
    HttpClient& http() { return m_http; }

    // Controls, named as their objectName.
    QLabel* serverLabel;
    QLineEdit* serverEdit;
    QLabel* proxyLabel;
    QLineEdit* proxyEdit;
    QLabel* latitudeLabel;
    QLabel* longitudeLabel;
    QLabel* zoomLabel;
    QLineEdit* latitudeEdit;
    QLineEdit* longitudeEdit;
    QLineEdit* zoomEdit;
    QPushButton* queryButton;
    QLabel* mapLabel;
    QWidget* mapImage;
    QWidget* mapOverlay;
    QPlainTextEdit* pageMemo;
    QLabel* pointsStreamLabel;
    QPlainTextEdit* pointsStreamMemo;
    QPushButton* importButton;
    QPushButton* exportButton;
    QLabel* pointNameLabel;
    QLineEdit* pointNameEdit;
    QLabel* pointIdLabel;
    QLineEdit* pointIdEdit;
    QLabel* pointLatitudeLabel;
    QLineEdit* pointLatitudeEdit;
    QLabel* pointLongitudeLabel;
    QLineEdit* pointLongitudeEdit;
    QLabel* pointMemoLabel;
    QPlainTextEdit* pointMemoEdit;
    QPushButton* applyButton;
    QPushButton* cancelButton;
    QMenu* pointMenu;
    QAction* addPointAction;
    QAction* editPointAction;
    QAction* deletePointAction;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Handlers; they may throw, so they run only through the error guard.
    void runMapQuery();
    void importPointsStream();
    void exportPointsStream();
    void applyPointEdit();
    void cancelPointEdit();
    void addPointAtAnchor();
    void editPanelPoint();
    void deletePanelPoint();

    void createControls();
    void fitPageMemoFocus();
    void resetState();

    // Map query: a chain of asynchronous steps, each continuing from a completion.
    void startQuery(std::function<void()> onSuccess);
    void requestStartPage();
    void requestPage();
    void requestImage();
    void readPage(std::string page);
    void describeView();
    void loadMapImage(const std::string& path);
    void endQuery();
    void finishQuery();
    void cancelQuery();
    template <typename Step>
    void queryStep(Step&& step);
    HttpRequest requestFor(const std::string& address) const;
    void showAddress(const std::string& address);

    // Map area.
    void paintMapImage();
    void paintOverlay();
    void startGesture(Qt::MouseButton button, int32_t x, int32_t y);
    void movePointer(Qt::MouseButtons buttons, int32_t x, int32_t y);
    void endGesture(Qt::MouseButton button, int32_t x, int32_t y);
    void forwardWheel(QWheelEvent* event);
    void navigate(int32_t x, int32_t y);
    void hover(int32_t x, int32_t y);
    void repaintMapArea();
    void showPointMenu();

    void fillPointPanel(int32_t id);
    int32_t panelPointId() const;

    // Where the popup menu opened, in the view shown then: a query that ends while the
    // menu is open moves both the view and the anchor.
    struct MenuSpot {
        MapView view;
        int32_t x = 0;
        int32_t y = 0;
    };

    ServiceBase m_server;
    LocalMapService* m_localService = nullptr;
    HttpClient m_http;
    ProxySetting m_proxy;
    std::string m_page;
    PageMemo* m_pageMemo = nullptr;
    QImage m_picture;
    std::function<void()> m_onQuerySuccess;
    // The image decoding of the running query, if it has got that far.
    QPointer<PngDecoding> m_decoding;
    MenuSpot m_menuSpot;
    Qt::FocusPolicy m_pageMemoFocus = Qt::StrongFocus;
    bool m_bandVisible = false;
    bool m_forwardingWheel = false;
};
