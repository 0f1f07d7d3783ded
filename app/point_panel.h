#pragma once

#include "map_view.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>

struct MainWindowUi;
class PointOverlay;
class PointsModel;
class QWidget;

// The point panel beside the map and the map's popup menu. The panel shows the point last
// hovered and follows every change of the points; Apply takes the typed name and memo to that
// point, Cancel puts the point's own back. The menu adds a point where it opened, locks the
// map for editing, or deletes the panel's point. The widgets are MainWindowUi's.
class PointPanel : public QObject {
    Q_OBJECT

public:
    // `overlay` and `view` are the window's, read when a hover or the menu needs them.
    PointPanel(PointsModel& points, const MainWindowUi& ui, const PointOverlay& overlay,
               const MapView& view, QWidget* window);

    // The id under the pointer at the last hover, 0 for none.
    int32_t selectedPoint() const { return m_selected; }
    // Whether the panel holds a name or memo typed for its point and not applied yet.
    bool holdsTyping() const;

    // A pointer move without buttons at `pixel` of the map area. While the panel holds typing
    // the selection and the panel stay with the point being typed for.
    void hover(QPoint pixel);
    // The popup menu at `spot`, with the items that apply there. `hasView` false: there is no
    // map yet, so nothing can be added.
    void showMenu(QPoint spot, bool hasView);

    // Handlers of the panel's buttons and keys; they may throw, so they run through the guard.
    void apply();
    void cancel();
    void copyPoint() const;

signals:
    // The selection or its colour on the map changed: the markers need laying out.
    void selectionChanged();

private:
    void addPointAt(QPoint spot, const MapView& menuView);
    void editPoint();
    void deletePoint();
    void fill(int32_t id);
    void pointsChanged();
    // The id the panel shows, 0 when it shows none in 1 ... kSlots.
    int32_t panelPointId() const;

    PointsModel& m_points;
    const MainWindowUi& m_ui;
    const PointOverlay& m_overlay;
    const MapView& m_view;
    QWidget* m_window;
    int32_t m_selected = 0;
    // What the panel was last filled with, to tell typing from what it shows.
    QString m_filledName;
    QString m_filledMemo;
};
