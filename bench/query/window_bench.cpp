#include "window_bench.h"

#include "errors.h"
#include "map_image.h"
#include "map_service_script.h"
#include "map_view.h"

#include <QLineEdit>
#include <QTest>

WindowBench::WindowBench(QSize size)
    : m_png(renderMapPng(kMapWidth, kMapHeight)),
      m_server([this](ScriptedHttpServer& s) { serveMap(s, m_png); }),
      m_form(parseServiceBase(m_server.base()))
{
    if (size.isValid())
        m_form.resize(size);
    m_form.show();
    if (!QTest::qWaitForWindowExposed(&m_form))
        throw Error("The window was never shown");
    m_form.pageAddressEdit->setText(QString::fromStdString(m_server.base() + kPageTarget));
}
