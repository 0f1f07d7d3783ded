#pragma once

#include <QString>
#include <QStringList>

// Other programs that read the client's points files, run as a user would run them.

// Runs the program to its end; the empty text when it exits 0, else what went wrong.
QString runPeer(const QString& program, const QStringList& arguments);

// Why the GPX 1.1 schema check cannot run on this machine; empty when it can.
QString whyNoSchemaCheck();

// What xmllint finds wrong with the GPX file against the GPX 1.1 schema; empty when it
// validates. Only where whyNoSchemaCheck() is empty.
QString schemaComplaint(const QString& path);
