#include "main_window.h"

#include "draw_address.h"
#include "error_guard.h"
#include "gesture.h"
#include "http_status.h"
#include "local_map_service.h"
#include "memo_text.h"
#include "number_text.h"
#include "page_memo.h"
#include "page_values.h"
#include "png_decoding.h"
#include "png_loader.h"
#include "points_stream.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWheelEvent>

namespace {

constexpr char kMapImageFile[] = "map.png";
// A map page larger than this is not a page of the service.
constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;
const QColor kMarkerColor(255, 255, 0);
const QColor kSelectedMarkerColor(255, 0, 0);
const QColor kMarkerOutline(0, 0, 0);

// Page bytes reach widgets one character per byte, so they go back out unchanged.
QString Latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string Bytes(const QString& latin1)
{
    return latin1.toLatin1().toStdString();
}

// A transfer that failed, or a response that is not a success, ends the query.
HttpResponse& RequireResponse(HttpResult& result)
{
    if (result.failure != HttpFailure::None)
        throw Exception(result.message);
    RequireSuccess(result.response);
    return result.response;
}

// Long addresses show from their start, where the host is.
void ShowText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

// Whether every pixel of the map area stands for the same spot in both views.
bool SameProjection(const MapView& a, const MapView& b)
{
    return a.cNorth == b.cNorth && a.cWest == b.cWest && a.ScaleLat == b.ScaleLat &&
           a.ScaleLong == b.ScaleLong;
}

QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

template <typename Control>
Control* Place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                   int width)
{
    constexpr int kLabelHeight = 13;
    auto* label = Place<QLabel>(parent, name, left, top, width, kLabelHeight);
    label->setText(QString::fromLatin1(caption));
    // Captions size themselves to their text, so no font cuts them short.
    label->resize(std::max(width, label->sizeHint().width()), kLabelHeight);
    return label;
}

QLineEdit* PlaceEdit(QWidget* parent, const char* name, int left, int top, int width, bool enabled)
{
    constexpr int kEditHeight = 21;
    auto* edit = Place<QLineEdit>(parent, name, left, top, width, kEditHeight);
    edit->setEnabled(enabled);
    return edit;
}

QPlainTextEdit* PlaceMemo(QWidget* parent, const char* name, int left, int top, int width,
                          int height, const QString& text)
{
    auto* memo = Place<QPlainTextEdit>(parent, name, left, top, width, height);
    // Tab moves on to the next control; a memo never swallows it.
    memo->setTabChangesFocus(true);
    SetMemoText(memo, text);
    return memo;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                         int width)
{
    constexpr int kButtonHeight = 25;
    auto* button = Place<QPushButton>(parent, name, left, top, width, kButtonHeight);
    button->setText(QString::fromLatin1(caption));
    return button;
}

const QString kSamplePoints = QStringLiteral("Name;Lat;Long;Memo\r\n"
                                             "1Noname;47.995439;19.840025;1\r\n"
                                             "2Noname;47.781535;19.209529;2\r\n"
                                             "3Noname;47.246775;20.490224;3");

} // namespace

TForm1::TForm1(ServiceBase server, QWidget* parent) : QWidget(parent), server_(std::move(server))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    constexpr int kLeft = 229, kTop = 81, kClientWidth = 642, kClientHeight = 515;
    setGeometry(kLeft, kTop, kClientWidth, kClientHeight);
    QFont face = font();
    face.setPixelSize(11);
    setFont(face);
    setAutoFillBackground(true);
    CreateControls();
    FormCreate();
}

TForm1::TForm1(LocalMapService& service, QWidget* parent) : TForm1(ServiceBase{}, parent)
{
    localService_ = &service;
    // A click before the first query composes its address from this.
    service.whenSettled(this, [this] {
        if (localService_->isReady())
            server_ = localService_->base();
    });
}

TForm1::~TForm1()
{
    if (QueryBusy)
        QApplication::restoreOverrideCursor();
}

void TForm1::CreateControls()
{
    Label1 = PlaceLabel(this, "Label1", "MAP Server", 16, 16, 57);
    EditSrv = PlaceEdit(this, "EditSrv", 24, 32, 401, false);
    EditSrv->setMaxLength(static_cast<int>(LongestServiceAddress(server_)));
    Label6 = PlaceLabel(this, "Label6", "Proxy", 16, 64, 26);
    EditProxy = PlaceEdit(this, "EditProxy", 24, 80, 401, true);
    Label2 = PlaceLabel(this, "Label2", "Lat", 16, 112, 16);
    Label3 = PlaceLabel(this, "Label3", "Long", 168, 112, 24);
    Label4 = PlaceLabel(this, "Label4", "Zoom", 320, 112, 27);
    EditLat = PlaceEdit(this, "EditLat", 24, 128, 121, false);
    EditLong = PlaceEdit(this, "EditLong", 176, 128, 121, false);
    EditZoom = PlaceEdit(this, "EditZoom", 328, 128, 97, false);
    Button1 = PlaceButton(this, "Button1", "Map Query", 24, 160, 401);
    Label5 = PlaceLabel(this, "Label5", "Map", 16, 192, 21);

    Image1 = Place<QWidget>(this, "Image1", 24, 208, kMapWidth, kMapHeight);
    Image1->installEventFilter(this);
    PaintBox1 = Place<QWidget>(this, "PaintBox1", 24, 208, kPaintBoxWidth, kPaintBoxHeight);
    PaintBox1->setMouseTracking(true);
    // The menu opens from the right-button release, after the anchor is stored.
    PaintBox1->setContextMenuPolicy(Qt::PreventContextMenu);
    PaintBox1->installEventFilter(this);

    Memo1 = PlaceMemo(this, "Memo1", 16, 520, 409, 81, QStringLiteral("Memo1"));
    pageMemo_ = new PageMemo(Memo1);
    Label12 = PlaceLabel(this, "Label12", "Points Stream", 432, 16, 65);
    MemoPointsStream = PlaceMemo(this, "MemoPointsStream", 448, 32, 185, 121, kSamplePoints);
    MemoPointsStream->setLineWrapMode(QPlainTextEdit::NoWrap);
    ButtonPSImport = PlaceButton(this, "ButtonPSImport", "Import...", 440, 160, 75);
    ButtonPSExport = PlaceButton(this, "ButtonPSExport", "Export...", 560, 160, 75);
    Label11 = PlaceLabel(this, "Label11", "Point", 440, 192, 24);
    EditPOIName = PlaceEdit(this, "EditPOIName", 448, 208, 185, true);
    Label10 = PlaceLabel(this, "Label10", "ID", 440, 232, 11);
    EditPOIId = PlaceEdit(this, "EditPOIId", 448, 248, 121, false);
    Label7 = PlaceLabel(this, "Label7", "Lat", 440, 272, 15);
    EditPOILat = PlaceEdit(this, "EditPOILat", 448, 288, 121, false);
    Label8 = PlaceLabel(this, "Label8", "Long", 440, 312, 24);
    EditPOILong = PlaceEdit(this, "EditPOILong", 448, 328, 121, false);
    Label9 = PlaceLabel(this, "Label9", "Memo", 440, 352, 29);
    MemoPOIMemo = PlaceMemo(this, "MemoPOIMemo", 448, 368, 185, 97, QStringLiteral("MemoPOIMemo"));
    ButtonPOIApply = PlaceButton(this, "ButtonPOIApply", "Apply", 448, 480, 49);
    ButtonPOICancel = PlaceButton(this, "ButtonPOICancel", "Cancel", 504, 480, 49);

    // Each caption names its field, for screen readers too.
    const std::pair<QLabel*, QWidget*> captions[] = {
        {Label1, EditSrv},      {Label6, EditProxy},  {Label2, EditLat},
        {Label3, EditLong},     {Label4, EditZoom},   {Label12, MemoPointsStream},
        {Label11, EditPOIName}, {Label10, EditPOIId}, {Label7, EditPOILat},
        {Label8, EditPOILong},  {Label9, MemoPOIMemo}};
    for (const auto& [label, field] : captions) {
        label->setBuddy(field);
        field->setAccessibleName(label->text());
    }
    Memo1->setAccessibleName(QStringLiteral("Map page"));
    PaintBox1->setAccessibleName(Label5->text());
    Image1->setAccessibleName(Label5->text());
    DescribeView();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    AddnewPoint1 = PopupMenu1->addAction(QStringLiteral("Add Point"));
    AddnewPoint1->setObjectName(QStringLiteral("AddnewPoint1"));
    EditPoint1 = PopupMenu1->addAction(QStringLiteral("Edit Point"));
    EditPoint1->setObjectName(QStringLiteral("EditPoint1"));
    DeletePoint1 = PopupMenu1->addAction(QStringLiteral("Delete Point"));
    DeletePoint1->setObjectName(QStringLiteral("DeletePoint1"));

    // Keyboard focus order of the layout.
    QWidget* const order[] = {EditSrv,         EditLat,         EditLong,       EditZoom,
                              Button1,         Memo1,           EditProxy,      MemoPOIMemo,
                              EditPOILat,      EditPOILong,     EditPOIId,      EditPOIName,
                              ButtonPOIApply,  ButtonPOICancel, ButtonPSImport, ButtonPSExport,
                              MemoPointsStream};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Image1->setFocusPolicy(Qt::NoFocus);
    PaintBox1->setFocusPolicy(Qt::NoFocus);
    pageMemoFocus_ = Memo1->focusPolicy();
    FitPageMemoFocus();

    const std::pair<QPushButton*, void (TForm1::*)()> clicks[] = {
        {Button1, &TForm1::Button1Click},
        {ButtonPSImport, &TForm1::ButtonPSImportClick},
        {ButtonPSExport, &TForm1::ButtonPSExportClick},
        {ButtonPOIApply, &TForm1::ButtonPOIApplyClick},
        {ButtonPOICancel, &TForm1::ButtonPOICancelClick}};
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            Guarded(this, [this, handler] { (this->*handler)(); });
        });
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitPageMemoFocus();
}

void TForm1::FitPageMemoFocus()
{
    // The page memo starts below the window: Tab goes there only while it shows whole, and
    // the focus leaves it once it is out of sight, so nothing is typed where no one sees it.
    Memo1->setFocusPolicy(rect().contains(Memo1->geometry()) ? pageMemoFocus_ : Qt::ClickFocus);
    if (Memo1->hasFocus() && !rect().intersects(Memo1->geometry()))
        focusNextChild();
}

void TForm1::FormCreate()
{
    SelectedPoint = 0;
    Points.clear();
    PointRegions.ForgetAll();
    EditSrv->clear();
}

// ---------------------------------------------------------------------------------------
// Map query

template <typename Step>
void TForm1::QueryStep(Step&& step)
{
    Guarded(this, std::forward<Step>(step), [this] { EndQuery(); });
}

void TForm1::Button1Click()
{
    RunMapQuery({});
}

void TForm1::RunMapQuery(std::function<void()> onSuccess)
{
    // A press while a query runs is ignored; queries never nest.
    if (QueryBusy)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QueryBusy = true;
    onQuerySuccess_ = std::move(onSuccess);
    const auto start = [this] {
        QueryStep([this] {
            // The service this client started gives its address, or why it has none.
            if (localService_)
                server_ = localService_->base();
            proxy_ = ParseProxy(EditProxy->text().toStdString());
            if (EditSrv->text().isEmpty())
                RequestStartPage();
            else
                RequestPage();
        });
    };
    if (localService_)
        localService_->whenSettled(this, start);
    else
        start();
}

HttpRequest TForm1::RequestFor(const std::string& address) const
{
    const RequestTarget target = CheckServiceAddress(server_, address);
    HttpRequest request;
    request.url = target.url;
    request.hostHeader = target.hostHeader;
    request.proxyHost = proxy_.host;
    request.proxyPort = proxy_.port;
    return request;
}

// The server field holds the longest address that can be sent. A longer one, refused
// anyway, is refused before the field could cut it.
void TForm1::ShowAddress(const std::string& address)
{
    if (address.size() > LongestServiceAddress(server_))
        CheckServiceAddress(server_, address);
    ShowText(EditSrv, Latin1(address));
}

void TForm1::RequestStartPage()
{
    http_.get(RequestFor(server_.text), [this](HttpResult result) {
        QueryStep([this, &result] {
            const HttpResponse& response = RequireResponse(result);
            const std::string path = PageValue(response.body, PageKey::StartPage);
            ShowAddress(server_.text + path);
            RequestPage();
        });
    });
}

void TForm1::RequestPage()
{
    HttpRequest request = RequestFor(Bytes(EditSrv->text()));
    request.freshConnection = true;
    request.maxBodyBytes = kMaxPageBytes;
    http_.get(request, [this](HttpResult result) {
        QueryStep([this, &result] {
            ReadPage(std::move(RequireResponse(result).body));
            RequestImage();
        });
    });
}

void TForm1::ReadPage(std::string page)
{
    page_ = std::move(page);
    pageMemo_->showPage(page_);
    EditLat->setText(Latin1(PageValue(page_, PageKey::cLat)));
    EditLong->setText(Latin1(PageValue(page_, PageKey::cLong)));
    EditZoom->setText(Latin1(PageValue(page_, PageKey::ZoomCurrent)));
    mapView.ZoomOut = PageInt(page_, PageKey::ZoomOut);
    mapView.ZoomCurrent = PageInt(page_, PageKey::ZoomCurrent);
    mapView.Retriever = PageValue(page_, PageKey::Retriever);
    mapView.imagename = PageValue(page_, PageKey::imagename);
    mapView.cLat = PageFloat(page_, PageKey::cLat);
    mapView.cLong = PageFloat(page_, PageKey::cLong);
    mapView.cWest = PageFloat(page_, PageKey::cWest);
    mapView.cNorth = PageFloat(page_, PageKey::cNorth);
    mapView.ScaleLat = PageFloat(page_, PageKey::ScaleLat);
    mapView.ScaleLong = PageFloat(page_, PageKey::ScaleLong);
    DescribeView();
}

void TForm1::DescribeView()
{
    PaintBox1->setAccessibleDescription(
        EditZoom->text().isEmpty()
            ? QStringLiteral("No map loaded yet; press Map Query.")
            : QStringLiteral("Map centred at latitude %1, longitude %2, zoom %3.")
                  .arg(EditLat->text(), EditLong->text(), EditZoom->text()));
}

void TForm1::RequestImage()
{
    HttpRequest request = RequestFor(server_.text + mapView.imagename);
    request.bodyFile = kMapImageFile;
    request.maxBodyBytes = kMaxPngFileBytes;
    http_.get(request, [this](HttpResult result) {
        QueryStep([this, &result] {
            RequireResponse(result);
            LoadMapImage(kMapImageFile);
        });
    });
}

// Decoded away from the window's thread; the query stays busy until the picture is in.
// Closing the window meanwhile drops the decoding's report with the decoding object.
void TForm1::LoadMapImage(const std::string& path)
{
    auto* decoding = new PngDecoding(path, this);
    decoding_ = decoding;
    connect(decoding, &PngDecoding::finished, this, [this, decoding] {
        decoding->deleteLater();
        decoding_ = nullptr;
        QueryStep([this, decoding] {
            picture_ = decoding->result();
            Image1->update();
            RepaintMapArea();
            FinishQuery();
        });
    });
}

void TForm1::EndQuery()
{
    if (!QueryBusy)
        return;
    QueryBusy = false;
    onQuerySuccess_ = {};
    QApplication::restoreOverrideCursor();
}

void TForm1::FinishQuery()
{
    auto onSuccess = std::move(onQuerySuccess_);
    EndQuery();
    if (onSuccess)
        onSuccess();
}

// The user gave up waiting: the transfer stops and the query ends as a failed one does,
// without a message.
void TForm1::CancelQuery()
{
    http_.abortAll();
    // A decoding still under way must not report into a later query.
    delete decoding_;
    EndQuery();
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Controls pass Escape on to the window, so it works wherever the focus is.
    if (event->key() == Qt::Key_Escape && QueryBusy) {
        CancelQuery();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Map area

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::Paint) {
        Image1Paint();
        return true;
    }
    if (watched != PaintBox1)
        return QWidget::eventFilter(watched, event);
    // Locked for editing: the map area takes no pointer input at all.
    const bool pointerEvent = event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseMove ||
                              event->type() == QEvent::MouseButtonRelease;
    if (pointerEvent && !PaintBox1->isEnabled())
        return true;

    switch (event->type()) {
    case QEvent::Paint:
        Guarded(this, [this] { PaintBox1Paint(); });
        return true;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        Guarded(this, [&] { Image1MouseDown(mouse->button(), p.x(), p.y()); });
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        Guarded(this, [&] { PaintBox1MouseMove(mouse->buttons(), p.x(), p.y()); });
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        Guarded(this, [&] { Image1MouseUp(mouse->button(), p.x(), p.y()); });
        return true;
    }
    case QEvent::Wheel:
        FormMouseWheel(static_cast<QWheelEvent*>(event));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TForm1::wheelEvent(QWheelEvent* event)
{
    FormMouseWheel(event);
}

void TForm1::FormMouseWheel(QWheelEvent* event)
{
    // The map never changes by the wheel; the turn goes to the focused control, so a
    // focused memo scrolls wherever the pointer is.
    QWidget* focused = focusWidget();
    if (forwardingWheel_ || !focused || focused == this || !isAncestorOf(focused)) {
        event->ignore();
        return;
    }
    QWidget* target = focused;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(focused))
        target = memo->viewport();
    forwardingWheel_ = true;
    QWheelEvent forwarded(target->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                          event->pixelDelta(), event->angleDelta(), event->buttons(),
                          event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(target, &forwarded);
    forwardingWheel_ = false;
    event->accept();
}

void TForm1::Image1Paint()
{
    QPainter painter(Image1);
    painter.fillRect(Image1->rect(), palette().color(QPalette::Window));
    // Opaque, natural size, from the top-left corner, clipped to the image control.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture_);
}

void TForm1::PaintBox1Paint()
{
    PointRegions.Layout(Points, mapView, SelectedPoint);
    QPainter painter(PaintBox1);
    for (const Marker& marker : PointRegions.markers()) {
        const QColor fill = marker.selected ? kSelectedMarkerColor : kMarkerColor;
        // Drawn pixel by pixel from the hit area, so what shows is exactly what hits;
        // pixels at the edge of the area form the outline.
        constexpr int kRadius = 5;
        for (int64_t py = int64_t{marker.y} - kRadius; py < int64_t{marker.y} + kRadius; ++py) {
            for (int64_t px = int64_t{marker.x} - kRadius; px < int64_t{marker.x} + kRadius; ++px) {
                if (px < 0 || py < 0 || px > PaintBox1->width() || py > PaintBox1->height())
                    continue;
                const auto x = static_cast<int32_t>(px);
                const auto y = static_cast<int32_t>(py);
                if (!PointOverlay::HitsMarker(marker.x, marker.y, x, y))
                    continue;
                const bool edge = !PointOverlay::HitsMarker(marker.x, marker.y, x - 1, y) ||
                                  !PointOverlay::HitsMarker(marker.x, marker.y, x + 1, y) ||
                                  !PointOverlay::HitsMarker(marker.x, marker.y, x, y - 1) ||
                                  !PointOverlay::HitsMarker(marker.x, marker.y, x, y + 1);
                painter.fillRect(QRect(x, y, 1, 1), edge ? kMarkerOutline : fill);
            }
        }
    }
    if (bandVisible_) {
        const BandRect band = NormalizedBand(DownX, DownY, BandX, BandY);
        if (band.right > band.left && band.bottom > band.top) {
            QPen pen(Qt::black);
            pen.setDashPattern({1, 1});
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.drawRect(band.left, band.top, band.right - band.left - 1,
                             band.bottom - band.top - 1);
        }
    }
}

void TForm1::RepaintMapArea()
{
    PointRegions.Layout(Points, mapView, SelectedPoint);
    PaintBox1->update();
}

void TForm1::Image1MouseDown(Qt::MouseButton button, int32_t x, int32_t y)
{
    DownX = BandX = x;
    DownY = BandY = y;
    bandVisible_ = button == Qt::LeftButton;
    if (bandVisible_)
        PaintBox1->update();
}

void TForm1::PaintBox1MouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y)
{
    x = ClampToArea(x, PaintBox1->width());
    y = ClampToArea(y, PaintBox1->height());
    if (buttons & Qt::LeftButton) {
        BandX = x;
        BandY = y;
        bandVisible_ = true;
        PaintBox1->update();
        return;
    }
    Hover(x, y);
}

void TForm1::Image1MouseUp(Qt::MouseButton button, int32_t x, int32_t y)
{
    if (button == Qt::LeftButton)
        bandVisible_ = false;
    // Only a left press captures the pointer; other releases count inside the area only.
    const bool inside = x >= 0 && y >= 0 && x < PaintBox1->width() && y < PaintBox1->height();
    if (button == Qt::RightButton) {
        if (!inside)
            return;
        // Stored even during a query, so "Add Point" uses the spot the user clicked.
        DownX = x;
        DownY = y;
        PopupMenu1Popup();
        return;
    }
    if (QueryBusy)
        return;
    if (button == Qt::LeftButton || (button == Qt::MiddleButton && inside))
        Navigate(x, y);
}

void TForm1::Navigate(int32_t x, int32_t y)
{
    const GestureResult gesture = DecideRelease(mapView, DownX, DownY, x, y);
    mapView.cLat = gesture.cLat;
    mapView.cLong = gesture.cLong;
    mapView.ZoomCurrent = gesture.ZoomCurrent;
    ShowAddress(BuildDrawAddress(server_.text, mapView));
    RunMapQuery([this] {
        DownX = -1;
        DownY = -1;
    });
}

void TForm1::Hover(int32_t x, int32_t y)
{
    SelectedPoint = PointRegions.PointAt(x, y);
    if (SelectedPoint == 0)
        return;
    FillPointPanel(SelectedPoint);
    RepaintMapArea();
}

// ---------------------------------------------------------------------------------------
// Points

void TForm1::FillPointPanel(int32_t id)
{
    const TPOI& point = Points.slot(id);
    EditPOIName->setText(point.Name);
    EditPOIId->setText(Text(FormatInteger(point.Id)));
    EditPOILat->setText(Text(FormatDecimal(point.Lat)));
    EditPOILong->setText(Text(FormatDecimal(point.Long)));
    SetMemoText(MemoPOIMemo, point.Memo);
}

int32_t TForm1::PanelId() const
{
    const int32_t id = ParseIntegerOr(EditPOIId->text().toStdString(), 0);
    return id >= 1 && id <= PointTable::kSlots ? id : 0;
}

void TForm1::PopupMenu1Popup()
{
    AddnewPoint1->setEnabled(SelectedPoint == 0);
    EditPoint1->setEnabled(SelectedPoint != 0);
    DeletePoint1->setEnabled(SelectedPoint != 0);
    menuSpot_ = {mapView, DownX, DownY};
    QAction* chosen = PopupMenu1->exec(PaintBox1->mapToGlobal(QPoint(DownX, DownY)));
    if (chosen == AddnewPoint1)
        AddnewPoint1Click();
    else if (chosen == EditPoint1)
        EditPoint1Click();
    else if (chosen == DeletePoint1)
        DeletePoint1Click();
}

void TForm1::AddnewPoint1Click()
{
    const MenuSpot spot = menuSpot_;
    const double lat = spot.view.PixelToLat(spot.y);
    const double lon = spot.view.PixelToLong(spot.x);
    Points.AddNamedPoint(lat, lon);
    RepaintMapArea();
    // Hover where the spot lies now: a query may have moved the view while the menu was open.
    if (SameProjection(spot.view, mapView))
        Hover(spot.x, spot.y);
    else
        Hover(mapView.LongToPixelX(lon), mapView.LatToPixelY(lat));
}

void TForm1::EditPoint1Click()
{
    PaintBox1->setEnabled(false);
    EditPOIName->setFocus();
}

void TForm1::DeletePoint1Click()
{
    if (const int32_t id = PanelId()) {
        Points.ClearPoint(id);
        PointRegions.Forget(id);
        // The panel and the selection show what exists: the slot, now empty.
        if (SelectedPoint == id)
            SelectedPoint = 0;
        FillPointPanel(id);
        RepaintMapArea();
    }
}

void TForm1::ButtonPOIApplyClick()
{
    if (const int32_t id = PanelId())
        Points.SetPointText(id, EditPOIName->text(), MemoText(MemoPOIMemo));
    PaintBox1->setEnabled(true);
}

void TForm1::ButtonPOICancelClick()
{
    if (const int32_t id = PanelId())
        FillPointPanel(id);
    PaintBox1->setEnabled(true);
}

void TForm1::ButtonPSExportClick()
{
    SetMemoText(MemoPointsStream, ExportPoints(Points));
}

void TForm1::ButtonPSImportClick()
{
    ImportPoints(MemoText(MemoPointsStream), Points);
    RepaintMapArea();
}
