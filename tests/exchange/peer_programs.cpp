/*
 * Runs outside programs to their end and turns a failure into one readable text, with the empty
 * text meaning success. The GPX schema check is built on that: whyNoSchemaCheck() has to come back
 * empty first, since schemaComplaint() looks xmllint up again and starts whatever path it gets.
 */
#include "peer_programs.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Debian's pytrainer ships the schema as published.
const QString kGpxSchema = QStringLiteral("/usr/share/pytrainer/schemas/Topografix_gpx11.xsd");
constexpr int kPeerTimeoutMs = 60 * 1000;

} // namespace

QString runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait also fails when the program could not be started, so that case takes this branch
    // too.
    if (!process.waitForFinished(kPeerTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    }
    // An exit code has a meaning only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    return QStringLiteral("%1 %2 exited with %3: %4")
        .arg(program, arguments.join(u' '))
        .arg(process.exitCode())
        .arg(QString::fromUtf8(process.readAllStandardError()));
}

QString whyNoSchemaCheck()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        return QStringLiteral("xmllint is missing: scripts/install-deps.sh --test installs libxml2-utils");
    if (!QFile::exists(kGpxSchema))
        return QStringLiteral("the GPX 1.1 schema is missing: scripts/install-deps.sh --test installs pytrainer");
    return QString();
}

QString schemaComplaint(const QString& path)
{
    return runPeer(QStandardPaths::findExecutable(QStringLiteral("xmllint")),
                   {QStringLiteral("--noout"), QStringLiteral("--schema"), kGpxSchema, path});
}
