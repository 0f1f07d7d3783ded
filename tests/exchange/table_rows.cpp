/*
 * Renders the used slots of a table as text rows in ascending slot order, leaving out free slots.
 */
#include "table_rows.h"

#include "number_text.h"

QStringList tableRows(const PointTable& table)
{
    QStringList rows;
    for (int i = 1; i <= PointTable::kSlots; ++i) {
        if (!table.inUse(i))
            continue;
        const PointOfInterest& p = table.slot(i);
        // The four texts go in through one arg() call, so a "%3" inside a name is not taken for a
        // placeholder.
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(p.id)
                    .arg(p.name, QString::fromStdString(formatDecimal(p.lat)),
                         QString::fromStdString(formatDecimal(p.lon)), p.memo);
    }
    return rows;
}
