#include "page_memo.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Longer lines show their start: laying out a line of a megabyte takes the memo about a
// second, and again at every repaint.
constexpr std::size_t kLongestShownLine = 4096;
// Each line costs the memo about 140 bytes and 8 microseconds on top of its text: a page of
// 16 MiB of empty lines would take 2 GiB and minutes.
constexpr std::size_t kMostShownLines = 262144;
// Each piece takes the event loop a few milliseconds: lines cost the memo more than bytes.
constexpr qsizetype kPieceChars = 16 * 1024;
constexpr std::size_t kPieceLines = 256;

} // namespace

PageMemo::PageMemo(QPlainTextEdit* memo) : QObject(memo), m_memo(memo)
{
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pieces.setInterval(0);
    connect(&m_pieces, &QTimer::timeout, this, &PageMemo::addPiece);
}

void PageMemo::showPage(std::string page)
{
    m_pieces.stop();
    m_page = std::move(page);
    m_next = 0;
    m_lines = 0;
    m_nextCr = m_page.find('\r');
    m_nextLf = m_page.find('\n');
    // The page replaces the memo's text; only what is typed afterwards can be undone.
    m_memo->document()->setUndoRedoEnabled(false);
    m_memo->setPlainText(nextPiece());
    if (m_next == m_page.size())
        finish();
    else
        m_pieces.start();
}

std::size_t PageMemo::lineEnd(std::size_t from)
{
    if (m_nextCr < from)
        m_nextCr = m_page.find('\r', from);
    if (m_nextLf < from)
        m_nextLf = m_page.find('\n', from);
    return std::min({m_nextCr, m_nextLf, m_page.size()});
}

QString PageMemo::nextPiece()
{
    QString piece;
    const std::size_t pieceEnd = m_lines + kPieceLines;
    while (m_next < m_page.size() && m_lines < pieceEnd && piece.size() < kPieceChars) {
        if (m_lines == kMostShownLines) {
            piece += QStringLiteral("\u2026 (page cut after %1 lines, at byte %2 of %3)")
                         .arg(m_lines)
                         .arg(m_next)
                         .arg(m_page.size());
            m_next = m_page.size();
            break;
        }
        const std::size_t end = lineEnd(m_next);
        const std::size_t length = end - m_next;
        const std::size_t shown = std::min(length, kLongestShownLine);
        piece += QLatin1String(m_page.data() + m_next, static_cast<qsizetype>(shown));
        if (shown < length)
            piece += QStringLiteral(" \u2026 (line cut at %1 of %2 bytes)").arg(shown).arg(length);
        ++m_lines;
        m_next = end;
        if (m_next == m_page.size())
            break;
        // CR LF, a lone CR and a lone LF each end a line.
        m_next += m_page.compare(m_next, 2, "\r\n") == 0 ? 2 : 1;
        piece += u'\n';
    }
    return piece;
}

void PageMemo::addPiece()
{
    QTextCursor end(m_memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(nextPiece());
    if (m_next == m_page.size())
        finish();
}

void PageMemo::finish()
{
    m_pieces.stop();
    std::string().swap(m_page);
    m_memo->document()->setUndoRedoEnabled(true);
    emit shown();
}
