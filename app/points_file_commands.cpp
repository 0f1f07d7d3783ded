#include "points_file_commands.h"

#include "error_guard.h"
#include "error_message.h"
#include "points_file.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QKeySequence kOpenKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKeys(Qt::CTRL | Qt::Key_S);
const QKeySequence kSaveAsKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);

QString boxTitle()
{
    return QString::fromStdString(
        errorBoxTitle(QCoreApplication::applicationFilePath().toStdString()));
}

// "GPX (*.gpx)" -> "gpx": the first extension a name filter lists.
QString extensionOf(const QString& nameFilter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(nameFilter).captured(1);
}

QAction* makeAction(QObject* parent, const QString& text, const QKeySequence& keys)
{
    auto* action = new QAction(text, parent);
    action->setShortcut(keys);
    return action;
}

} // namespace

PointsFileCommands::PointsFileCommands(PointTable& table, QWidget* window)
    : QObject(window), m_table(table), m_window(window),
      m_openAction(makeAction(this, QStringLiteral("Open Points..."), kOpenKeys)),
      m_saveAction(makeAction(this, QStringLiteral("Save Points"), kSaveKeys)),
      m_saveAsAction(makeAction(this, QStringLiteral("Save Points As..."), kSaveAsKeys)),
      m_folder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    connect(m_openAction, &QAction::triggered, this,
            [this] { guarded(m_window, [this] { openWithDialog(); }); });
    connect(m_saveAction, &QAction::triggered, this,
            [this] { guarded(m_window, [this] { save(); }); });
    connect(m_saveAsAction, &QAction::triggered, this,
            [this] { guarded(m_window, [this] { saveAs(); }); });
    m_window->addActions({m_openAction, m_saveAction, m_saveAsAction});
    connect(this, &PointsFileCommands::summary, this, &PointsFileCommands::showSummary);
}

void PointsFileCommands::extendContextMenu(QPlainTextEdit* memo)
{
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the spot in its viewport's coordinates.
    connect(memo, &QWidget::customContextMenuRequested, this, [this, memo](const QPoint& at) {
        QMenu* menu = memo->createStandardContextMenu(at);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addActions({m_openAction, m_saveAction, m_saveAsAction});
        menu->popup(memo->viewport()->mapToGlobal(at));
    });
}

QString PointsFileCommands::open(const QString& path)
{
    const bool wasEmpty = m_table.isEmpty();
    const PointsFileOpened opened = openPointsFile(path, m_table);
    const QFileInfo file(path);
    m_folder = file.absolutePath();
    // Save writes to the opened file only when the table holds all of it and nothing
    // else; points the table had no room for, or tracks the reader left out, would
    // otherwise vanish from the user's file.
    if (wasEmpty)
        m_fileName =
            opened.skipped == 0 && opened.ignored.isEmpty() ? file.absoluteFilePath() : QString();
    if (opened.added > 0)
        emit tableChanged();
    const QString line = opened.summary();
    emit summary(line);
    return line;
}

void PointsFileCommands::openFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        guarded(m_window, [this, &path] { open(path); });
}

void PointsFileCommands::saveTo(const QString& path)
{
    savePointsFile(path, m_table);
    const QFileInfo file(path);
    m_fileName = file.absoluteFilePath();
    m_folder = file.absolutePath();
}

bool PointsFileCommands::confirmClose()
{
    if (!m_table.modified())
        return true;
    const QString question =
        m_fileName.isEmpty()
            ? QStringLiteral("Save the changes to the points before closing?")
            : QStringLiteral("Save the changes to the points in \"%1\" before closing?")
                  .arg(QFileInfo(m_fileName).fileName());
    int answer = QMessageBox::Cancel;
    {
        QMessageBox box(QMessageBox::Warning, boxTitle(), question,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_window);
        box.setDefaultButton(QMessageBox::Save);
        answer = box.exec();
    }
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    bool saved = false;
    guarded(m_window, [this, &saved] { saved = save(); });
    return saved;
}

bool PointsFileCommands::acceptsDrop(const QMimeData* mime)
{
    return !droppedFiles(mime).isEmpty();
}

QStringList PointsFileCommands::droppedFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        // A file:// address naming a host is a file elsewhere, as remote as http://.
        if (!url.isLocalFile() || !url.host().isEmpty())
            return {};
        const QString path = url.toLocalFile();
        if (!pointsFileFormatOf(path))
            return {};
        paths << path;
    }
    return paths;
}

void PointsFileCommands::openWithDialog()
{
    const QString path = askFileName(QFileDialog::AcceptOpen);
    if (!path.isEmpty())
        open(path);
}

bool PointsFileCommands::save()
{
    if (m_fileName.isEmpty())
        return saveAs();
    saveTo(m_fileName);
    return true;
}

bool PointsFileCommands::saveAs()
{
    const QString path = askFileName(QFileDialog::AcceptSave);
    if (path.isEmpty())
        return false;
    saveTo(path);
    return true;
}

QString PointsFileCommands::askFileName(QFileDialog::AcceptMode mode)
{
    const bool saving = mode == QFileDialog::AcceptSave;
    QFileDialog dialog(m_window,
                       saving ? QStringLiteral("Save Points As") : QStringLiteral("Open Points"));
    // Qt's own dialog behaves alike on every desktop: the default extension and the
    // question before replacing a file work the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setDirectory(m_folder);
    if (saving) {
        // A file holds one format, so each filter names one, and the chosen filter gives
        // its extension to a name typed without one.
        const QStringList filters = pointsFileNameFilters().mid(1);
        const auto current = pointsFileFormatOf(m_fileName);
        QString chosen = filters.first();
        for (const QString& filter : filters)
            if (current &&
                pointsFileFormatOf(QStringLiteral("x.") + extensionOf(filter)) == current)
                chosen = filter;
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(chosen);
        dialog.setDefaultSuffix(extensionOf(chosen));
        connect(&dialog, &QFileDialog::filterSelected, &dialog,
                [&dialog](const QString& filter) { dialog.setDefaultSuffix(extensionOf(filter)); });
        if (!m_fileName.isEmpty())
            dialog.selectFile(QFileInfo(m_fileName).fileName());
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(pointsFileNameFilters());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void PointsFileCommands::showSummary(const QString& line)
{
    if (m_summaryBox) {
        m_summaryBox->setText(m_summaryBox->text() + u'\n' + line);
        return;
    }
    // Not waited for: a drop is still being delivered when its files open.
    auto* box =
        new QMessageBox(QMessageBox::Information, boxTitle(), line, QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_summaryBox = box;
    box->open();
}
