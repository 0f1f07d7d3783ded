#include "main_window.h"

#include "centre_text.h"
#include "error_guard.h"
#include "error_message.h"
#include "gesture.h"
#include "key_navigation.h"
#include "local_map_service.h"
#include "map_image_widget.h"
#include "map_overlay_widget.h"
#include "memo_text.h"
#include "number_text.h"
#include "page_memo.h"
#include "point_panel.h"
#include "points_file_commands.h"
#include "points_stream.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>

namespace {

// Page bytes reach widgets one character per byte, so they go back out unchanged.
QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytes(const QString& latin1)
{
    return latin1.toLatin1().toStdString();
}

// Long addresses show from their start, where the host is.
void showText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

} // namespace

MainWindow::MainWindow(ServiceBase server, QWidget* parent)
    : QWidget(parent), m_server(std::move(server))
{
    setupUi(this);
    connectControls();
    connectQuery();
    resetState();
}

MainWindow::MainWindow(LocalMapService& service, QWidget* parent)
    : MainWindow(ServiceBase{}, parent)
{
    m_localService = &service;
    // The bundled service's map shows by itself, as soon as the service answers; a query
    // the user started meanwhile is that first map.
    service.whenSettled(this, [this] {
        if (!m_localService->isReady())
            return;
        m_server = m_localService->base();
        guarded(this, [this] { runMapQuery(); });
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::connectControls()
{
    m_pageMemo = new PageMemo(pageMemo);
    m_pageMemoFocus = pageMemo->focusPolicy();
    fitPageMemoFocus();
    describeView();
    connectMapArea();
    m_panel = new PointPanel(m_points, *this, m_overlay, m_view, this);
    connect(copyCentreAction, &QAction::triggered, this, &MainWindow::copyCentre);
    connect(copyPointAction, &QAction::triggered, m_panel, &PointPanel::copyPoint);
    connect(m_panel, &PointPanel::selectionChanged, this, &MainWindow::layOutMarkers);
    connect(&m_points, &PointsModel::changed, this, &MainWindow::layOutMarkers);

    // Where the focus is in a text field, Ctrl+Z is the field's own.
    QUndoStack& undo = m_points.undoStack();
    QAction* undoAction = undo.createUndoAction(this);
    undoAction->setShortcut(QKeySequence::Undo);
    QAction* redoAction = undo.createRedoAction(this);
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    addActions({undoAction, redoAction});

    m_pointsFile = new PointsFileCommands(m_points, this);
    m_pointsFile->extendContextMenu(pointsStreamMemo);
    setAcceptDrops(true);

    const std::pair<QPushButton*, void (MainWindow::*)()> clicks[] = {
        {queryButton, &MainWindow::runMapQuery},
        {importButton, &MainWindow::importPointsStream},
        {exportButton, &MainWindow::exportPointsStream}};
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            guarded(this, [this, handler] { (this->*handler)(); });
        });
    connect(applyButton, &QPushButton::clicked, m_panel,
            [this] { guarded(this, [this] { m_panel->apply(); }); });
    connect(cancelButton, &QPushButton::clicked, m_panel,
            [this] { guarded(this, [this] { m_panel->cancel(); }); });
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitPageMemoFocus();
}

void MainWindow::fitPageMemoFocus()
{
    // The page memo starts below the window: Tab goes there only while it shows whole, and
    // the focus leaves it once it is out of sight, so nothing is typed where no one sees it.
    pageMemo->setFocusPolicy(rect().contains(pageMemo->geometry()) ? m_pageMemoFocus
                                                                   : Qt::ClickFocus);
    if (pageMemo->hasFocus() && !rect().intersects(pageMemo->geometry()))
        focusNextChild();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (confirmPanelTyping() && m_pointsFile->confirmClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (PointsFileCommands::acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (PointsFileCommands::acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = PointsFileCommands::droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: a box that waits for an answer must not hold the
    // program the files came from.
    QMetaObject::invokeMethod(
        this, [this, files] { openPointsFiles(files); }, Qt::QueuedConnection);
}

void MainWindow::openPointsFiles(const QStringList& paths)
{
    m_pointsFile->openFiles(paths);
}

void MainWindow::resetState()
{
    m_overlay.forgetAll();
    pageAddressEdit->clear();
}

// ---------------------------------------------------------------------------------------
// Map query

void MainWindow::connectQuery()
{
    connect(&m_query, &MapQuery::pageAddressChanged, this, &MainWindow::showPageAddress);
    connect(&m_query, &MapQuery::pageRead, this, &MainWindow::showPage);
    connect(&m_query, &MapQuery::pictureReady, this, [this](const QImage& picture) {
        mapImage->setPicture(picture);
        layOutMarkers();
    });
    // The wait cursor goes before the box comes up.
    connect(&m_query, &MapQuery::failed, this, [this](const QString& message) {
        endQuery();
        showErrorBox(this, message);
    });
    connect(&m_query, &MapQuery::finished, this, &MainWindow::finishQuery);
}

void MainWindow::runMapQuery()
{
    startQuery(AddressFrom::Field, {});
}

void MainWindow::startQuery(AddressFrom from, std::function<void()> onSuccess)
{
    // A press while a query runs is ignored; queries never nest.
    if (isQueryRunning())
        return;
    m_busyCursor.emplace();
    m_onQuerySuccess = std::move(onSuccess);
    const auto start = [this, from] {
        // Given up while the service this client started was still on its way.
        if (!isQueryRunning() || m_query.isRunning())
            return;
        guarded(
            this,
            [this, from] {
                // The service this client started gives its address, or why it has none.
                if (m_localService)
                    m_server = m_localService->base();
                m_proxy = parseProxy(proxyEdit->text().toStdString());
                // What the user typed is asked for as typed; a move on the map asks for the
                // address the query composed, which the field only shows.
                std::string address = from == AddressFrom::Field ? bytes(pageAddressEdit->text())
                                                                 : m_query.pageAddress();
                m_query.start(m_server, m_proxy, std::move(address), m_view);
            },
            [this] { endQuery(); });
    };
    if (m_localService)
        m_localService->whenSettled(this, start);
    else
        start();
}

// The field holds one character more than the longest address the base in force lets out,
// so an address it must cut is still refused, never sent cut.
void MainWindow::showPageAddress(const std::string& address)
{
    pageAddressEdit->setMaxLength(static_cast<int>(longestServiceAddress(m_server) + 1));
    showText(pageAddressEdit, latin1(address));
}

void MainWindow::showPage(const MapPage& page)
{
    m_pageMemo->showPage(page.text);
    latitudeEdit->setText(latin1(page.latitudeText));
    longitudeEdit->setText(latin1(page.longitudeText));
    zoomEdit->setText(latin1(page.zoomText));
    m_view = page.view;
    m_hasView = m_hasView || page.viewComplete;
    describeView();
    layOutMarkers();
}

void MainWindow::describeView()
{
    if (zoomEdit->text().isEmpty()) {
        mapOverlay->setAccessibleDescription(QStringLiteral("No map loaded yet; press Map Query."));
        return;
    }
    mapOverlay->setAccessibleDescription(
        QStringLiteral("Map centred at latitude %1, longitude %2, zoom %3. Arrow keys move the "
                       "map by a quarter, + and - zoom by two, Ctrl+C copies the centre.")
            .arg(latitudeEdit->text(), longitudeEdit->text(), zoomEdit->text()));
}

void MainWindow::endQuery()
{
    m_busyCursor.reset();
    m_onQuerySuccess = {};
}

// Every query ends here; only one that neither failed nor was given up still holds its
// continuation.
void MainWindow::finishQuery()
{
    auto onSuccess = std::move(m_onQuerySuccess);
    endQuery();
    if (onSuccess)
        onSuccess();
}

// The user gave up waiting: the query ends as a failed one does, without a message.
void MainWindow::cancelQuery()
{
    m_onQuerySuccess = {};
    if (m_query.isRunning())
        m_query.cancel();
    else
        endQuery();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Controls pass Escape on to the window, so it works wherever the focus is.
    if (event->key() == Qt::Key_Escape && isQueryRunning()) {
        cancelQuery();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Map area

void MainWindow::connectMapArea()
{
    connect(mapOverlay, &MapOverlayWidget::pressed, this,
            [this](Qt::MouseButton, QPoint p) { m_anchor = p; });
    connect(mapOverlay, &MapOverlayWidget::moved, this, [this](Qt::MouseButtons buttons, QPoint p) {
        if (!(buttons & Qt::LeftButton))
            guarded(this, [this, p] { m_panel->hover(p); });
    });
    // Before the first page there is no map to move: an address composed then would have
    // no page path.
    connect(mapOverlay, &MapOverlayWidget::released, this, [this](Qt::MouseButton, QPoint p) {
        if (m_hasView && !isQueryRunning())
            guarded(this, [this, p] { navigate(p); });
    });
    connect(mapOverlay, &MapOverlayWidget::keyStepRequested, this, [this](KeyStep step) {
        if (m_hasView && !isQueryRunning())
            guarded(this, [this, step] { requestView(decideKeyStep(m_view, step)); });
    });
    connect(mapOverlay, &MapOverlayWidget::menuRequested, this, [this](QPoint p) {
        // Stored even during a query, so "Add Point" uses the spot the user clicked.
        m_anchor = p;
        guarded(this, [this, p] { m_panel->showMenu(p, m_hasView); });
    });
}

void MainWindow::wheelEvent(QWheelEvent* event)
{
    forwardWheel(event);
}

void MainWindow::forwardWheel(QWheelEvent* event)
{
    // The map never changes by the wheel; the turn goes to the focused control, so a
    // focused memo scrolls wherever the pointer is.
    QWidget* focused = focusWidget();
    if (m_forwardingWheel || !focused || focused == this || !isAncestorOf(focused)) {
        event->ignore();
        return;
    }
    QWidget* target = focused;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(focused))
        target = memo->viewport();
    m_forwardingWheel = true;
    QWheelEvent forwarded(target->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                          event->pixelDelta(), event->angleDelta(), event->buttons(),
                          event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(target, &forwarded);
    m_forwardingWheel = false;
    event->accept();
}

const QImage& MainWindow::picture() const
{
    return mapImage->picture();
}

void MainWindow::layOutMarkers()
{
    // Without a view every point would land on the same corner.
    if (m_hasView)
        m_overlay.layout(m_points.table(), m_view, m_panel->selectedPoint());
    else
        m_overlay.forgetAll();
    mapOverlay->setMarkers(m_overlay.markers());
}

void MainWindow::navigate(QPoint release)
{
    requestView(decideRelease(m_view, m_anchor.x(), m_anchor.y(), release.x(), release.y()));
}

void MainWindow::requestView(const GestureResult& gesture)
{
    m_view.centreLat = gesture.centreLat;
    m_view.centreLon = gesture.centreLon;
    m_view.zoomCurrent = gesture.zoomCurrent;
    m_query.composeDrawAddress(m_server, m_view);
    startQuery(AddressFrom::Query, [this] { m_anchor = QPoint(-1, -1); });
}

void MainWindow::copyCentre()
{
    // Nothing to copy before a page has said where the map is.
    if (!zoomEdit->text().isEmpty())
        QGuiApplication::clipboard()->setText(QString::fromStdString(centreText(m_view)));
}

int32_t MainWindow::selectedPoint() const
{
    return m_panel->selectedPoint();
}

bool MainWindow::confirmPanelTyping()
{
    if (!m_panel->holdsTyping())
        return true;
    QMessageBox box(QMessageBox::Warning,
                    QString::fromStdString(
                        errorBoxTitle(QCoreApplication::applicationFilePath().toStdString())),
                    QStringLiteral("The point panel holds a name or memo that was not applied. "
                                   "Apply it before closing?"),
                    QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Apply);
    const int answer = box.exec();
    if (answer == QMessageBox::Apply)
        guarded(this, [this] { m_panel->apply(); });
    return answer == QMessageBox::Apply || answer == QMessageBox::Discard;
}

void MainWindow::exportPointsStream()
{
    // Typed notes come back with the memo's own Undo.
    replaceMemoText(pointsStreamMemo, exportPoints(m_points.table()));
}

void MainWindow::importPointsStream()
{
    const QString text = memoText(pointsStreamMemo);
    m_points.edit(QStringLiteral("Import"),
                  [&text](PointTable& table) { importPoints(text, table); });
}
