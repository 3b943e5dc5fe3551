// The dispersion program's spreadsheet export, read back from the .xlsx.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <sys/resource.h>

#include "diagram/msexcel.h"
#include "dispersion/core/dispdata.h"
#include "dispersion/ui/dispexport.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "xlsx_member.h"

namespace {

void AddCurve(TPointXYListList& l, int points)
{
    TPointXYList* c = l.AddList();
    for (int i = 1; i <= points; ++i)
        c->AddXY(i * 1e4, 1000 + i);
}

}  // namespace

TEST(DispersionExport, EightColumnsOf500RowsWithShortACurvesEndingEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetExcelExportFolder(dir.path());
    TDispersionData d;
    d.Setup().Name = QStringLiteral("=HYPERLINK(\"x\")");
    d.Setup().Scale = 1;
    AddCurve(d.PhaseModesA(), 300);
    AddCurve(d.GroupModesA(), 300);
    AddCurve(d.PhaseModesS(), 500);
    AddCurve(d.GroupModesS(), 500);
    TMSExcel excel;
    TExcelWorkbook* book = BuildDispersionWorkbook(excel, d, QStringLiteral("Dispersion R2026.1216"));
    ASSERT_NE(book, nullptr);
    // the library keeps only the row being written, the curves the numbers
    EXPECT_TRUE(book->ConstantMemory());
    ASSERT_TRUE(book->Close()) << book->Error().toStdString();
    const QString file = book->TempFileName();
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // a constant-memory sheet holds its texts in its cells
    const QString strings = XlsxMember(file, QStringLiteral("xl/sharedStrings.xml")) + xml;
    const QString styles = XlsxMember(file, QStringLiteral("xl/styles.xml"));
    const QString workbook = XlsxMember(file, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"Dispersion Curves\"")));

    // merged curve names in the order group S, group A, phase S, phase A
    EXPECT_TRUE(xml.contains(QStringLiteral("<mergeCells count=\"4\">")));
    for (const char* ref : {"A8:B8", "C8:D8", "E8:F8", "G8:H8"})
        EXPECT_TRUE(xml.contains(QStringLiteral("<mergeCell ref=\"%1\"/>").arg(QLatin1String(ref)))) << ref;
    for (const char* name : {"Group S0", "Group A0", "Phase S0", "Phase A0", "F [MHz]", "v [m/ms]"})
        EXPECT_TRUE(strings.contains(QLatin1String(name))) << name;

    // 500 data rows from row 10; the A columns (C, D, G, H) end at row 309
    EXPECT_TRUE(XlsxCell(xml, "A10").contains(QStringLiteral("<v>0.01</v>")));
    EXPECT_TRUE(XlsxCell(xml, "B509").contains(QStringLiteral("<v>1.5</v>")));
    EXPECT_TRUE(XlsxCell(xml, "H309").contains(QStringLiteral("<v>1.3</v>")));
    for (const char* ref : {"C310", "D310", "G509", "H509"}) {
        const QString cell = XlsxCell(xml, ref);
        EXPECT_FALSE(cell.isEmpty()) << ref << " keeps its frame";
        EXPECT_FALSE(cell.contains(QStringLiteral("<v>"))) << ref << " holds no value";
    }
    EXPECT_TRUE(XlsxCell(xml, "I10").isEmpty());
    EXPECT_TRUE(XlsxCell(xml, "A510").isEmpty());

    // the plate: numbers with three decimals, the name as text, not a formula
    EXPECT_TRUE(XlsxCell(xml, "C3").contains(QStringLiteral("<v>1</v>")));
    EXPECT_TRUE(XlsxCell(xml, "C4").contains(QStringLiteral("<v>6.42</v>")));
    EXPECT_TRUE(XlsxCell(xml, "C5").contains(QStringLiteral("<v>3.04</v>")));
    EXPECT_TRUE(XlsxCell(xml, "C2").contains(QStringLiteral("t=\"inlineStr\"")));
    EXPECT_FALSE(xml.contains(QStringLiteral("<f>")));
    EXPECT_TRUE(strings.contains(QStringLiteral("Dispersion R2026.1216")));

    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.000\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<left style=\"medium\">")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<bottom style=\"thin\">")));
    EXPECT_TRUE(styles.contains(QStringLiteral("rgb=\"FFC0C0C0\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<name val=\"Arial\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<sz val=\"8\"/>")));
    SetExcelExportFolder(QString());
}

TEST(DispersionExport, CurvesTooWideForASheetAreRefusedWithAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetExcelExportFolder(dir.path());
    TDispersionData d;
    for (int i = 0; i < TMSExcel::MaxColumns / 2 + 1; ++i)
        AddCurve(d.PhaseModesA(), 1);
    TScriptedPrompt prompt;
    TMSExcel excel;
    EXPECT_EQ(BuildDispersionWorkbook(excel, d, QStringLiteral("Dispersion")), nullptr);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(QStringLiteral("The curves do not fit into a worksheet")))
        << prompt.Requests[0].Text.toStdString();
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("at most 8192 curves"))) << prompt.Requests[0].Text.toStdString();
    EXPECT_FALSE(excel.Started());   // no workbook was begun
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    SetExcelExportFolder(QString());
}

// The shape of a small hostile curve file: one curve of 30,000 points beside
// 8,191 curves of one point fills all 16,384 columns. A matrix of the longest
// curve times all curves would take 3.9 GB; the sheet is written curve by
// curve, so the export's memory and cells stay a small multiple of the
// points, and the matrix is refused before it is allocated.
TEST(DispersionExport, OneLongCurveBesideThousandsOfShortOnesStaysSmall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetExcelExportFolder(dir.path());
    TDispersionData d;
    AddCurve(d.PhaseModesA(), 30000);
    for (int i = 0; i < 8191; ++i)
        AddCurve(d.GroupModesS(), 1);
    const int64_t points = d.PointCount();
    ASSERT_EQ(points, 38191);
    TDispMatrix m;
    EXPECT_FALSE(d.GetAsVarArray(m, TMSExcel::MaxRows, TMSExcel::MaxColumns)) << "30,000 x 16,384 values";
    EXPECT_TRUE(m.Values.empty());

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    TScriptedPrompt prompt;
    TMSExcel excel;
    TExcelWorkbook* book = BuildDispersionWorkbook(excel, d, QStringLiteral("Dispersion"));
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(book->Close()) << book->Error().toStdString();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(prompt.Requests.empty());
    // the peak resident size grew by far less than the matrix's 3.9 GB (the
    // points themselves take 0.6 MB; the library keeps some 100 bytes a cell)
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) / 1024, 200) << "MB";

    const QString file = book->TempFileName();
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const qsizetype cells = xml.count(QStringLiteral("<c r="));
    // two cells a point, the names and units, and each column's bottom edge
    EXPECT_LE(cells, 2 * points + 3 * TMSExcel::MaxColumns + 16) << cells;
    // the long curve at the far right, every point; a short one's bottom edge
    EXPECT_TRUE(XlsxCell(xml, "XFC30009").contains(QStringLiteral("<v>300</v>")));
    EXPECT_TRUE(XlsxCell(xml, "XFD30009").contains(QStringLiteral("<v>31</v>")));
    EXPECT_TRUE(XlsxCell(xml, "A10").contains(QStringLiteral("<v>0.01</v>")));
    EXPECT_TRUE(XlsxCell(xml, "A11").isEmpty()) << "no frame through 30,000 empty rows of 8,191 curves";
    const QString bottom = XlsxCell(xml, "A30009");
    EXPECT_FALSE(bottom.isEmpty());
    EXPECT_FALSE(bottom.contains(QStringLiteral("<v>")));
    SetExcelExportFolder(QString());
}

// What the dispersion program exports reads back in a second reader: a
// material name (from a curve file) holding what a workbook cannot hold
// stands with U+FFFD and the warning names its cell; a text that reads as
// the format's escape and a U+0000 stay as they are, and a thickness that is
// no number stands as the programs' text of it.
TEST(DispersionExport, TheWorkbookReadsBackWhateverTheMaterialHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetExcelExportFolder(dir.path());
    const TDesktopOpener old = SetDesktopOpener([](const QUrl&) { return true; });
    TDispersionData d;
    d.Setup().Name = QStringLiteral("Steel _x0041_ ") + QChar(0) + QChar(0xFFFF) + QChar(0xD800);
    d.Setup().Thickness = std::nan("");
    d.Setup().Scale = 1;
    AddCurve(d.PhaseModesA(), 3);
    TScriptedPrompt prompt;
    TMSExcel excel;
    TWorkbookFill fill;
    TExcelWorkbook* book = BuildDispersionWorkbook(excel, d, QStringLiteral("Dispersion"), &fill);
    ASSERT_NE(book, nullptr);
    const QString file = excel.ShowWorkbook(book, fill);
    SetDesktopOpener(old);
    SetExcelExportFolder(QString());
    ASSERT_FALSE(file.isEmpty());
    const TXlsxRead read = XlsxRead(file);
    ASSERT_EQ(read.Error, "");
    ASSERT_EQ(read.Sheets, QStringList{"Dispersion Curves"});
    const auto& cells = read.Cells.at("Dispersion Curves");
    EXPECT_EQ(cells.at("C2").Text, QStringLiteral("Steel _x0041_ ") + QChar(0) + QChar(0xFFFD) + QChar(0xFFFD));
    EXPECT_FALSE(cells.at("C3").Number);
    EXPECT_EQ(cells.at("C3").Text, "NAN");
    EXPECT_TRUE(cells.at("A10").Number);
    EXPECT_EQ(cells.at("A10").Value, 0.01);
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.contains(
        "Dispersion Curves!C2: U+FFFF, U+D800 replaced by U+FFFD"))
        << prompt.Requests[0].Text.toStdString();
}
