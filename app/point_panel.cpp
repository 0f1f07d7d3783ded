#include "point_panel.h"

#include "main_window_ui.h"
#include "map_overlay_widget.h"
#include "memo_text.h"
#include "number_text.h"
#include "point_overlay.h"
#include "points_model.h"
#include "points_stream.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

// Whether every pixel of the map area stands for the same spot in both views.
bool sameProjection(const MapView& a, const MapView& b)
{
    return a.north == b.north && a.west == b.west && a.scaleLat == b.scaleLat &&
           a.scaleLon == b.scaleLon;
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

PointPanel::PointPanel(PointsModel& points, const MainWindowUi& ui, const PointOverlay& overlay,
                       const MapView& view, QWidget* window)
    : QObject(window), m_points(points), m_ui(ui), m_overlay(overlay), m_view(view),
      m_window(window), m_filledName(ui.pointNameEdit->text()),
      m_filledMemo(memoText(ui.pointMemoEdit))
{
    connect(&m_points, &PointsModel::changed, this, &PointPanel::pointsChanged);
    // The reason a disabled item gives.
    m_ui.pointMenu->setToolTipsVisible(true);
}

bool PointPanel::holdsTyping() const
{
    const int32_t id = panelPointId();
    return id != 0 && m_points.table().inUse(id) &&
           (m_ui.pointNameEdit->text() != m_filledName ||
            memoText(m_ui.pointMemoEdit) != m_filledMemo);
}

void PointPanel::hover(QPoint pixel)
{
    if (holdsTyping())
        return;
    m_selected = m_overlay.pointAt(pixel.x(), pixel.y());
    // Off every point the panel keeps the last one, and the marker stays red until the
    // next layout.
    if (m_selected == 0)
        return;
    fill(m_selected);
    emit selectionChanged();
}

void PointPanel::showMenu(QPoint spot, bool hasView)
{
    const bool full = m_points.table().isFull();
    m_ui.addPointAction->setEnabled(hasView && m_selected == 0 && !full);
    m_ui.addPointAction->setToolTip(
        !hasView ? tr("No map yet: press Map Query first.")
        : full ? tr("The table holds %1 points: delete one to add another.").arg(PointTable::kSlots)
               : QString());
    m_ui.editPointAction->setEnabled(m_selected != 0);
    m_ui.deletePointAction->setEnabled(m_selected != 0);
    // The view at the spot now: a query may move the map while the menu is open.
    const MapView menuView = m_view;
    QAction* chosen = m_ui.pointMenu->exec(m_ui.mapOverlay->mapToGlobal(spot));
    if (chosen == m_ui.addPointAction)
        addPointAt(spot, menuView);
    else if (chosen == m_ui.editPointAction)
        editPoint();
    else if (chosen == m_ui.deletePointAction)
        deletePoint();
}

void PointPanel::addPointAt(QPoint spot, const MapView& menuView)
{
    const double lat = menuView.pixelToLat(spot.y());
    const double lon = menuView.pixelToLon(spot.x());
    if (m_points.addNamedPoint(lat, lon) == 0)
        return;
    // Hover where the spot lies now: a query may have moved the view while the menu was open.
    if (sameProjection(menuView, m_view))
        hover(spot);
    else
        hover(QPoint(m_view.lonToPixelX(lon), m_view.latToPixelY(lat)));
}

void PointPanel::editPoint()
{
    m_ui.mapOverlay->setEnabled(false);
    m_ui.pointNameEdit->setFocus();
}

void PointPanel::deletePoint()
{
    const int32_t id = panelPointId();
    if (id == 0)
        return;
    // The panel and the selection show what exists: the slot, now empty.
    if (m_selected == id)
        m_selected = 0;
    m_points.clearPoint(id);
    fill(id);
    emit selectionChanged();
}

void PointPanel::apply()
{
    if (const int32_t id = panelPointId()) {
        const QString name = m_ui.pointNameEdit->text();
        const QString memo = memoText(m_ui.pointMemoEdit);
        if (m_points.setPointText(id, name, memo)) {
            m_filledName = name;
            m_filledMemo = memo;
        }
    }
    m_ui.mapOverlay->setEnabled(true);
}

void PointPanel::cancel()
{
    if (const int32_t id = panelPointId())
        fill(id);
    m_ui.mapOverlay->setEnabled(true);
}

void PointPanel::copyPoint() const
{
    const int32_t id = panelPointId();
    if (id != 0 && m_points.table().inUse(id))
        QGuiApplication::clipboard()->setText(pointsLine(m_points.table().slot(id)));
}

void PointPanel::fill(int32_t id)
{
    const PointOfInterest& point = m_points.table().slot(id);
    m_ui.pointNameEdit->setText(point.name);
    m_ui.pointIdEdit->setText(text(formatInteger(point.id)));
    m_ui.pointLatitudeEdit->setText(text(formatDecimal(point.lat)));
    m_ui.pointLongitudeEdit->setText(text(formatDecimal(point.lon)));
    setMemoText(m_ui.pointMemoEdit, point.memo);
    m_filledName = point.name;
    m_filledMemo = memoText(m_ui.pointMemoEdit);
}

// The panel shows its point as it now is, unless it holds typing for it.
void PointPanel::pointsChanged()
{
    const int32_t id = panelPointId();
    if (id == 0 || holdsTyping())
        return;
    fill(id);
}

int32_t PointPanel::panelPointId() const
{
    const int32_t id = parseIntegerOr(m_ui.pointIdEdit->text().toStdString(), 0);
    return id >= 1 && id <= PointTable::kSlots ? id : 0;
}
