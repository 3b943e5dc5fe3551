#include "dispersion/ui/dispexport.h"


#include "base/ui/prompt.h"
#include "diagram/msexcel.h"
#include "dispersion/core/dispdata.h"

QString SCurvesTooLargeForSheet = QStringLiteral(
    "The curves do not fit into a worksheet and were not exported.\n"
    "The longest curve has %1 points (at most %2), and at most %3 curves with points fit side by side.");

namespace {

// Empty framed cells allowed beyond the number of point cells.
constexpr int64_t SheetFrameSlack = 65536;
constexpr int FirstHeaderRow = 8;
constexpr int FirstDataRow = 10;

TExcelFormat Font(double Size)
{
    TExcelFormat f;
    f.FontName = QStringLiteral("Arial");
    f.FontSize = Size;
    return f;
}

// The frame of the table: thin lines inside, medium ones around the whole
// and around every pair of columns.
void Frame(TExcelFormat& f, int Row, int Col, int LastRow)
{
    f.Left = Col % 2 == 1 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Right = Col % 2 == 0 ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Top = Row == FirstHeaderRow ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
    f.Bottom = Row == LastRow ? TExcelBorder::xbMedium : TExcelBorder::xbThin;
}

}  // namespace

TExcelWorkbook* BuildDispersionWorkbook(TMSExcel& Excel, const TDispersionData& Data, const QString& Title,
                                        TWorkbookFill* Fill)
{
    const QString numberFormat = ExcelNumberFormat(3);
    // The sheet is written curve by curve straight from the points (no
    // matrix of the longest curve times all curves); what a worksheet
    // cannot hold is refused before a workbook is touched.
    const std::vector<TDispSheetCurve> curves = Data.SheetCurves();
    const int64_t rowsMax = int64_t(TMSExcel::MaxRows) - FirstDataRow + 1;
    if (Data.GetMaxEntries() > rowsMax || 2 * int64_t(curves.size()) > TMSExcel::MaxColumns) {
        ShowError(SCurvesTooLargeForSheet.arg(Data.GetMaxEntries()).arg(rowsMax).arg(TMSExcel::MaxColumns / 2));
        return nullptr;
    }
    if (!Excel.Started())
        Excel.StartExcel();
    // A large table is written in the library's constant memory, row by
    // row from the top: the library keeps only the row being written, and
    // the numbers stay in the curves alone.
    TExcelWorkbook* book = Excel.ActiveWorkbook();
    TExcelWorksheet* sheet = nullptr;
    if (book) {
        sheet = Excel.AddWorkSheet(book);
    } else {
        book = Excel.AddWorkBook(true);
        sheet = book ? Excel.ActiveWorksheet(book) : nullptr;
    }
    if (!book || !sheet)
        return nullptr;
    sheet->SetName(TMSExcel::CreateUniqueSheetName(book, QStringLiteral("Dispersion Curves")));

    const int rows = Data.GetMaxEntries();
    const int lastRow = rows + FirstDataRow - 1;
    // Trailing zero frequencies are no points (the scan stops at the first
    // data row); the cells below a curve's last point stay empty.
    std::vector<int> used(curves.size());
    int64_t pointCells = 0, emptyCells = 0;
    for (size_t k = 0; k < curves.size(); ++k) {
        const std::vector<TPointXY>& pts = curves[k].Curve->Points();
        int n = int(pts.size());
        while (n > 0 && pts[size_t(n - 1)].X / 1e6 == 0)
            --n;
        used[k] = n;
        pointCells += 2 * int64_t(n);
        emptyCells += 2 * int64_t(rows - n);
    }
    // The frame runs through those empty cells only while they cost no more
    // than the points themselves; else (one long curve beside many short
    // ones) each column keeps only the table's bottom edge, so the sheet's
    // memory stays a small multiple of the curves'.
    const bool frameEmpty = emptyCells <= pointCells + SheetFrameSlack;
    // the cells, at once or by the export off the GUI thread
    auto fill = [=, &Data](const TExportStep& Going) {
        // the plate above the table; the name is text, never a formula
        TExcelFormat bold = Font(10);
        bold.Bold = true;
        sheet->SetRowFormat(1, bold);
        sheet->WriteString(1, 1, Title, bold);
        TExcelFormat plain = Font(10);
        TExcelFormat number = Font(10);
        number.NumberFormat = numberFormat;
        const TPlateWaveSetup& s = Data.Setup();
        sheet->WriteString(2, 1, QStringLiteral("Material:"), plain);
        sheet->WriteString(2, 3, s.Name, plain);
        sheet->WriteString(3, 1, QStringLiteral("Thickness [mm]:"), plain);
        sheet->WriteNumber(3, 3, s.Thickness * 1000, number);
        sheet->WriteString(4, 1, QStringLiteral("CL [m/ms]:"), plain);
        sheet->WriteNumber(4, 3, s.CL / 1000, number);
        sheet->WriteString(5, 1, QStringLiteral("CT [m/ms]:"), plain);
        sheet->WriteNumber(5, 3, s.CT / 1000, number);

        // the curves' names, merged over their two columns, and the units
        TExcelFormat head = Font(10);
        head.Bold = true;
        head.Filled = true;
        head.Align = TExcelAlign::xaCenter;
        head.Left = head.Right = head.Top = TExcelBorder::xbMedium;
        head.Bottom = TExcelBorder::xbThin;
        for (size_t k = 0; k < curves.size(); ++k)
            sheet->MergeRange(FirstHeaderRow, 2 * int(k) + 1, FirstHeaderRow, 2 * int(k) + 2, curves[k].Header, head);
        TExcelFormat units = Font(10);
        units.Bold = true;
        units.Filled = true;
        for (size_t k = 0; k < curves.size(); ++k) {
            const int c1 = 2 * int(k) + 1, c2 = c1 + 1;
            Frame(units, FirstHeaderRow + 1, c1, lastRow);
            sheet->WriteString(FirstHeaderRow + 1, c1, QStringLiteral("F [MHz]"), units);
            Frame(units, FirstHeaderRow + 1, c2, lastRow);
            sheet->WriteString(FirstHeaderRow + 1, c2, QStringLiteral("v [m/ms]"), units);
        }

        // the points, row by row; the columns of a row left to right
        TExcelFormat f = Font(8);
        f.NumberFormat = numberFormat;
        size_t unchecked = 0;  // cells written since Going was asked
        for (int r = 1; r <= rows; ++r) {
            if (unchecked >= 16384) {
                unchecked = 0;
                if (Going && !Going(double(r) / rows))
                    return;
            }
            const int row = r + FirstDataRow - 1;
            ++unchecked;
            // the columns of a row left to right: a curve with a point in
            // it, or a frame cell (every cell, or the bottom edge alone)
            for (size_t k = 0; k < curves.size(); ++k) {
                if (!(frameEmpty || row == lastRow || r <= used[k]))
                    continue;
                unchecked += 2;
                const int c1 = 2 * int(k) + 1, c2 = c1 + 1;
                const std::vector<TPointXY>& pts = curves[k].Curve->Points();
                for (int c : {c1, c2}) {
                    Frame(f, row, c, lastRow);
                    if (r <= used[k]) {
                        const TPointXY& p = pts[size_t(r - 1)];
                        sheet->WriteNumber(row, c, c == c1 ? p.X / 1e6 : p.Y / 1000, f);
                    } else {
                        sheet->WriteBlank(row, c, f);
                    }
                }
            }
        }
        sheet->AutoFitColumns();
    };
    if (Fill)
        *Fill = fill;
    else
        fill(TExportStep());
    return book;
}
