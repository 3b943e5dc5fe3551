#include "diagram/msexcel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "base/fileclas.h"
#include "base/ui/fmwait.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "childrun.h"
#include "library_scratch.h"
#include "own_runtime_folder.h"
#include "xlsx_member.h"

#include <xlsxwriter.h>
#include <zlib.h>

namespace {

TExcelFormat BoldFormat()
{
    TExcelFormat f;
    f.Bold = true;
    return f;
}

class Workbooks : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFolder = FDir.filePath(QStringLiteral("exports"));
        SetExcelExportFolder(FFolder);
        FOldOpener = SetDesktopOpener([this](const QUrl& u) {
            Opened << u;
            return OpenerAnswer;
        });
    }
    void TearDown() override
    {
        SetDesktopOpener(FOldOpener);
        SetExcelExportFolder(QString());
        QLocale::setDefault(QLocale::c());
    }
    QTemporaryDir FDir;
    QString FFolder;
    QList<QUrl> Opened;
    bool OpenerAnswer = true;
    TScriptedPrompt Prompt;

private:
    TDesktopOpener FOldOpener;
};

// A coefficient table written the way the wavelet export does it: title,
// header row of frequencies, a time column, eight-decimal numbers, frozen
// first row and column, B4 selected.
TEST_F(Workbooks, CoefficientTableRoundTrip)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMSExcel excel;
    ASSERT_TRUE(excel.StartExcel());
    EXPECT_EQ(excel.ActiveWorkbook(), nullptr);
    TExcelWorkbook* book = excel.AddWorkBook(true);
    ASSERT_NE(book, nullptr);
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->SetName(TMSExcel::CreateUniqueSheetName(book, QStringLiteral("Wavelet"))));

    TExcelFormat title;
    title.FontName = QStringLiteral("Arial");
    title.FontSize = 10;
    title.Bold = true;
    TExcelFormat head = title;
    head.Filled = true;
    head.NumberFormat = ExcelNumberFormat(8);
    TExcelFormat data;
    data.FontName = QStringLiteral("Arial");
    data.FontSize = 8;
    data.NumberFormat = ExcelNumberFormat(8);
    EXPECT_EQ(data.NumberFormat, QStringLiteral("0.00000000"));

    ASSERT_TRUE(sheet->WriteString(1, 1, QStringLiteral("Torvik Wavelet 1.0"), title));
    ASSERT_TRUE(sheet->WriteString(3, 1, QStringLiteral("T [µs] \\ F [kHz]"), head));
    ASSERT_TRUE(sheet->WriteNumber(3, 2, 10.0, head));
    ASSERT_TRUE(sheet->WriteNumber(3, 3, 20.0, head));
    const double values[2][2] = {{1.5, 0.123456789}, {-2.25, 1e-9}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sheet->WriteNumber(4 + i, 1, 0.5 * i, head));
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE(sheet->WriteNumber(4 + i, 2 + k, values[i][k], data));
    }
    sheet->SetSelection(4, 2);
    sheet->FreezePanes(1, 1);
    sheet->AutoFitColumns();

    const QString file = excel.ShowWorkbook(book);
    EXPECT_EQ(file, FFolder + QStringLiteral("/Wavelet.xlsx"));
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(file));
    EXPECT_TRUE(Prompt.Requests.empty());
    EXPECT_EQ(excel.ActiveWorkbook(), nullptr);
    ASSERT_TRUE(XlsxArchiveIntact(file));
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Wavelet.xlsx")});

    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_TRUE(XlsxCell(xml, "B4").contains("<v>1.5</v>")) << XlsxCell(xml, "B4").toStdString();
    EXPECT_TRUE(XlsxCell(xml, "C4").contains("<v>0.123456789</v>"));
    EXPECT_TRUE(XlsxCell(xml, "B5").contains("<v>-2.25</v>"));
    EXPECT_TRUE(XlsxCell(xml, "C5").contains("<v>1E-09</v>") || XlsxCell(xml, "C5").contains("<v>1E-9</v>"))
        << XlsxCell(xml, "C5").toStdString();
    EXPECT_TRUE(XlsxCell(xml, "A2").isEmpty());
    EXPECT_TRUE(xml.contains(QStringLiteral("<pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("state=\"frozen\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("sqref=\"B4\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<cols>")));
    const QString styles = XlsxMember(file, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.00000000\""))) << styles.toStdString();
    EXPECT_FALSE(styles.contains(QStringLiteral("0,00000000")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<name val=\"Arial\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<fgColor rgb=\"FFC0C0C0\"/>")));
    const QString workbook = XlsxMember(file, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(workbook.contains(QStringLiteral("<sheet name=\"Wavelet\"")));
}

// Dispersion curves: merged, centred header pairs with borders, three
// decimals, a short curve leaving its cells empty.
TEST_F(Workbooks, CurvesWithMergedHeadersAndEmptyTails)
{
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook();
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    ASSERT_TRUE(sheet->SetName(QStringLiteral("Dispersion Curves")));
    TExcelFormat head;
    head.Bold = true;
    head.Filled = true;
    head.Align = TExcelAlign::xaCenter;
    head.Top = head.Left = head.Right = TExcelBorder::xbMedium;
    head.Bottom = TExcelBorder::xbThin;
    TExcelFormat num;
    num.NumberFormat = ExcelNumberFormat(3);
    num.FontSize = 8;
    ASSERT_TRUE(sheet->MergeRange(8, 1, 8, 2, QStringLiteral("A0"), head));
    ASSERT_TRUE(sheet->MergeRange(8, 3, 8, 4, QStringLiteral("S0"), head));
    // A0 has two points, S0 three: the A0 columns stay empty in row 12.
    const double a0[2][2] = {{0.1, 1.0}, {0.2, 1.5}};
    const double s0[3][2] = {{0.1, 5.4}, {0.2, 5.3}, {0.3, 5.1}};
    for (int r = 0; r < 3; ++r) {
        if (r < 2) {
            sheet->WriteNumber(10 + r, 1, a0[r][0], num);
            sheet->WriteNumber(10 + r, 2, a0[r][1], num);
        }
        sheet->WriteNumber(10 + r, 3, s0[r][0], num);
        sheet->WriteNumber(10 + r, 4, s0[r][1], num);
    }
    const QString file = excel.ShowWorkbook(book);
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<mergeCells count=\"2\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<mergeCell ref=\"A8:B8\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<mergeCell ref=\"C8:D8\"/>")));
    EXPECT_TRUE(XlsxCell(xml, "A12").isEmpty());
    EXPECT_TRUE(XlsxCell(xml, "B12").isEmpty());
    EXPECT_TRUE(XlsxCell(xml, "D12").contains("<v>5.1</v>"));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Dispersion Curves.xlsx"));
    const QString styles = XlsxMember(file, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.000\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<left style=\"medium\">")));
    EXPECT_TRUE(styles.contains(QStringLiteral("horizontal=\"center\"")));
}

TEST_F(Workbooks, InvalidSheetNamesStillGiveAValidWorkbook)
{
    const QString names[] = {
        QStringLiteral("Wavelet very_long_file_name_of_a_measurement.tradb"),  // 51 characters
        QStringLiteral("Wavelet [run 3]"),
        QStringLiteral("a/b"),
        QStringLiteral("'quoted'"),
        QString(),
    };
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        TMSExcel excel;
        excel.StartExcel();
        TExcelWorkbook* book = excel.AddWorkBook();
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        EXPECT_FALSE(sheet->SetName(n));  // a failure to rename is ignored
        EXPECT_EQ(sheet->Name(), QStringLiteral("Sheet1"));
        ASSERT_TRUE(sheet->WriteNumber(1, 1, 42.0));
        const QString file = excel.ShowWorkbook(book);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(XlsxArchiveIntact(file));
        EXPECT_TRUE(XlsxMember(file, QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("name=\"Sheet1\"")));
        QFile::remove(file);
    }
    // 31 characters are allowed.
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook();
    EXPECT_TRUE(excel.ActiveWorksheet(book)->SetName(QString(31, 'x')));
}

TEST_F(Workbooks, SameNameGetsANumberAndNeverReplacesAFile)
{
    QDir().mkpath(FFolder);
    {
        QFile f(FFolder + QStringLiteral("/Curves.xlsx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    TMSExcel excel;
    excel.StartExcel();
    for (int i = 0; i < 2; ++i) {
        TExcelWorkbook* book = excel.AddWorkBook();
        excel.ActiveWorksheet(book)->SetName(QStringLiteral("Curves"));
        excel.ActiveWorksheet(book)->WriteNumber(1, 1, i);
        excel.ShowWorkbook(book);
    }
    EXPECT_TRUE(QFileInfo::exists(FFolder + QStringLiteral("/Curves (2).xlsx")));
    EXPECT_TRUE(QFileInfo::exists(FFolder + QStringLiteral("/Curves (3).xlsx")));
    QFile f(FFolder + QStringLiteral("/Curves.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the user's own file"));
}

// The library writes its file by name: never in the export folder, where
// a link could be swapped in, but in the private temporary folder; the
// export folder gets the finished workbook under a free name, and a link at
// a name counts as taken (its target is never written).
TEST_F(Workbooks, TheLibraryNeverWritesByNameInTheExportFolder)
{
    QDir().mkpath(FFolder);
    QTemporaryDir other;
    const QString privateFile = other.filePath(QStringLiteral("private.txt"));
    {
        QFile f(privateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private notes");
    }
    ASSERT_TRUE(QFile::link(privateFile, FFolder + QStringLiteral("/Curves.xlsx")));
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook();
    excel.ActiveWorksheet(book)->SetName(QStringLiteral("Curves"));
    ASSERT_TRUE(excel.ActiveWorksheet(book)->WriteNumber(1, 1, 7));
    // the workbook is being built: nothing of it in the export folder
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Curves.xlsx"});
    EXPECT_EQ(excel.ShowWorkbook(book), FFolder + QStringLiteral("/Curves (2).xlsx"));
    EXPECT_TRUE(XlsxArchiveIntact(FFolder + QStringLiteral("/Curves (2).xlsx")));
    EXPECT_TRUE(QFileInfo(FFolder + QStringLiteral("/Curves.xlsx")).isSymLink());
    QFile f(privateFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("private notes"));
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{"Curves (2).xlsx", "Curves.xlsx"}));
}

TEST_F(Workbooks, NoProgramForXlsxTellsWhereTheFileIs)
{
    OpenerAnswer = false;
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook();
    excel.ActiveWorksheet(book)->WriteString(1, 1, QStringLiteral("x"));
    const QString file = excel.ShowWorkbook(book);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(Prompt.Requests.size(), 1u);
    EXPECT_TRUE(Prompt.Requests[0].Text.contains(file)) << Prompt.Requests[0].Text.toStdString();
    EXPECT_TRUE(Prompt.Requests[0].Text.contains(QStringLiteral(".xlsx files")));
}

TEST_F(Workbooks, UnwritableExportFolderIsAnErrorBox)
{
    QFile blocker(FFolder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook();
    excel.ActiveWorksheet(book)->WriteNumber(1, 1, 1.0);
    EXPECT_EQ(excel.ShowWorkbook(book), QString());
    ASSERT_EQ(Prompt.Requests.size(), 1u);
    EXPECT_EQ(Prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(Prompt.Requests[0].Text.startsWith(QStringLiteral("The workbook file could not be written")));
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(Workbooks, UnshownWorkbookLeavesNoFile)
{
    {
        TMSExcel excel;
        excel.StartExcel();
        TExcelWorkbook* book = excel.AddWorkBook();
        excel.ActiveWorksheet(book)->WriteNumber(1, 1, 1.0);
    }
    EXPECT_TRUE(QDir(FFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Workbooks, LargeTableInConstantMemory)
{
    TMSExcel excel;
    excel.StartExcel();
    TExcelWorkbook* book = excel.AddWorkBook(true);
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    for (int r = 1; r <= 2000; ++r)
        for (int c = 1; c <= 50; ++c)
            ASSERT_TRUE(sheet->WriteNumber(r, c, r * 100 + c));
    const QString file = excel.ShowWorkbook(book);
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(XlsxCell(xml, "AX2000").contains("<v>200050</v>"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<dimension ref=\"A1:AX2000\"/>")));
}

// Every number stands in the sheet as the shortest decimal that reads back as
// the value written: 8.2 as "8.2", never as its binary neighbour's
// "8.199999999999999"; in both memory modes and on every sheet, while texts
// that look like numbers stay as they were written.
TEST_F(Workbooks, NumbersAreWrittenAsTheirShortestDecimal)
{
    const struct {
        double Value;
        const char* Text;  // nullptr: only read back
    } numbers[] = {
        {8.2, "8.2"},       {0.7, "0.7"},     {152.3, "152.3"}, {99.9, "99.9"}, {-0.3, "-0.3"},
        {4.8828125, "4.8828125"}, {1000, "1000"},  {0, "0"},      {1e-7, nullptr}, {1.0 / 3, nullptr},
        {6.02214076e23, nullptr}, {-1e-300, nullptr},
        // 17 digits, the least subnormal and the largest double: written from
        // the value itself, not from the library's 16-digit text ("0.3",
        // "1.797693134862316E+308", which reads back as infinity)
        {0.1 + 0.2, "0.30000000000000004"}, {5e-324, "5E-324"},
        {1.7976931348623157e308, "1.7976931348623157E+308"}, {-2.2250738585072014e-308, nullptr},
        {0.1 + 0.7, "0.7999999999999999"},
    };
    for (const bool constantMemory : {true, false}) {
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(constantMemory);
        TExcelWorksheet* first = excel.ActiveWorksheet(book);
        first->SetName(QStringLiteral("numbers %1").arg(constantMemory));
        TExcelWorksheet* second = excel.AddWorkSheet(book);
        int row = 1;
        for (const auto& n : numbers) {
            ASSERT_TRUE(first->WriteNumber(row, 1, n.Value));
            ASSERT_TRUE(first->WriteString(row, 2, QStringLiteral("8.199999999999999")));
            ASSERT_TRUE(second->WriteNumber(row, 3, n.Value / 10));
            // a cell written twice holds the later number
            ASSERT_TRUE(second->WriteNumber(row, 4, 1.0 / 3));
            ASSERT_TRUE(second->WriteNumber(row, 4, n.Value));
            ++row;
        }
        const QString file = excel.ShowWorkbook(book);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(XlsxArchiveIntact(file));
        const QString one = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
        const QString two = XlsxMember(file, QStringLiteral("xl/worksheets/sheet2.xml"));
        const QString strings = XlsxMember(file, QStringLiteral("xl/sharedStrings.xml"));
        static const QRegularExpression value(QStringLiteral("<v>([^<]*)</v>"));
        row = 1;
        for (const auto& n : numbers) {
            for (const auto& [xml, ref, want] : {std::tuple{one, QStringLiteral("A%1").arg(row), n.Value},
                                                 std::tuple{two, QStringLiteral("C%1").arg(row), n.Value / 10},
                                                 std::tuple{two, QStringLiteral("D%1").arg(row), n.Value}}) {
                const QString text = value.match(XlsxCell(xml, ref)).captured(1);
                EXPECT_EQ(std::strtod(text.toLatin1().constData(), nullptr), want)
                    << ref.toStdString() << " " << text.toStdString() << " memory mode " << constantMemory;
                if (n.Text && !ref.startsWith(QLatin1Char('C'))) {
                    EXPECT_EQ(text.toStdString(), n.Text) << ref.toStdString();
                }
            }
            EXPECT_TRUE((one + strings).contains(QStringLiteral("8.199999999999999"))) << row;
            ++row;
        }
    }
}

// A constant-memory sheet keeps the numbers of the rows the library has not
// written out yet, never the table, and each number still stands in the
// file as its shortest decimal: cells written out of column order, a cell
// written twice, 17 digits, every row through the last.
TEST_F(Workbooks, ConstantMemorySheetKeepsNoTableAndShortestNumbers)
{
    TMSExcel excel;
    ASSERT_TRUE(excel.StartExcel());
    TExcelWorkbook* book = excel.AddWorkBook(true);
    TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
    const int rows = 3000, cols = 100;
    const auto value = [](int r, int c) { return r * 1000 + c + 0.2; };
    size_t most = 0;
    for (int r = 1; r <= rows; ++r) {
        if (r == 2) {
            ASSERT_TRUE(sheet->WriteNumber(r, 3, 1.0 / 3));
            ASSERT_TRUE(sheet->WriteNumber(r, 1, 8.2));
            ASSERT_TRUE(sheet->WriteNumber(r, 3, 0.1 + 0.2));
            continue;
        }
        for (int c = 1; c <= cols; ++c)
            ASSERT_TRUE(sheet->WriteNumber(r, c, value(r, c)));
        most = std::max(most, sheet->KeptNumbers());
    }
    ASSERT_TRUE(sheet->WriteNumber(rows, cols + 1, 0.1 + 0.7));
    EXPECT_LE(most, size_t(2 * cols)) << "numbers kept beside the library's row";
    EXPECT_FALSE(sheet->WriteNumber(1, 1, 1.0)) << "a row above the current one";
    const QString file = excel.ShowWorkbook(book);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString xml = XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    static const QRegularExpression number(QStringLiteral("<v>([^<]*)</v>"));
    const auto text = [&](const char* ref) { return number.match(XlsxCell(xml, ref)).captured(1).toStdString(); };
    EXPECT_EQ(text("A1"), "1001.2");
    EXPECT_EQ(text("A2"), "8.2");
    EXPECT_EQ(text("C2"), "0.30000000000000004");
    EXPECT_EQ(text("B2"), "");
    EXPECT_EQ(text("CV1500"), "1500100.2");
    EXPECT_EQ(text("CV3000"), "3000100.2");
    EXPECT_EQ(text("CW3000"), "0.7999999999999999");
    // every number of the table as written
    qsizetype cells = 0;
    for (auto it = number.globalMatch(xml); it.hasNext(); it.next())
        ++cells;
    EXPECT_EQ(cells, qsizetype(rows - 1) * cols + 2 + 1);
}

// The library's close runs in this process, on a thread of its own: nothing
// forks the running, multi-threaded program (a forked copy may call nothing
// but async-signal-safe functions, and the close allocates and compresses).
TEST_F(Workbooks, TheCloseForksNothing)
{
    static std::atomic<int> forks{0};
    static const bool counting = ::pthread_atfork([] { ++forks; }, nullptr, nullptr) == 0;
    ASSERT_TRUE(counting);
    for (const bool constantMemory : {true, false}) {
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(constantMemory);
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        for (int r = 1; r <= 200; ++r)
            for (int c = 1; c <= 20; ++c)
                ASSERT_TRUE(sheet->WriteNumber(r, c, r + c / 8.0));
        const int before = forks;
        const QString file = excel.ShowWorkbook(book);
        EXPECT_EQ(forks - before, 0) << "memory mode " << constantMemory;
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(XlsxCell(XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml")), "T200")
                        .contains(QStringLiteral("<v>202.5</v>")));
    }
}

// A cancel while the library closes the workbook returns at once: the
// temporary file's name is gone then, its data when the abandoned close
// ends, and no descriptor stays open.
TEST_F(Workbooks, ACancelledCloseLeavesNoFile)
{
    UseOwnRuntimeFolder();
    const QString temp = GetAppTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    const auto files = [&temp] {
        return QDir(temp)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .join(QLatin1Char(' '))
            .toStdString();
    };
    // a close abandoned by the cancel may still show the library's scratch
    // names for a moment, no other
    const auto filesBesideScratch = [&temp] {
        return WithoutLibraryScratch(
                   QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            .join(QLatin1Char(' '))
            .toStdString();
    };
    const auto open = [&temp] {
        QStringList names;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (const QString target = QFile::symLinkTarget(fds.filePath(fd)); target.startsWith(temp))
                names << target;
        return names;
    };
    const std::string before = files();
    const QStringList openBefore = open();
    for (const bool constantMemory : {true, false}) {
        SCOPED_TRACE(constantMemory);
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(constantMemory);
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        for (int r = 1; r <= 4000; ++r)
            for (int c = 1; c <= 50; ++c)
                ASSERT_TRUE(sheet->WriteNumber(r, c, r + c / 7.0));
        ASSERT_NE(files(), before);
        const bool closed = book->Close([](double) { return false; });
        // a machine that closes it before the first look finishes it instead
        if (!closed) {
            EXPECT_EQ(filesBesideScratch(), before);
        }
        excel.CloseExcel();
        EXPECT_EQ(filesBesideScratch(), before);
        TExcelWorkbook::WaitForAbandonedCloses();
        EXPECT_EQ(files(), before);
        EXPECT_EQ(open().join(QLatin1Char(' ')).toStdString(), openBefore.join(QLatin1Char(' ')).toStdString());
    }
}

// An export killed while it writes leaves its temporary workbook in the
// private temporary folder; the next export there removes it, as every
// output removes what dead writers of its folder left.
TEST_F(Workbooks, AKilledExportsTemporaryWorkbookGoesWithTheNextExport)
{
    UseOwnRuntimeFolder();
    const QString temp = GetAppTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    const auto files = [&temp] { return QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::System); };
    const auto text = [](const QStringList& l) { return l.join(QLatin1Char(' ')).toStdString(); };
    const QStringList before = files();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // the export, stopped in the middle of its cells until killed
        ::alarm(120);
        TMSExcel excel;
        excel.StartExcel();
        TExcelWorkbook* book = excel.AddWorkBook(true);
        bool ok = true;
        for (int r = 1; r <= 100; ++r)
            ok = excel.ActiveWorksheet(book)->WriteNumber(r, 1, r) && ok;
        const char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool wrote = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(wrote);
    const QStringList left = files();
    ASSERT_EQ(left.size(), before.size() + 1) << left.join(QLatin1Char(' ')).toStdString();

    TMSExcel excel;
    ASSERT_TRUE(excel.StartExcel());
    TExcelWorkbook* book = excel.AddWorkBook(true);
    ASSERT_TRUE(excel.ActiveWorksheet(book)->WriteNumber(1, 1, 8.2));
    EXPECT_EQ(files().size(), before.size() + 1) << "the dead export's file went, this one's came: " << text(files());
    EXPECT_FALSE(excel.ShowWorkbook(book).isEmpty());
    EXPECT_EQ(text(files()), text(before));
}

// The rewrite of the numbers only improves a workbook that is written
// already: when its new file cannot be made, the export keeps the workbook
// as the library wrote it, never an error and no file.
TEST_F(Workbooks, ANumberRewriteThatCannotWriteKeepsTheExport)
{
    TMSExcel excel;
    ASSERT_TRUE(excel.StartExcel());
    // a workbook kept in memory has its numbers rewritten after the close
    TExcelWorkbook* book = excel.AddWorkBook(false);
    ASSERT_TRUE(excel.ActiveWorksheet(book)->WriteNumber(1, 1, 8.2));
    ASSERT_FALSE(book->TempFileName().isEmpty());
    // the rewrite's new file cannot be created: a folder has its final name
    const QString blocker = GetAppTempFolder() + QStringLiteral("numbers.xlsx");
    ASSERT_TRUE(QDir().mkpath(blocker));
    const QString file = excel.ShowWorkbook(book);
    QDir(blocker).removeRecursively();
    EXPECT_TRUE(Prompt.Requests.empty());
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(XlsxArchiveIntact(file));
    const QString text = QRegularExpression(QStringLiteral("<v>([^<]*)</v>"))
                             .match(XlsxCell(XlsxMember(file, QStringLiteral("xl/worksheets/sheet1.xml")),
                                             QStringLiteral("A1")))
                             .captured(1);
    EXPECT_EQ(std::strtod(text.toLatin1().constData(), nullptr), 8.2) << text.toStdString();
}

// A rewrite stopped by its caller (the export's Cancel) at its first report
// or in the middle of a large sheet leaves the workbook byte for byte as it
// was and nothing beside it; one let run reports up to the end.
TEST_F(Workbooks, NumberRewriteStoppedLeavesTheFileAsItWas)
{
    const QString dir = FDir.filePath(QStringLiteral("stopped"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/book.xlsx");
    {
        // as the library writes it: 8.2 as "8.199999999999999"
        lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        for (lxw_row_t r = 0; r < 3000; ++r)
            for (lxw_col_t c = 0; c < 40; ++c)
                worksheet_write_number(sheet, r, c, 8.2 + r, nullptr);
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    for (const int stopAt : {1, 3, -1}) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        double last = 0;
        QString error;
        const bool done = WriteShortestNumbers(file, error, {}, [&](double Done) {
            last = Done;
            return ++calls != stopAt;
        });
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("book.xlsx")});
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        f.close();
        if (stopAt > 0) {
            EXPECT_FALSE(done);
            EXPECT_EQ(calls, stopAt);
            EXPECT_TRUE(after == before);
        } else {
            EXPECT_TRUE(done);
            EXPECT_GT(calls, 3);
            EXPECT_GT(last, 0.9);
            EXPECT_TRUE(XlsxArchiveIntact(file));
            EXPECT_TRUE(after != before);
        }
    }
}

// Archives not as the library writes them: the rewrite gives a sound
// archive with the short numbers, or leaves the file exactly as it was.
TEST_F(Workbooks, NumberRewriteOfOddArchivesNeverCorruptsThem)
{
    ASSERT_TRUE(ToolOnPath("zip"));
    ASSERT_TRUE(ToolOnPath("unzip"));
    const QString dir = FDir.filePath(QStringLiteral("odd"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/xl/worksheets")));
    {
        QFile f(dir + QStringLiteral("/xl/worksheets/sheet1.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>8.199999999999999</v></c>"
                "<c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>");
    }
    auto zip = [&](const QString& name, const QStringList& options, const QByteArray& input = {}) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} + options +
                                           QStringList{name, QStringLiteral("xl/worksheets/sheet1.xml")});
        p.waitForStarted();
        p.write(input);
        p.closeWriteChannel();
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString descriptor = dir + QStringLiteral("/descriptor.zip"), zip64 = dir + QStringLiteral("/zip64.zip"),
                  comment = dir + QStringLiteral("/comment.zip");
    ASSERT_TRUE(zip(descriptor, {QStringLiteral("-fd")}));
    ASSERT_TRUE(zip(zip64, {QStringLiteral("-fz")}));
    ASSERT_TRUE(zip(comment, {QStringLiteral("-z")}, "the archive's comment\n"));
    // the last central record claims more name than the directory holds
    const QString cut = dir + QStringLiteral("/cut.zip");
    {
        QByteArray a = bytes(comment);
        const qsizetype cd = a.lastIndexOf(QByteArray("PK\x01\x02", 4));
        ASSERT_GT(cd, 0);
        a[cd + 28] = char(0xF0);
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(a);
    }
    for (const QString& name : {descriptor, zip64, comment, cut}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray before = bytes(name);
        QString error;
        EXPECT_TRUE(WriteShortestNumbers(name, error)) << error.toStdString();
        const QByteArray after = bytes(name);
        if (after == before)
            continue;
        EXPECT_TRUE(XlsxArchiveIntact(name));
        const QString sheet = XlsxMember(name, QStringLiteral("xl/worksheets/sheet1.xml"));
        EXPECT_TRUE(sheet.contains(QStringLiteral("<c r=\"A1\"><v>8.2</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>")))
            << sheet.toStdString();
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-z"), name});
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0);
        if (name == comment) {
            EXPECT_TRUE(p.readAllStandardOutput().contains("the archive's comment"));
        }
    }
}

// Archives the rewrite cannot read whole are left exactly as they are: an
// archive comment that holds an end record of its own (which one ends the
// archive cannot be told), and an end record that counts fewer members than
// its directory holds. The rewrite writes only through a new file beside
// the workbook: nothing at any other name is opened or followed.
TEST_F(Workbooks, NumberRewriteLeavesArchivesItCannotReadWholeAndFollowsNoName)
{
    ASSERT_TRUE(ToolOnPath("zip"));
    const QString dir = FDir.filePath(QStringLiteral("ambiguous"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/xl/worksheets")));
    for (const char* member : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(member));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>8.199999999999999</v></c></row></sheetData>"
                "</worksheet>");
    }
    const QString plain = dir + QStringLiteral("/plain.zip");
    {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("zip"), {QStringLiteral("-q"), plain, QStringLiteral("xl/worksheets/sheet1.xml"),
                                        QStringLiteral("xl/worksheets/sheet2.xml")});
        ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);
    }
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto save = [](const QString& name, const QByteArray& b) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
    };
    const QByteArray archive = bytes(plain);
    ASSERT_EQ(archive.mid(archive.size() - 22, 4), QByteArray("PK\x05\x06", 4));
    // A comment of 22 bytes that is itself an empty archive's end record.
    QByteArray fakeEnd = archive;
    fakeEnd[fakeEnd.size() - 2] = 22;
    fakeEnd += QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // The end record counts one member of two.
    QByteArray fewer = archive;
    fewer[fewer.size() - 22 + 8] = 1;
    fewer[fewer.size() - 22 + 10] = 1;
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"a comment holding an end record", fakeEnd}, {"a count below the directory's", fewer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = dir + QStringLiteral("/odd.xlsx");
        ASSERT_TRUE(save(name, c.bytes));
        QString error;
        EXPECT_TRUE(WriteShortestNumbers(name, error)) << error.toStdString();
        EXPECT_EQ(bytes(name), c.bytes);
    }
    // A link planted where the old rewrite put its new file.
    const QString name = dir + QStringLiteral("/book.xlsx"), victim = dir + QStringLiteral("/victim.txt");
    ASSERT_TRUE(save(name, archive));
    ASSERT_TRUE(save(victim, "a file of the user"));
    ASSERT_TRUE(QFile::link(victim, name + QStringLiteral(".num")));
    QString error;
    EXPECT_TRUE(WriteShortestNumbers(name, error)) << error.toStdString();
    EXPECT_EQ(bytes(victim), "a file of the user");
    EXPECT_TRUE(XlsxArchiveIntact(name));
    EXPECT_TRUE(XlsxMember(name, QStringLiteral("xl/worksheets/sheet2.xml")).contains(QStringLiteral("<v>8.2</v>")));
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("book.xlsx*")}, QDir::Files | QDir::System),
              (QStringList{QStringLiteral("book.xlsx"), QStringLiteral("book.xlsx.num")}));
}

// A crafted workbook whose sheet inflates a thousandfold is rewritten in
// bounded memory: block by block, never one whole inflated block at once.
TEST_F(Workbooks, NumberRewriteOfAHugelyInflatingSheetStaysInBoundedMemory)
{
    if (!childrun::AddressSpaceLimitWorks)
        GTEST_SKIP() << "address-space limits mean nothing in a sanitizer build";
    ASSERT_TRUE(ToolOnPath("unzip"));
    const QString name = FDir.filePath(QStringLiteral("crafted.xlsx"));
    // One deflated sheet: a number cell, then 128 MB of blanks.
    const QByteArray head = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>8.199999999999999</v></c>";
    const QByteArray tail = "</row></sheetData></worksheet>";
    constexpr qint64 blanks = qint64(128) << 20;
    QByteArray packed;
    uLong crc = crc32(0, nullptr, 0);
    {
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        const QByteArray block(1 << 20, ' ');
        std::vector<char> out(1 << 16);
        const auto feed = [&](const QByteArray& b, int flush) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.constData()));
            z.avail_in = uInt(b.size());
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                packed.append(out.data(), qsizetype(out.size() - z.avail_out));
            } while (z.avail_out == 0);
        };
        feed(head, Z_NO_FLUSH);
        for (qint64 i = 0; i < blanks; i += block.size())
            feed(block, Z_NO_FLUSH);
        feed(tail, Z_FINISH);
        deflateEnd(&z);
    }
    const QByteArray member = "xl/worksheets/sheet1.xml";
    const auto le = [](QByteArray& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b += char(v >> (8 * i) & 0xFF);
    };
    const uint32_t plainSize = uint32_t(head.size() + blanks + tail.size());
    QByteArray zip = "PK\x03\x04";
    le(zip, 20, 2), le(zip, 0, 2), le(zip, 8, 2), le(zip, 0, 4), le(zip, uint32_t(crc), 4);
    le(zip, uint32_t(packed.size()), 4), le(zip, plainSize, 4), le(zip, uint32_t(member.size()), 2), le(zip, 0, 2);
    zip += member + packed;
    const uint32_t cdAt = uint32_t(zip.size());
    zip += "PK\x01\x02";
    le(zip, 20, 2), le(zip, 20, 2), le(zip, 0, 2), le(zip, 8, 2), le(zip, 0, 4), le(zip, uint32_t(crc), 4);
    le(zip, uint32_t(packed.size()), 4), le(zip, plainSize, 4), le(zip, uint32_t(member.size()), 2);
    le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 4), le(zip, 0, 4);
    zip += member;
    const uint32_t cdSize = uint32_t(zip.size()) - cdAt;
    zip += QByteArray("PK\x05\x06", 4);
    le(zip, 0, 2), le(zip, 0, 2), le(zip, 1, 2), le(zip, 1, 2), le(zip, cdSize, 4), le(zip, cdAt, 4), le(zip, 0, 2);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(zip), zip.size());
    }
    ASSERT_LT(zip.size(), 1 << 20);
    EXPECT_TRUE(childrun::ChildSucceeds(
        [&] {
            if (!childrun::LimitAddressSpace(size_t(32) << 20))
                return false;
            QString error;
            return WriteShortestNumbers(name, error);
        },
        60));
    EXPECT_TRUE(XlsxArchiveIntact(name));
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), name, QString::fromLatin1(member)});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray start;
    while (start.size() < head.size() && p.waitForReadyRead(30000))
        start += p.read(head.size() - start.size());
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(start.startsWith("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>8.2</v></c>")) << start.toStdString();
}

// Every cell reads back in a second reader as it was written, in both
// memory modes and in merged ranges: numbers that are not finite stand as
// the programs' text of them, U+0000 and texts that read as the format's
// escape are escaped as it says, what XML cannot hold stands as U+FFFD and
// a text beyond a cell's 32767 characters is cut, each with a note in the
// warning after the export; sheet names are checked by code point.
TEST_F(Workbooks, EveryCellReadsBackAsWrittenOrWithANote)
{
    const QString replacement(QChar(0xFFFD));
    const QString smile = QString::fromUtf8("\U0001F600"), last = QString::fromUcs4(U"\U0010FFFF", 1);
    struct Text {
        const char* what;
        QString written, read;
        bool noted;
    };
    const std::vector<Text> texts = {
        {"a literal escape", "_x0041_", "_x0041_", false},
        {"escapes among text", "a_x0041_b _x005F_ _X0041_ _x00 __x0041__", "a_x0041_b _x005F_ _X0041_ _x00 __x0041__",
         false},
        {"U+0000", QString("a") + QChar(0) + "b" + QChar(0), QString("a") + QChar(0) + "b" + QChar(0), false},
        // the escape of a control character or U+0000 begins with "_": it
        // may close what stands before it into an escape
        {"an escape closed by a control character", "_x0041\x01_x0042\x1f", "_x0041\x01_x0042\x1f", false},
        {"an escape closed by U+0000", QString("_x0041") + QChar(0) + "_x004" + QChar(0),
         QString("_x0041") + QChar(0) + "_x004" + QChar(0), false},
        {"controls and line breaks", QString("\x01\x1f\t\r\n") + QChar(0x7F), QString("\x01\x1f\t\r\n") + QChar(0x7F),
         false},
        {"XML's own characters", "<&>\"' ]]>", "<&>\"' ]]>", false},
        {"blanks at the ends", "  both  ", "  both  ", false},
        {"beyond the BMP", smile + last, smile + last, false},
        {"U+FFFE and U+FFFF", QString("a") + QChar(0xFFFE) + QChar(0xFFFF), "a" + replacement + replacement, true},
        {"lone surrogates", QString(QChar(0xD800)) + "x" + QChar(0xDFFF), replacement + "x" + replacement, true},
        {"a reversed pair", QString(QChar(0xDC00)) + QChar(0xD800), replacement + replacement, true},
        {"beyond a cell", QString(40000, 'w'), QString(32767, 'w'), true},
    };
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;  // the text it reads back as; null: the number itself
    } numbers[] = {{std::nan(""), "NAN"}, {inf, "INF"}, {-inf, "-INF"},       {0.1 + 0.2, nullptr},
                   {5e-324, nullptr},     {-0.0, nullptr}, {1.7976931348623157e308, nullptr}};
    for (const bool constantMemory : {true, false}) {
        SCOPED_TRACE(constantMemory ? "constant memory" : "in memory");
        Prompt.Requests.clear();
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(constantMemory);
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        // a code point whose low 16 bits are "[" is no bracket
        const QString name = "Cells " + QString::fromUcs4(U"\U0001005B", 1);
        ASSERT_TRUE(sheet->SetName(name));
        int row = 1;
        for (const Text& t : texts) {
            ASSERT_TRUE(sheet->WriteString(row, 1, t.written)) << t.what;
            ASSERT_TRUE(sheet->MergeRange(row, 2, row, 3, t.written)) << t.what;
            ++row;
        }
        for (const auto& n : numbers)
            ASSERT_TRUE(sheet->WriteNumber(row++, 1, n.value));
        // (the workbook is gone once shown)
        const QStringList notes = book->Notes();
        const QString file = excel.ShowWorkbook(book);
        ASSERT_FALSE(file.isEmpty());
        const TXlsxRead read = XlsxRead(file);
        ASSERT_EQ(read.Error, "");
        EXPECT_EQ(read.Sheets, QStringList{name});
        const auto& cells = read.Cells.at(name);
        const auto cell = [&](const QString& ref) {
            const auto it = cells.find(ref);
            return it == cells.end() ? TXlsxRead::TCell{false, 0, QStringLiteral("<none>")} : it->second;
        };
        row = 1;
        QStringList noted;
        for (const Text& t : texts) {
            for (const QString& ref : {QStringLiteral("A%1").arg(row), QStringLiteral("B%1").arg(row)}) {
                EXPECT_FALSE(cell(ref).Number) << t.what;
                EXPECT_EQ(cell(ref).Text, t.read) << t.what << " " << ref.toStdString();
                if (t.noted)
                    noted << name + "!" + ref;
            }
            EXPECT_EQ(cell(QStringLiteral("C%1").arg(row)).Text, "<none>") << "merged";
            ++row;
        }
        for (const auto& n : numbers) {
            const TXlsxRead::TCell c = cell(QStringLiteral("A%1").arg(row++));
            if (n.text) {
                EXPECT_FALSE(c.Number) << n.text;
                EXPECT_EQ(c.Text, n.text);
            } else {
                EXPECT_TRUE(c.Number) << n.value;
                EXPECT_EQ(c.Value, n.value);
            }
        }
        // one warning that names every cell not written as it was given
        ASSERT_EQ(Prompt.Requests.size(), 1u);
        EXPECT_EQ(Prompt.Requests[0].Type, TMsgDlgType::mtWarning);
        const QString warning = Prompt.Requests[0].Text;
        EXPECT_TRUE(warning.startsWith("The workbook was written to\n" + file + "\n")) << warning.toStdString();
        EXPECT_EQ(notes.size(), noted.size());
        for (const QString& n : noted)
            EXPECT_TRUE(notes.join('\n').contains(n + ": ")) << n.toStdString();
        EXPECT_TRUE(warning.contains(name + "!A10: U+FFFE, U+FFFF replaced by U+FFFD\n"))
            << warning.toStdString();
        EXPECT_TRUE(warning.contains(name + "!A13: cut to 32767 characters"));
    }
}

// Sheet names are checked and made by code point: 31 of them (beyond the
// BMP too), no character XML cannot hold, no truncated 16-bit look-alike of
// a refused one.
TEST(ExcelHelper, SheetNamesByCodePoint)
{
    const QString smile = QString::fromUtf8("\U0001F600");
    const struct {
        QString name;
        bool valid;
    } names[] = {
        {QString(31, 'x'), true},
        {smile.repeated(31), true},
        {smile.repeated(32), false},
        {"a" + QString::fromUcs4(U"\U0001005B\U0001003A\U0001002F", 3), true},
        {QString("a") + QChar(0xFFFF), false},
        {QString("a") + QChar(0xFFFE), false},
        {QString("a") + QChar(0xD800), false},
        {QString("a") + QChar(0xDC00) + QChar(0xD800), false},
        {QString("a") + QChar(0x7F), false},
        {"a[b", false},
    };
    for (const auto& n : names) {
        TExcelWorkbook book(true);
        EXPECT_EQ(book.Sheet(0)->SetName(n.name), n.valid) << n.name.size();
    }
    EXPECT_EQ(TMSExcel::ValidSheetNameFrom(QString("'a") + QChar(0xFFFF) + "[b]" + QChar(0xD800) + QChar(0xFFFE) + "c'"),
              "abc");
    EXPECT_EQ(TMSExcel::ValidSheetNameFrom(smile.repeated(40)), smile.repeated(31));
    EXPECT_EQ(TMSExcel::ValidSheetNameFrom(QString::fromUcs4(U"\U0001005Bx", 2)), QString::fromUcs4(U"\U0001005Bx", 2));
}

// The row filter and the rewrite of the numbers fail loudly: a cell whose
// library text is another number than the one written, a number the export
// did not write, and (constant memory) rows that bypass the filter end the
// export with the reason and no file, and the filter keeps no values then.
TEST_F(Workbooks, NumbersTheLibraryWritesAnotherWayFailTheExport)
{
    struct Case {
        const char* what;
        bool constantMemory;
        // meddles with the library's sheet after A1 = 8.2 and B1 = 0.3 were
        // written (Late: after every row was)
        std::function<void(lxw_worksheet*)> meddle;
        const char* reason;
        bool Late = false;
    };
    // the library's rows go into a file of their own, past the filter
    const auto bypass = [](lxw_worksheet* w) {
        std::FILE* past = std::tmpfile();
        if (w->file == w->optimize_tmpfile)
            w->file = past;
        w->optimize_tmpfile = past;
    };
    const std::vector<Case> cases = {
        {"another number, constant memory", true, [](lxw_worksheet* w) { worksheet_write_number(w, 0, 0, 9, nullptr); },
         "The spreadsheet library wrote cell A1 as \"9\", which is not the number 8.2 written there."},
        {"another number, in memory", false, [](lxw_worksheet* w) { worksheet_write_number(w, 0, 1, 0.5, nullptr); },
         "The spreadsheet library wrote cell B1 as \"0.5\", which is not the number 0.3 written there."},
        {"a number not written, constant memory", true,
         [](lxw_worksheet* w) { worksheet_write_number(w, 0, 2, 1, nullptr); },
         "The spreadsheet library wrote a number (1) into cell C1, where this program wrote none."},
        {"a number not written, in memory", false,
         [](lxw_worksheet* w) { worksheet_write_number(w, 4999, 0, 7, nullptr); },
         "The spreadsheet library wrote a number (7) into cell A5000, where this program wrote none."},
        {"rows that bypass the filter", true, bypass,
         "The spreadsheet library wrote row 1 in a way this program cannot check (the number of cell A1 did not "
         "come through)."},
        {"the last row bypasses the filter", true, bypass,
         "The spreadsheet library wrote row 300 in a way this program cannot check (the number of cell A300 did "
         "not come through).",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prompt.Requests.clear();
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(c.constantMemory);
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        ASSERT_TRUE(sheet->SetName(QStringLiteral("Checked")));
        ASSERT_TRUE(sheet->WriteNumber(1, 1, 8.2));
        ASSERT_TRUE(sheet->WriteNumber(1, 2, 0.3));
        if (!c.Late)
            c.meddle(sheet->Sheet());
        // the rows after it: the filter keeps none of their values once it
        // failed
        size_t most = 0;
        for (int r = 2; r <= 300; ++r) {
            for (int k = 1; k <= 20; ++k)
                ASSERT_TRUE(sheet->WriteNumber(r, k, r + k / 8.0));
            most = std::max(most, sheet->KeptNumbers());
        }
        if (c.constantMemory) {
            EXPECT_LE(most, 40u);
        }
        if (c.Late)
            c.meddle(sheet->Sheet());
        EXPECT_EQ(excel.ShowWorkbook(book), QString());
        EXPECT_FALSE(excel.Cancelled());
        ASSERT_EQ(Prompt.Requests.size(), 1u);
        EXPECT_EQ(Prompt.Requests[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(Prompt.Requests[0].Text, SExcelWriteFailed.arg(QString::fromUtf8(c.reason)));
        EXPECT_TRUE(QDir(FFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(Opened.isEmpty());
    }
}

// A number written over by a text, a blank or a merged range is no longer
// the cell's: the export goes on, in both memory modes, and the cells read
// back as written last.
TEST_F(Workbooks, NumbersWrittenOverByTextsLeaveTheExportWhole)
{
    for (const bool constantMemory : {true, false}) {
        SCOPED_TRACE(constantMemory ? "constant memory" : "in memory");
        TMSExcel excel;
        ASSERT_TRUE(excel.StartExcel());
        TExcelWorkbook* book = excel.AddWorkBook(constantMemory);
        TExcelWorksheet* sheet = excel.ActiveWorksheet(book);
        ASSERT_TRUE(sheet->SetName(QStringLiteral("Over")));
        for (int c = 1; c <= 5; ++c)
            ASSERT_TRUE(sheet->WriteNumber(1, c, c + 0.2));
        ASSERT_TRUE(sheet->WriteString(1, 1, QStringLiteral("text")));
        ASSERT_TRUE(sheet->WriteBlank(1, 2, BoldFormat()));
        // a range without a format keeps the numbers beside its first cell
        ASSERT_TRUE(sheet->MergeRange(1, 3, 2, 4, QStringLiteral("merged")));
        ASSERT_TRUE(sheet->WriteNumber(2, 6, 6.2));
        ASSERT_TRUE(sheet->WriteNumber(2, 7, 7.2));
        ASSERT_TRUE(sheet->MergeRange(2, 6, 3, 7, QStringLiteral("framed"), BoldFormat()));
        // a blank or an empty text without a format writes nothing: the number
        // stays, and the library stays in its row
        ASSERT_TRUE(sheet->WriteBlank(3, 1, TExcelFormat()));
        ASSERT_TRUE(sheet->WriteString(3, 2, QString()));
        ASSERT_TRUE(sheet->WriteNumber(3, 1, 3.2));
        ASSERT_TRUE(sheet->WriteBlank(3, 1, TExcelFormat()));
        ASSERT_TRUE(sheet->WriteString(3, 1, QString()));
        ASSERT_TRUE(sheet->WriteNumber(4, 1, 8.2));
        // nor does a range of an empty text without a format
        ASSERT_TRUE(sheet->WriteNumber(4, 2, 9.2));
        ASSERT_TRUE(sheet->MergeRange(4, 2, 4, 3, QString()));
        const QString file = excel.ShowWorkbook(book);
        ASSERT_FALSE(file.isEmpty()) << (Prompt.Requests.empty() ? "" : Prompt.Requests[0].Text.toStdString());
        const TXlsxRead read = XlsxRead(file);
        ASSERT_EQ(read.Error, "");
        const auto& cells = read.Cells.at("Over");
        EXPECT_EQ(cells.at("A1").Text, "text");
        EXPECT_EQ(cells.count("B1"), 0u);
        EXPECT_EQ(cells.at("C1").Text, "merged");
        EXPECT_EQ(cells.at("D1").Value, 4.2);
        EXPECT_TRUE(cells.at("E1").Number);
        EXPECT_EQ(cells.at("E1").Value, 5.2);
        EXPECT_EQ(cells.at("F2").Text, "framed");
        EXPECT_EQ(cells.count("G2"), 0u);
        EXPECT_EQ(cells.at("A3").Value, 3.2);
        EXPECT_EQ(cells.at("A4").Value, 8.2);
        EXPECT_EQ(cells.at("B4").Value, 9.2);
    }
}

// Holds the library's close of a constant-memory workbook: the sheet's row
// stream goes through this gate, whose read (the close copies the rows into
// the sheet) waits until the test opens it, or gives up after a long while
// (TimedOut), so that a close made to wait for the library fails the test
// instead of hanging it.
class TCloseGate {
public:
    explicit TCloseGate(lxw_worksheet* w) : FInner(w->optimize_tmpfile)
    {
        const cookie_io_functions_t io{&TCloseGate::Read, &TCloseGate::Write, &TCloseGate::Seek, &TCloseGate::Close};
        FFile = fopencookie(this, "w+", io);
        // unbuffered: every row reaches the export's filter as it is written
        std::setvbuf(FFile, nullptr, _IONBF, 0);
        if (w->file == w->optimize_tmpfile)
            w->file = FFile;
        w->optimize_tmpfile = FFile;
    }
    void Open()
    {
        std::lock_guard lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }
    // The close has not gone through the gate.
    bool Holding()
    {
        std::lock_guard lock(FMutex);
        return !FOpen && !FTimedOut;
    }
    bool TimedOut()
    {
        std::lock_guard lock(FMutex);
        return FTimedOut;
    }
    bool Passed()
    {
        std::lock_guard lock(FMutex);
        return FPassed;
    }

private:
    static ssize_t Read(void* Cookie, char* Buffer, size_t Size)
    {
        auto* g = static_cast<TCloseGate*>(Cookie);
        {
            std::unique_lock lock(g->FMutex);
            if (!g->FChanged.wait_for(lock, std::chrono::seconds(20), [g] { return g->FOpen; }))
                g->FTimedOut = g->FOpen = true;
            g->FPassed = true;
        }
        const size_t n = std::fread(Buffer, 1, Size, g->FInner);
        return n == 0 && std::ferror(g->FInner) ? -1 : ssize_t(n);
    }
    static ssize_t Write(void* Cookie, const char* Buffer, size_t Size)
    {
        auto* g = static_cast<TCloseGate*>(Cookie);
        return std::fwrite(Buffer, 1, Size, g->FInner) == Size ? ssize_t(Size) : -1;
    }
    static int Seek(void* Cookie, off64_t* Position, int Whence)
    {
        auto* g = static_cast<TCloseGate*>(Cookie);
        if (fseeko64(g->FInner, *Position, Whence) != 0)
            return -1;
        *Position = ftello64(g->FInner);
        return 0;
    }
    static int Close(void* Cookie) { return std::fclose(static_cast<TCloseGate*>(Cookie)->FInner); }

    std::FILE* FInner;
    std::FILE* FFile = nullptr;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false, FTimedOut = false, FPassed = false;
};

// A constant-memory workbook of a few rows whose close the gate holds.
std::unique_ptr<TCloseGate> HeldWorkbook(TMSExcel& Excel, TExcelWorkbook*& Book)
{
    Book = Excel.AddWorkBook(true);
    TExcelWorksheet* sheet = Excel.ActiveWorksheet(Book);
    auto gate = std::make_unique<TCloseGate>(sheet->Sheet());
    for (int r = 1; r <= 50; ++r)
        for (int c = 1; c <= 10; ++c)
            sheet->WriteNumber(r, c, r + c / 8.0);
    return gate;
}

// The library's close runs on a thread of its own: a cancel while it is
// held in the library returns at once and leaves it running, abandoned. A
// new export says it waits for it and then goes on (no second close runs
// beside it); the program's end waits for one behind a wait window.
TEST_F(Workbooks, ACancelDuringALongCloseReturnsAndTheAbandonedCloseIsWaitedFor)
{
    UseOwnRuntimeFolder();
    TExcelWorkbook::WaitForAbandonedCloses();
    ASSERT_EQ(TExcelWorkbook::RunningAbandonedCloses(), 0);
    TMSExcel excel;
    ASSERT_TRUE(excel.StartExcel());

    // a cancel while the close is held: Close returns with the close held
    TExcelWorkbook* held = nullptr;
    std::unique_ptr<TCloseGate> gate = HeldWorkbook(excel, held);
    // whatever happens, no close is left held when the test ends
    const std::shared_ptr<void> release(nullptr, [&gate](void*) {
        if (gate)
            gate->Open();
        TExcelWorkbook::WaitForAbandonedCloses();
    });
    int calls = 0;
    EXPECT_FALSE(held->Close([&](double) { return ++calls < 3; }));
    EXPECT_TRUE(gate->Holding()) << "the cancel waited for the library's close";
    EXPECT_EQ(TExcelWorkbook::RunningAbandonedCloses(), 1);

    // a new export waits for it, saying so, and then writes its workbook
    QStringList statuses;
    bool waitedWhileHeld = false;
    const TfmWait::TStatusObserver old = TfmWait::SetStatusObserver([&](TfmWait&, const QString& Status) {
        statuses << Status;
        if (Status == SExcelStageWaiting) {
            waitedWhileHeld = gate->Holding();
            gate->Open();
        }
    });
    TExcelWorkbook* next = excel.AddWorkBook(true);
    ASSERT_TRUE(excel.ActiveWorksheet(next)->WriteNumber(1, 1, 8.2));
    const QString file = excel.ShowWorkbook(next);
    TfmWait::SetStatusObserver(old);
    EXPECT_FALSE(file.isEmpty());
    EXPECT_TRUE(waitedWhileHeld) << statuses.join(" / ").toStdString();
    EXPECT_EQ(TExcelWorkbook::RunningAbandonedCloses(), 0);
    EXPECT_TRUE(gate->Passed());
    EXPECT_FALSE(gate->TimedOut());

    // the program's end: a wait window while a held close still runs
    gate->Open();
    TExcelWorkbook::WaitForAbandonedCloses();
    TExcelWorkbook* last = nullptr;
    gate = HeldWorkbook(excel, last);
    EXPECT_FALSE(last->Close([](double) { return false; }));
    ASSERT_TRUE(gate->Holding());
    QString header;
    const TfmWait::TStatusObserver before = TfmWait::SetStatusObserver([&](TfmWait& Wait, const QString&) {
        header = Wait.LbHeader()->text();
        EXPECT_FALSE(Wait.BtnCancel()->isEnabled());
        gate->Open();
    });
    FinishCancelledExports();
    EXPECT_EQ(header, SExcelFinishHeader);
    EXPECT_EQ(TExcelWorkbook::RunningAbandonedCloses(), 0);
    EXPECT_FALSE(gate->TimedOut());
    // nothing to wait for: no window
    header.clear();
    FinishCancelledExports();
    TfmWait::SetStatusObserver(before);
    EXPECT_EQ(header, QString());
}

TEST(ExcelHelper, NothingBeforeStartAndSheetsByIndexOrName)
{
    TMSExcel excel;
    EXPECT_EQ(excel.AddWorkBook(), nullptr);
    ASSERT_TRUE(excel.StartExcel());
    TExcelWorkbook* book = excel.AddWorkBook();
    EXPECT_EQ(excel.ActiveWorkbook(), book);
    EXPECT_EQ(excel.GetWorksheet(nullptr, 1), nullptr);
    EXPECT_EQ(excel.GetWorksheet(book, 0), nullptr);
    EXPECT_EQ(excel.GetWorksheet(book, 2), nullptr);
    TExcelWorksheet* first = excel.GetWorksheet(book, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name(), QStringLiteral("Sheet1"));
    EXPECT_EQ(excel.GetWorksheet(book, QStringLiteral("Data"), false), nullptr);
    TExcelWorksheet* data = excel.GetWorksheet(book, QStringLiteral("Data"), true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Name(), QStringLiteral("Data"));
    EXPECT_EQ(excel.ActiveWorksheet(book), data);
    EXPECT_EQ(excel.GetWorksheet(book, 2), data);
    EXPECT_EQ(excel.GetWorksheet(book, QStringLiteral("data"), false), data);
    EXPECT_FALSE(first->SetName(QStringLiteral("DATA")));  // taken, in other letters
    EXPECT_EQ(excel.AddWorkSheet(nullptr), nullptr);
    EXPECT_EQ(excel.GetWorksheet(book, QString(), true), nullptr);
    EXPECT_FALSE(first->WriteNumber(0, 1, 1.0));
    EXPECT_FALSE(first->WriteNumber(1, TMSExcel::MaxColumns + 1, 1.0));
}

TEST(ExcelHelper, ValidSheetNamesFromAnyText)
{
    struct TCase {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("Burst [1]: a/b*c?d\\e"), QStringLiteral("Burst 1 abcde")},
        {QStringLiteral("'quoted'"), QStringLiteral("quoted")},
        {QStringLiteral("tab\there"), QStringLiteral("tabhere")},
        {QStringLiteral("[]:*?/\\"), QString()},
        {QStringLiteral("0123456789012345678901234567890123"), QStringLiteral("0123456789012345678901234567890")},
        // 31 characters, not 31 UTF-16 units: the emoji counts once
        {QStringLiteral("\U0001F600") + QString(40, QLatin1Char('x')),
         QStringLiteral("\U0001F600") + QString(30, QLatin1Char('x'))},
        {QString(30, QLatin1Char('y')) + QStringLiteral("' tail"), QString(30, QLatin1Char('y'))},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TMSExcel::ValidSheetNameFrom(c.In), c.Out) << c.In.toStdString();
}

TEST(ExcelHelper, UniqueSheetNames)
{
    const QStringList taken = {QStringLiteral("Wavelet"), QStringLiteral("Wavelet (2)"), QStringLiteral("wavelet 1")};
    struct TCase {
        const char* Prefix;
        bool Try;
        const char* Expected;
    } const cases[] = {
        {"Wavelet", true, "Wavelet (3)"}, {"Wavelet", false, "Wavelet 1"}, {"Other", true, "Other"},
        {"Other", false, "Other 1"},      {"WAVELET", true, "WAVELET"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMSExcel::CreateUniqueSheetName(taken, c.Prefix, c.Try), QString(c.Expected)) << c.Prefix;
}

}  // namespace

// Each distinct format is made once, whatever the number of cells that use
// it; a format that differs in any one of its parts is a format of its own.
TEST(ExcelFormats, EachDistinctFormatIsMadeOnce)
{
    TExcelWorkbook book(true);
    TExcelFormat base;
    base.FontName = QStringLiteral("Arial");
    base.FontSize = 8;
    base.NumberFormat = ExcelNumberFormat(8);
    base.Left = TExcelBorder::xbThin;
    EXPECT_EQ(book.Format(TExcelFormat()), nullptr) << "the default format is none";
    lxw_format* made = book.Format(base);
    ASSERT_NE(made, nullptr);
    TExcelFormat same = base;
    same.FontName = QStringLiteral("Ar") + QStringLiteral("ial");  // equal text, other string
    EXPECT_EQ(book.Format(same), made);
    const std::vector<std::pair<const char*, std::function<void(TExcelFormat&)>>> changes = {
        {"font", [](TExcelFormat& f) { f.FontName = QStringLiteral("Arimo"); }},
        {"size", [](TExcelFormat& f) { f.FontSize = 9; }},
        {"bold", [](TExcelFormat& f) { f.Bold = true; }},
        {"number", [](TExcelFormat& f) { f.NumberFormat = ExcelNumberFormat(3); }},
        {"filled", [](TExcelFormat& f) { f.Filled = true; }},
        {"colour", [](TExcelFormat& f) { f.InteriorColor = 0x00FF00; }},
        {"left", [](TExcelFormat& f) { f.Left = TExcelBorder::xbMedium; }},
        {"top", [](TExcelFormat& f) { f.Top = TExcelBorder::xbThin; }},
        {"right", [](TExcelFormat& f) { f.Right = TExcelBorder::xbThin; }},
        {"bottom", [](TExcelFormat& f) { f.Bottom = TExcelBorder::xbThin; }},
        {"align", [](TExcelFormat& f) { f.Align = TExcelAlign::xaCenter; }},
    };
    std::set<lxw_format*> seen{made};
    for (const auto& [name, change] : changes) {
        TExcelFormat f = base;
        change(f);
        lxw_format* g = book.Format(f);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_TRUE(seen.insert(g).second) << name << ": a format of its own";
        // asked again, after another format in between: the same one
        EXPECT_EQ(book.Format(base), made) << name;
        EXPECT_EQ(book.Format(f), g) << name;
    }
}
