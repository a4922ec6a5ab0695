#include "SQLiteKeyedRows.h"

#include <QHash>

namespace {

// Whether the lookup by key would search an index rather than scan the table.
bool LookupIsIndexed(TSQLiteDatabase& db, const QString& table, const QString& key, const QString& value) {
    auto plan =
        db.Query(QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 FROM %2 WHERE %3=0").arg(value, table, key));
    const int detail = plan->ColumnIndexOf(QStringLiteral("detail"));
    for (; !plan->AtEnd; plan->Advance())
        if (plan->ColumnAsText(detail).startsWith(QLatin1String("SEARCH"))) return true;
    return false;
}

} // namespace

void ForEachKeyedRow(TSQLiteDatabase& db, const QString& table, const QString& key, const QString& value,
                     const QList<qint64>& keys, const std::function<void(int position, qint64 value)>& row) {
    if (keys.isEmpty()) return;
    if (LookupIsIndexed(db, table, key, value)) {
        for (int i = 0; i < keys.size(); ++i) {
            auto t = db.Query(QStringLiteral("SELECT %1 FROM %2 WHERE %3=").arg(value, table, key) +
                              QString::number(keys[i]));
            for (; !t->AtEnd; t->Advance())
                row(i, t->ColumnAsInt64(0));
        }
        return;
    }
    // One pass in the order of the table scan that each per-key query would make. Only
    // keys equal to an integer match, as they do when compared with an integer literal.
    QHash<qint64, QList<int>> positions;
    positions.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i)
        positions[keys[i]].append(i);
    auto t =
        db.Query(QStringLiteral("SELECT %1,%2 FROM %3 WHERE %1=CAST(%1 AS INTEGER)").arg(key, value, table));
    for (; !t->AtEnd; t->Advance()) {
        const auto found = positions.constFind(t->ColumnAsInt64(0));
        if (found == positions.constEnd()) continue;
        const qint64 v = t->ColumnAsInt64(1);
        for (const int i : found.value())
            row(i, v);
    }
}
