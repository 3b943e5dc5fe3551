#pragma once
// Spreadsheet export: workbooks written as .xlsx files with libxlsxwriter
// and opened with the desktop's program for .xlsx.
//
// Every export builds a new workbook; nothing is ever written into a
// workbook the user has open. TMSExcel::ShowWorkbook writes it as
// "<sheet name>.xlsx" into the user's export folder (a free name: "<sheet
// name> (2).xlsx" and so on when that file exists, taken by a rename that
// never replaces a file) and opens it. Cells are
// addressed from 1 as in the spreadsheet (row 1, column 1 is A1). Number
// formats are the spreadsheet's language-independent codes ("0.00000000");
// the spreadsheet shows them with the user's separators.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/colortype.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
class TExcelWorkbook;
class TSafeOutput;
struct TRowFilter;
struct TCloseState;

enum class TExcelBorder { xbNone, xbThin, xbMedium };
enum class TExcelAlign { xaGeneral, xaLeft, xaCenter, xaRight };

// The look of a cell.
struct TExcelFormat {
    QString FontName;      // empty: the workbook's default font
    double FontSize = 0;   // points; 0: the default size
    bool Bold = false;
    QString NumberFormat;  // empty: "General"
    bool Filled = false;   // solid interior in InteriorColor
    TColor InteriorColor = 0xC0C0C0;  // 0x00BBGGRR; grey, colour 15 of the classic palette
    TExcelBorder Left = TExcelBorder::xbNone, Top = TExcelBorder::xbNone, Right = TExcelBorder::xbNone,
                 Bottom = TExcelBorder::xbNone;
    TExcelAlign Align = TExcelAlign::xaGeneral;

    bool operator==(const TExcelFormat& O) const = default;
};

// An order of formats for the workbook's table of the formats it made.
struct TExcelFormatLess {
    bool operator()(const TExcelFormat& A, const TExcelFormat& B) const;
};

// "0" followed by "." and Decimals zeros ("0" alone for none): the number
// format code, the same in every language.
QString ExcelNumberFormat(int Decimals);

// The progress of a long stage of an export: Done (0 .. 1) of the stage;
// false once the user cancelled the export (the stage then stops).
using TExportStep = std::function<bool(double Done)>;
// Writes the cells of a workbook, off the GUI thread (no widgets), calling
// Going at least every few milliseconds and ending when it returns false.
using TWorkbookFill = std::function<void(const TExportStep& Going)>;

// The value a number cell (Row, Col, from 1) of a sheet was written with;
// false when the source holds none for that cell.
using TSheetNumberSource = std::function<bool(int Row, int Col, double& Value)>;

// One worksheet of a workbook.
class TExcelWorksheet {
public:
    TExcelWorksheet(TExcelWorkbook* AWorkbook, const QString& AName);
    const QString& Name() const { return FName; }
    // False (the name stays) when the name is no valid sheet name (1 to 31
    // code points, none of [ ] : * ? / \, a control character or one XML
    // cannot hold, no apostrophe at either end), another sheet carries it
    // (in any letter case), or cells were written already.
    bool SetName(const QString& AName);
    TExcelWorkbook* Workbook() const { return FWorkbook; }
    void Activate();

    // False for a cell outside the sheet or a write the library refused.
    // In a constant-memory workbook rows must be written top to bottom;
    // a write into a row above the current one is dropped (false).
    // Every cell reads back as written: a number that is not finite stands
    // as the programs' text of it ("NAN", "INF", "-INF"); a text holds
    // U+0000 and what reads as the format's escape ("_x0041_") escaped as
    // the format says; what XML cannot hold (a surrogate without its
    // partner, U+FFFE, U+FFFF) stands as U+FFFD, and a text beyond 32767
    // characters is cut, each with a note (TExcelWorkbook::Notes).
    bool WriteNumber(int Row, int Col, double Value, const TExcelFormat& Format = TExcelFormat());
    bool WriteString(int Row, int Col, const QString& Value, const TExcelFormat& Format = TExcelFormat());
    bool WriteBlank(int Row, int Col, const TExcelFormat& Format);
    // Merges the range into one cell holding Text.
    bool MergeRange(int FirstRow, int FirstCol, int LastRow, int LastCol, const QString& Text,
                    const TExcelFormat& Format = TExcelFormat());
    // The format of a whole row (e.g. bold).
    bool SetRowFormat(int Row, const TExcelFormat& Format);
    // The first Rows rows and Cols columns stay in place while scrolling
    // (split row and column, panes frozen).
    void FreezePanes(int Rows, int Cols);
    void SetSelection(int Row, int Col);
    // Widths in characters of the default font.
    void SetColumnWidth(int FirstCol, int LastCol, double Width);
    // Every column as wide as the longest text written into it (numbers as
    // their format shows them), estimated from its characters.
    void AutoFitColumns();

    // The sheet of the library, made on first use.
    lxw_worksheet* Sheet();
    bool Materialised() const { return FSheet != nullptr; }

    // The file holds every number as its shortest decimal. A sheet of a
    // constant-memory workbook writes it so as the library writes out each
    // row (it keeps the values of the rows not written out yet, one or two,
    // never the table). A sheet of a workbook kept in memory keeps the value
    // of every number written, for the rewrite of the closed file (see
    // WriteShortestNumbers); a caller that keeps the values itself hands
    // them over here instead, and the sheet keeps none; the source must give
    // the value written into each cell and live until the workbook is shown.
    // A constant-memory sheet needs no source and ignores it.
    void SetNumberSource(TSheetNumberSource Source) { FSource = std::move(Source); }
    // The value the number cell was written with; false when none (always
    // for a constant-memory sheet once its row was written out).
    bool NumberAt(int Row, int Col, double& Value) const;
    // How many numbers the sheet keeps now (at most a row or two for a
    // constant-memory sheet).
    size_t KeptNumbers() const;

private:
    friend class TExcelWorkbook;
    // The library's text of a cell's text; what could not be written as it
    // is goes into the workbook's notes.
    QByteArray CellText(int Row, int Col, const QString& Value);
    // After a text or a blank went into the range.
    void WroteText(int FirstRow, int FirstCol, int LastRow, int LastCol);
    struct TNumberCell {
        uint32_t Row, Col;
        double Value;
    };
    bool CheckCell(int Row, int Col) const;
    // After the library wrote into Row: the row filter of a constant-memory
    // sheet takes what the library has written out.
    void WroteRow(int Row);
    void NoteWidth(int Col, int Chars, double FontSize);
    // The numbers in row and column order, the last written of a cell kept.
    void SortNumbers() const;
    TExcelWorkbook* FWorkbook;
    QString FName;
    lxw_worksheet* FSheet = nullptr;
    std::map<int, double> FWidths;  // column (0-based) -> estimated width
    TSheetNumberSource FSource;
    // without a source: the numbers written, in writing order until sorted
    mutable std::vector<TNumberCell> FNumbers;
    mutable bool FNumbersSorted = true;
    // constant memory: the filter between the library and its row file
    TRowFilter* FFilter = nullptr;
    int FRow = 0;   // the last row written into
};

// A workbook being built; written when TMSExcel shows it.
class TExcelWorkbook {
public:
    TExcelWorkbook(bool AConstantMemory);
    ~TExcelWorkbook();
    TExcelWorkbook(const TExcelWorkbook&) = delete;
    TExcelWorkbook& operator=(const TExcelWorkbook&) = delete;

    int SheetCount() const { return int(FSheets.size()); }
    TExcelWorksheet* Sheet(int Index0) const { return FSheets[size_t(Index0)].get(); }
    TExcelWorksheet* AddSheet();
    TExcelWorksheet* ActiveSheet() const { return FActive; }
    void SetActiveSheet(TExcelWorksheet* s) { FActive = s; }
    bool ConstantMemory() const { return FConstantMemory; }

    // The library's workbook, made on first use with a temporary file in
    // the private temporary folder (a TSafeOutput's, recorded while this
    // writer lives, so that a later output there removes it when this
    // process dies; the library writes by name, through a descriptor of its
    // own of that file); null when that cannot be had.
    lxw_workbook* Book();
    lxw_format* Format(const TExcelFormat& F);
    // Writes the file; false on failure or when Going stopped it (no file
    // is left then). TempFileName() holds it then. With Going the library's
    // close runs on a thread of its own while this one follows Going; a
    // cancel abandons that thread at once (its file's name goes at once, its
    // data when the thread ends); ExpectedSeconds is its guess of the time
    // the close takes (for the bar).
    bool Close(const TExportStep& Going = {}, double ExpectedSeconds = 1);
    const QString& TempFileName() const { return FTempName; }
    // Waits until every abandoned close of this process has ended (the
    // program waits for them when it ends, FinishCancelledExports).
    static void WaitForAbandonedCloses();
    // Waits for them while Going says so; false when it stopped the wait.
    static bool WaitForAbandonedCloses(const std::function<bool()>& Going);
    // How many abandoned closes still run.
    static int RunningAbandonedCloses();
    // What could not be written as it was given, one line per cell
    // ("Sheet1!C2: U+FFFF replaced by U+FFFD").
    const QStringList& Notes() const { return FNotes; }
    // The cells this process has written into sheets and the number cells
    // it has rewritten so far: the work of an export, which a cancel ends
    // (the library's close, which cannot be interrupted, is left out).
    static int64_t CellsDone();
    // The reason of the last failure, for the message.
    const QString& Error() const { return FError; }

private:
    friend class TExcelWorksheet;
    void MaterialiseUpTo(TExcelWorksheet* s);
    // Frees the library's workbook that was not closed.
    void FreeBook();
    bool FConstantMemory;
    std::vector<std::unique_ptr<TExcelWorksheet>> FSheets;
    TExcelWorksheet* FActive = nullptr;
    lxw_workbook* FBook = nullptr;
    // Each distinct format is made once; cells mostly repeat the format of
    // the cell before, which is compared first.
    std::map<TExcelFormat, lxw_format*, TExcelFormatLess> FFormats;
    TExcelFormat FLastFormat;
    lxw_format* FLastMade = nullptr;
    QString FTempName;
    QByteArray FTempDir;
    QString FError;
    QStringList FNotes;
    bool FClosed = false;
    // what the library's close needs, shared with the thread that runs it
    std::shared_ptr<TCloseState> FState;
    std::unique_ptr<TSafeOutput> FOutput;   // the temporary file
};

class TMSExcel {
public:
    // The spreadsheet's limits.
    static constexpr int MaxColumns = 16384;
    static constexpr int MaxRows = 1048576;

    TMSExcel();
    ~TMSExcel();
    TMSExcel(const TMSExcel&) = delete;
    TMSExcel& operator=(const TMSExcel&) = delete;

    // Begins an export (no program is started; the workbooks are written
    // when shown). ForceNewInstance has no effect. True.
    bool StartExcel(bool ForceNewInstance = false);
    // Drops the workbooks that were not shown. True.
    bool CloseExcel();
    bool Started() const { return FStarted; }
    // The version of the file format's limits ("16.0").
    QString Version() const { return QStringLiteral("16.0"); }
    // No effect: nothing is shown while the workbook is built.
    void EnableUpdate(bool) {}

    // A new workbook of one worksheet "Sheet1"; null before StartExcel.
    // ConstantMemory keeps only the current row in memory (for large
    // tables written row by row; a range is merged only from the current
    // row down).
    TExcelWorkbook* AddWorkBook(bool ConstantMemory = false);
    // The workbook added last that was not shown yet; null when none.
    TExcelWorkbook* ActiveWorkbook() const;
    TExcelWorksheet* ActiveWorksheet(TExcelWorkbook* Workbook) const;
    // The worksheet at Index (from 1); null for no workbook, an index of 0
    // or less, or one above the number of worksheets.
    TExcelWorksheet* GetWorksheet(TExcelWorkbook* Workbook, int Index) const;
    // The worksheet named AName; with CreateIfMissing a missing one is added
    // and named AName. Null for no workbook or no name.
    TExcelWorksheet* GetWorksheet(TExcelWorkbook* Workbook, const QString& AName, bool CreateIfMissing);
    // Adds a worksheet, activates and returns it; null for no workbook.
    TExcelWorksheet* AddWorkSheet(TExcelWorkbook* Workbook);
    // APrefix when no sheet carries it (with TryThisName), else the first
    // free "APrefix (n)" from 2 on; without TryThisName the first free
    // "APrefix n" from 1 on. Sheet names are compared case-sensitively.
    // A valid sheet name made of AName: without [ ] : * ? / \, control
    // characters and those XML cannot hold, without apostrophes at either
    // end, cut to 31 code points; empty when nothing is left.
    static QString ValidSheetNameFrom(const QString& AName);
    static QString CreateUniqueSheetName(const TExcelWorkbook* Workbook, const QString& APrefix,
                                         bool TryThisName = true);
    static QString CreateUniqueSheetName(const QStringList& Names, const QString& APrefix, bool TryThisName = true);

    // Writes the workbook as "<name of its first sheet>.xlsx" into the
    // export folder and opens it with the desktop's program. Fill, when
    // given, writes the cells first. All of it runs off the GUI thread
    // behind a wait window whose Cancel stops it at any stage, leaving no
    // file (Cancelled() tells); an export cancelled in its close first
    // waits there for that close to end. A numbers' check that fails ends
    // it with the reason and no file; the workbook's notes (texts not
    // written as they were) are told in a warning. When the file
    // cannot be written, ShowNoExcelError with the reason; when no program
    // opens it, a message that tells where the file was written. Returns
    // the file written (also when it could not be opened), empty when
    // nothing was written. The workbook is gone afterwards.
    QString ShowWorkbook(TExcelWorkbook* Workbook, const TWorkbookFill& Fill = {});
    // Whether the user cancelled the last ShowWorkbook.
    bool Cancelled() const { return FCancelled; }

    // The error box of a failed export; Reason follows the fixed text.
    static void ShowNoExcelError(const QString& Reason = QString());

private:
    bool FStarted = false;
    bool FCancelled = false;
    std::vector<std::unique_ptr<TExcelWorkbook>> FBooks;
};

// The folder exports are written to: "Torvik Exports" in the user's
// documents folder (the home folder when there is none), made when needed.
QString ExcelExportFolder();
// Replaces the folder (tests); an empty name restores the default.
void SetExcelExportFolder(const QString& Folder);

// Writes the number cells of the sheets of the workbook file FileName again
// as the shortest decimal that reads back as the same value (the library
// writes 16 digits: 8.2 as "8.199999999999999", 0.30000000000000004 as
// "0.3" and the largest double as a text that reads back as infinity); the
// other members are copied as they are. Sheets[n] gives the values sheet
// n + 1 was written with: a cell's text is made from its value itself, so
// every double keeps all its digits; a cell without a value there (or a
// sheet without a source) is written from its text. The new file is written
// beside the file and renamed over it when complete (TSafeOutput). An
// archive it does not understand whole (zip64, several disks, an end record
// that is not the only one its comment could hold, a directory whose count
// or size does not match its records, members that do not follow one
// another) is left as it is; a sheet is inflated, rewritten and deflated
// block by block, in bounded memory. False with the reason only when the
// new file cannot be written (the file then stays as it was). Closing a
// workbook kept in memory does the same with the values of its sheets (into
// a temporary file of its own) and keeps the workbook as written when that
// fails; a constant-memory workbook writes the shortest texts as its rows
// go out and needs no rewrite.
// Going, when given, follows the rewrite and stops it (false, no error, the
// file as it was) when it returns false.
bool WriteShortestNumbers(const QString& FileName, QString& Error, const std::vector<TSheetNumberSource>& Sheets = {},
                          const TExportStep& Going = {});

extern QString SExcelWriteFailed;   // "The workbook could not be written ..."
extern QString SExcelNoProgram;     // "No program is registered ... %1"
extern QString SExcelNoTempFolder;  // "There is no private temporary folder ..."
extern QString SExcelWaitCaption;   // the export's wait window
extern QString SExcelWaitHeader;    // "Exporting %1 ..."
extern QString SExcelStageCells, SExcelStageClose, SExcelStageNumbers, SExcelStageCopy;
extern QString SExcelStageWaiting;  // waiting for a cancelled export's close
extern QString SExcelFinishHeader;  // the wait window when the program ends
extern QString SExcelTextNotes;     // "The workbook was written to %1 ... %2"

// When the program ends: waits for the closes that cancelled exports left
// running, behind a wait window (without one when none runs).
void FinishCancelledExports();
