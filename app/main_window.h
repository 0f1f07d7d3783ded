#pragma once

#include "busy_cursor.h"
#include "gesture.h"
#include "http_client.h"
#include "main_window_ui.h"
#include "map_query.h"
#include "map_view.h"
#include "point_overlay.h"
#include "points_model.h"
#include "service_address.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class LocalMapService;
class PointPanel;
class PointsFileCommands;
class PageMemo;

// The one window: holds the state (view, points, anchor, the running query) and binds the
// controls' events to the logic of the other libraries. The controls and their places are
// MainWindowUi's; the point panel and its menu are PointPanel's.
class MainWindow : public QWidget, public MainWindowUi {
    Q_OBJECT

public:
    explicit MainWindow(ServiceBase server, QWidget* parent = nullptr);
    // Queries the service this client started: the first map comes by itself once the
    // service answers; a query started before waits until it has reported its address, and
    // fails with the reason when it has none.
    explicit MainWindow(LocalMapService& service, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the window shows, for tests and tools that look from outside.
    const MapView& mapView() const { return m_view; }
    const PageLinks& pageLinks() const { return m_query.pageLinks(); }
    const PointTable& points() const { return m_points.table(); }
    PointsModel& pointsModel() { return m_points; }
    int32_t selectedPoint() const;
    // The pixel of the last press, or of the last menu; -1, -1 once a navigation has ended.
    QPoint anchor() const { return m_anchor; }
    bool isQueryRunning() const { return m_busyCursor.has_value(); }
    // The point whose marker covers the pixel, 0 if none.
    int32_t pointAt(QPoint pixel) const { return m_overlay.pointAt(pixel.x(), pixel.y()); }
    const QImage& picture() const;
    HttpClient& http() { return m_http; }

    // Adds the points of each file to the table, as "Open Points..." does.
    void openPointsFiles(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Handlers; they may throw, so they run only through the error guard.
    void runMapQuery();
    void importPointsStream();
    void exportPointsStream();

    void connectControls();
    void fitPageMemoFocus();
    void resetState();

    // Map query: the window starts it and shows what it reports.
    enum class AddressFrom { Field, Query };
    void connectQuery();
    void startQuery(AddressFrom from, std::function<void()> onSuccess);
    void showPageAddress(const std::string& address);
    void showPage(const MapPage& page);
    void describeView();
    void endQuery();
    void finishQuery();
    void cancelQuery();

    // Map area.
    void connectMapArea();
    void forwardWheel(QWheelEvent* event);
    void navigate(QPoint release);
    void requestView(const GestureResult& gesture);
    void copyCentre();
    void layOutMarkers();
    // False when the user keeps the window open for typing the panel holds.
    bool confirmPanelTyping();

    ServiceBase m_server;
    LocalMapService* m_localService = nullptr;
    HttpClient m_http;
    // After the client it uses, so it goes first.
    MapQuery m_query{m_http, this};
    ProxySetting m_proxy;
    MapView m_view;
    // Whether a page has given a whole view; until then the map area neither navigates nor
    // shows markers.
    bool m_hasView = false;
    PointsModel m_points;
    PointOverlay m_overlay;
    QPoint m_anchor;
    // Held for as long as a query runs.
    std::optional<BusyCursor> m_busyCursor;
    PageMemo* m_pageMemo = nullptr;
    PointsFileCommands* m_pointsFile = nullptr;
    PointPanel* m_panel = nullptr;
    std::function<void()> m_onQuerySuccess;
    Qt::FocusPolicy m_pageMemoFocus = Qt::StrongFocus;
    bool m_forwardingWheel = false;
};
