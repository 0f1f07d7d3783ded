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
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(ServiceBase server, QWidget* parent = nullptr);
    // Queries the service this client started: a query waits until it has reported its
    // address, and fails with the reason when it has none.
    explicit TForm1(LocalMapService& service, QWidget* parent = nullptr);
    ~TForm1() override;

    // The drawing surface lies over the map image (kMapWidth x kMapHeight), three rows shorter.
    static constexpr int kPaintBoxWidth = 401;
    static constexpr int kPaintBoxHeight = 297;

    // State shared by the handlers; read by tests as the window's observable state.
    MapView mapView;
    PointTable Points;
    PointOverlay PointRegions;
    int32_t SelectedPoint = 0;
    int32_t DownX = 0;
    int32_t DownY = 0;
    int32_t BandX = 0;
    int32_t BandY = 0;
    bool QueryBusy = false;

    const QImage& picture() const { return picture_; }
    HttpClient& http() { return http_; }

    // Controls, named as their objectName.
    QLabel* Label1;
    QLineEdit* EditSrv;
    QLabel* Label6;
    QLineEdit* EditProxy;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* EditLat;
    QLineEdit* EditLong;
    QLineEdit* EditZoom;
    QPushButton* Button1;
    QLabel* Label5;
    QWidget* Image1;
    QWidget* PaintBox1;
    QPlainTextEdit* Memo1;
    QLabel* Label12;
    QPlainTextEdit* MemoPointsStream;
    QPushButton* ButtonPSImport;
    QPushButton* ButtonPSExport;
    QLabel* Label11;
    QLineEdit* EditPOIName;
    QLabel* Label10;
    QLineEdit* EditPOIId;
    QLabel* Label7;
    QLineEdit* EditPOILat;
    QLabel* Label8;
    QLineEdit* EditPOILong;
    QLabel* Label9;
    QPlainTextEdit* MemoPOIMemo;
    QPushButton* ButtonPOIApply;
    QPushButton* ButtonPOICancel;
    QMenu* PopupMenu1;
    QAction* AddnewPoint1;
    QAction* EditPoint1;
    QAction* DeletePoint1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Handlers; they may throw, so they run only through the error guard.
    void Button1Click();
    void ButtonPSImportClick();
    void ButtonPSExportClick();
    void ButtonPOIApplyClick();
    void ButtonPOICancelClick();
    void AddnewPoint1Click();
    void EditPoint1Click();
    void DeletePoint1Click();

    void CreateControls();
    void FitPageMemoFocus();
    void FormCreate();

    // Map query: a chain of asynchronous steps, each continuing from a completion.
    void RunMapQuery(std::function<void()> onSuccess);
    void RequestStartPage();
    void RequestPage();
    void RequestImage();
    void ReadPage(std::string page);
    void DescribeView();
    void LoadMapImage(const std::string& path);
    void EndQuery();
    void FinishQuery();
    void CancelQuery();
    template <typename Step>
    void QueryStep(Step&& step);
    HttpRequest RequestFor(const std::string& address) const;
    void ShowAddress(const std::string& address);

    // Map area.
    void Image1Paint();
    void PaintBox1Paint();
    void Image1MouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void PaintBox1MouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y);
    void Image1MouseUp(Qt::MouseButton button, int32_t x, int32_t y);
    void FormMouseWheel(QWheelEvent* event);
    void Navigate(int32_t x, int32_t y);
    void Hover(int32_t x, int32_t y);
    void RepaintMapArea();
    void PopupMenu1Popup();

    void FillPointPanel(int32_t id);
    int32_t PanelId() const;

    // Where the popup menu opened, in the view shown then: a query that ends while the
    // menu is open moves both the view and the anchor.
    struct MenuSpot {
        MapView view;
        int32_t x = 0;
        int32_t y = 0;
    };

    ServiceBase server_;
    LocalMapService* localService_ = nullptr;
    HttpClient http_;
    ProxySetting proxy_;
    std::string page_;
    PageMemo* pageMemo_ = nullptr;
    QImage picture_;
    std::function<void()> onQuerySuccess_;
    // The image decoding of the running query, if it has got that far.
    QPointer<PngDecoding> decoding_;
    MenuSpot menuSpot_;
    Qt::FocusPolicy pageMemoFocus_ = Qt::StrongFocus;
    bool bandVisible_ = false;
    bool forwardingWheel_ = false;
};
