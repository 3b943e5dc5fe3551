#pragma once
// Raw SQL on a database file written by the code under test: the rows of a
// query as "a|b|c" texts ("NULL" for nulls), opened read-only.
#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <string>
#include <vector>

inline std::vector<std::string> SqlRows(const QString& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string r;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* t = sqlite3_column_text(st, i);
                    r += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
                }
                rows.push_back(r);
            }
        else
            rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}
