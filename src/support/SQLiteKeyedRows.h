#pragma once

#include "SQLiteWrap.h"

#include <QList>
#include <QString>
#include <functional>

// The rows that "SELECT value FROM table WHERE key=K" gives for every K of keys, each
// key's rows in the order that query gives them, handed to row(position of K in keys,
// value). The device decides the schema: when the table has an index for the lookup the
// per-key queries are kept (a search each); without one every such query would scan the
// whole table, so the table is read once instead and its rows sorted out by key.
void ForEachKeyedRow(TSQLiteDatabase& db, const QString& table, const QString& key, const QString& value,
                     const QList<qint64>& keys, const std::function<void(int position, qint64 value)>& row);
