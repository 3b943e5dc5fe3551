#pragma once
// Reading back a written .xlsx in tests: its members through the unzip tool,
// and its sheets and cells through a second reader, openpyxl.
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <charconv>
#include <map>
#include <QString>

#include "outside_tool.h"

// One member of the .xlsx archive; empty when unzip cannot give it (a
// missing unzip fails the test, naming it).
inline QString XlsxMember(const QString& xlsx, const QString& member)
{
    if (!ToolFound("unzip"))
        return QString();
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, member});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// True when unzip finds every member intact.
inline bool XlsxArchiveIntact(const QString& xlsx)
{
    if (!ToolFound("unzip"))
        return false;
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), xlsx});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The <c> element of a cell ("B4") in a sheet's XML; empty when the cell is
// not written.
inline QString XlsxCell(const QString& sheet, const QString& ref)
{
    const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*?(/>|>.*?</c>)").arg(ref));
    return re.match(sheet).captured(0);
}

// A workbook read back: openpyxl must open it (it refuses what a
// spreadsheet refuses: XML that is not well-formed, a number cell that is no
// number), and its sheet names and cells are then read from its XML by the
// format's own rules, the "_xHHHH_" escapes of a text decoded as the format
// says (openpyxl itself decodes only some of them). By sheet and cell
// ("B4"), each cell that holds a value: a number or a text.
struct TXlsxRead {
    struct TCell {
        bool Number = false;
        double Value = 0;
        QString Text;
    };
    QString Error;  // why the file was refused; empty when it was read
    QStringList Sheets;
    std::map<QString, std::map<QString, TCell>> Cells;
};

inline TXlsxRead XlsxRead(const QString& xlsx)
{
    TXlsxRead read;
    const ::testing::AssertionResult found = PythonModuleFound("openpyxl", "python3-openpyxl");
    if (!found) {
        ADD_FAILURE() << found.message();
        read.Error = QStringLiteral("no reader");
        return read;
    }
    static const char* script = R"(
import json, re, sys, zipfile, openpyxl
import xml.etree.ElementTree as ET
try:
    book = openpyxl.load_workbook(sys.argv[1])
except Exception as e:
    sys.stdout.write(json.dumps({"error": type(e).__name__ + ": " + str(e)}))
    sys.exit(0)
M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")
def text(node):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), "".join(t.text or "" for t in node.iter(M + "t")))
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
shared = [text(si) for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(M + "si")] \
    if "xl/sharedStrings.xml" in names else []
rels = {r.get("Id"): r.get("Target") for r in ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))}
out = {"sheets": book.sheetnames, "cells": {}}
for sheet in ET.fromstring(z.read("xl/workbook.xml")).iter(M + "sheet"):
    target = rels[sheet.get(R + "id")]
    part = target.lstrip("/") if target.startswith("/") else "xl/" + target
    cells = {}
    for c in ET.fromstring(z.read(part)).iter(M + "c"):
        kind, v = c.get("t", "n"), c.find(M + "v")
        if kind == "inlineStr":
            cells[c.get("r")] = ["s", text(c.find(M + "is"))]
        elif kind == "s" and v is not None:
            cells[c.get("r")] = ["s", shared[int(v.text)]]
        elif kind == "n" and v is not None:
            cells[c.get("r")] = ["n", repr(float(v.text))]
        elif v is not None:
            cells[c.get("r")] = [kind, v.text]
    out["cells"][sheet.get("name")] = cells
sys.stdout.write(json.dumps(out, ensure_ascii=True))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), xlsx});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        read.Error = QStringLiteral("openpyxl did not end: ") + QString::fromUtf8(p.readAllStandardError());
        return read;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    read.Error = o.value(QStringLiteral("error")).toString();
    for (const QJsonValue& s : o.value(QStringLiteral("sheets")).toArray())
        read.Sheets << s.toString();
    const QJsonObject sheets = o.value(QStringLiteral("cells")).toObject();
    for (auto s = sheets.begin(); s != sheets.end(); ++s) {
        const QJsonObject cells = s.value().toObject();
        for (auto c = cells.begin(); c != cells.end(); ++c) {
            const QJsonArray v = c.value().toArray();
            TXlsxRead::TCell cell;
            cell.Number = v.at(0).toString() == QLatin1String("n");
            cell.Text = v.at(1).toString();
            if (cell.Number) {
                const QByteArray t = cell.Text.toLatin1();
                std::from_chars(t.constData(), t.constData() + t.size(), cell.Value);
            }
            read.Cells[s.key()][c.key()] = cell;
        }
    }
    return read;
}
