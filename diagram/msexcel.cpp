#include "diagram/msexcel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

#include "base/fileclas.h"
#include "base/safefile.h"
#include "base/streams.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"

#include <xlsxwriter.h>

QString SExcelWriteFailed =
    QStringLiteral("The workbook file could not be written:\n%1\n\nCannot export any data to the spreadsheet.");
QString SExcelNoTempFolder = QStringLiteral("There is no private temporary folder to write the workbook in.");
QString SExcelNoProgram = QStringLiteral(
    "The workbook was written to\n%1\n\nNo program is registered to open .xlsx files. Please open the file with "
    "your spreadsheet program.");

namespace {

QString exportFolderOverride;

// 1 to 31 characters, none of []:*?/\ or a control character, no
// apostrophe at either end: the rules of the spreadsheet's sheet names.
bool ValidSheetName(const QString& name)
{
    const QList<uint> chars = name.toUcs4();
    if (chars.isEmpty() || chars.size() > LXW_SHEETNAME_MAX)
        return false;
    for (uint c : chars)
        if (c < 0x20 || c == 0x7F || QStringLiteral("[]:*?/\\").contains(QChar(c)))
            return false;
    return !name.startsWith('\'') && !name.endsWith('\'');
}

uint8_t BorderOf(TExcelBorder b)
{
    switch (b) {
    case TExcelBorder::xbThin: return LXW_BORDER_THIN;
    case TExcelBorder::xbMedium: return LXW_BORDER_MEDIUM;
    default: return LXW_BORDER_NONE;
    }
}

// The decimals of a "0.000" code; -1 for any other code.
int CodeDecimals(const QString& code)
{
    if (code == QLatin1String("0"))
        return 0;
    if (!code.startsWith(QLatin1String("0.")))
        return -1;
    for (int i = 2; i < code.size(); ++i)
        if (code[i] != '0')
            return -1;
    return int(code.size()) - 2;
}

}  // namespace

QString ExcelExportFolder()
{
    if (!exportFolderOverride.isEmpty())
        return exportFolderOverride;
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return docs + QStringLiteral("/Torvik Exports");
}

void SetExcelExportFolder(const QString& Folder) { exportFolderOverride = Folder; }

QString ExcelNumberFormat(int Decimals)
{
    return Decimals > 0 ? QStringLiteral("0.") + QString(Decimals, '0') : QStringLiteral("0");
}

QString TExcelFormat::Key() const
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7%8%9%10|%11")
        .arg(FontName)
        .arg(FontSize)
        .arg(int(Bold))
        .arg(NumberFormat)
        .arg(int(Filled))
        .arg(InteriorColor)
        .arg(int(Left))
        .arg(int(Top))
        .arg(int(Right))
        .arg(int(Bottom))
        .arg(int(Align));
}

// ============================================================ TExcelWorksheet

TExcelWorksheet::TExcelWorksheet(TExcelWorkbook* AWorkbook, const QString& AName) : FWorkbook(AWorkbook), FName(AName) {}

bool TExcelWorksheet::SetName(const QString& AName)
{
    if (FSheet || !ValidSheetName(AName))
        return false;
    for (int i = 0; i < FWorkbook->SheetCount(); ++i) {
        const TExcelWorksheet* other = FWorkbook->Sheet(i);
        if (other != this && other->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return false;
    }
    FName = AName;
    return true;
}

void TExcelWorksheet::Activate() { FWorkbook->SetActiveSheet(this); }

lxw_worksheet* TExcelWorksheet::Sheet()
{
    if (!FSheet)
        FWorkbook->MaterialiseUpTo(this);
    return FSheet;
}

bool TExcelWorksheet::CheckCell(int Row, int Col) const
{
    return Row >= 1 && Row <= TMSExcel::MaxRows && Col >= 1 && Col <= TMSExcel::MaxColumns;
}

void TExcelWorksheet::NoteWidth(int Col, int Chars, double FontSize)
{
    // Widths count characters of the default 11-point font.
    const double w = Chars * (FontSize > 0 ? FontSize : 11.0) / 11.0 + 1.5;
    double& cur = FWidths[Col - 1];
    cur = std::max(cur, w);
}

bool TExcelWorksheet::WriteNumber(int Row, int Col, double Value, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    const int decimals = CodeDecimals(Format.NumberFormat);
    const QString shown = decimals >= 0 ? QString::number(Value, 'f', decimals) : QString::number(Value, 'g', 11);
    NoteWidth(Col, int(shown.size()), Format.FontSize);
    return worksheet_write_number(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), Value, FWorkbook->Format(Format)) ==
           LXW_NO_ERROR;
}

bool TExcelWorksheet::WriteString(int Row, int Col, const QString& Value, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    NoteWidth(Col, int(Value.size()), Format.FontSize);
    const QByteArray utf8 = Value.toUtf8();
    return worksheet_write_string(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), utf8.constData(),
                                  FWorkbook->Format(Format)) == LXW_NO_ERROR;
}

bool TExcelWorksheet::WriteBlank(int Row, int Col, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (!s)
        return false;
    return worksheet_write_blank(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), FWorkbook->Format(Format)) ==
           LXW_NO_ERROR;
}

bool TExcelWorksheet::MergeRange(int FirstRow, int FirstCol, int LastRow, int LastCol, const QString& Text,
                                 const TExcelFormat& Format)
{
    if (!CheckCell(FirstRow, FirstCol) || !CheckCell(LastRow, LastCol) || LastRow < FirstRow || LastCol < FirstCol)
        return false;
    if (FirstRow == LastRow && FirstCol == LastCol)
        return WriteString(FirstRow, FirstCol, Text, Format);
    lxw_worksheet* s = Sheet();
    if (!s)
        return false;
    const QByteArray utf8 = Text.toUtf8();
    return worksheet_merge_range(s, lxw_row_t(FirstRow - 1), lxw_col_t(FirstCol - 1), lxw_row_t(LastRow - 1),
                                 lxw_col_t(LastCol - 1), utf8.constData(), FWorkbook->Format(Format)) == LXW_NO_ERROR;
}

bool TExcelWorksheet::SetRowFormat(int Row, const TExcelFormat& Format)
{
    lxw_worksheet* s = CheckCell(Row, 1) ? Sheet() : nullptr;
    if (!s)
        return false;
    return worksheet_set_row(s, lxw_row_t(Row - 1), LXW_DEF_ROW_HEIGHT, FWorkbook->Format(Format)) == LXW_NO_ERROR;
}

void TExcelWorksheet::FreezePanes(int Rows, int Cols)
{
    if (lxw_worksheet* s = Sheet())
        worksheet_freeze_panes(s, lxw_row_t(std::clamp(Rows, 0, TMSExcel::MaxRows - 1)),
                               lxw_col_t(std::clamp(Cols, 0, TMSExcel::MaxColumns - 1)));
}

void TExcelWorksheet::SetSelection(int Row, int Col)
{
    lxw_worksheet* s = CheckCell(Row, Col) ? Sheet() : nullptr;
    if (s)
        worksheet_set_selection(s, lxw_row_t(Row - 1), lxw_col_t(Col - 1), lxw_row_t(Row - 1), lxw_col_t(Col - 1));
}

void TExcelWorksheet::SetColumnWidth(int FirstCol, int LastCol, double Width)
{
    lxw_worksheet* s = (CheckCell(1, FirstCol) && CheckCell(1, LastCol) && FirstCol <= LastCol) ? Sheet() : nullptr;
    if (s)
        worksheet_set_column(s, lxw_col_t(FirstCol - 1), lxw_col_t(LastCol - 1), std::clamp(Width, 0.0, 255.0),
                             nullptr);
}

void TExcelWorksheet::AutoFitColumns()
{
    for (const auto& [col, width] : FWidths)
        SetColumnWidth(col + 1, col + 1, width);
}

// ============================================================= TExcelWorkbook

TExcelWorkbook::TExcelWorkbook(bool AConstantMemory) : FConstantMemory(AConstantMemory)
{
    FActive = AddSheet();
}

TExcelWorkbook::~TExcelWorkbook()
{
    if (FBook)
        lxw_workbook_free(FBook);
    if (!FTempName.isEmpty())
        QFile::remove(FTempName);
}

TExcelWorksheet* TExcelWorkbook::AddSheet()
{
    QStringList names;
    for (const auto& s : FSheets)
        names << s->Name();
    QString name;
    for (int n = int(FSheets.size()) + 1;; ++n) {
        name = QStringLiteral("Sheet%1").arg(n);
        if (!names.contains(name, Qt::CaseInsensitive))
            break;
    }
    FSheets.push_back(std::make_unique<TExcelWorksheet>(this, name));
    return FSheets.back().get();
}

lxw_workbook* TExcelWorkbook::Book()
{
    if (FBook || FClosed)
        return FBook;
    // The library writes by name: into a file of our own in the private
    // temporary folder, which nobody else can enter. ShowWorkbook copies it
    // into the export folder.
    FTempDir = QFile::encodeName(GetAppTempFolder());
    FTempName = FTempDir.isEmpty() ? QString() : MakeTempFileName(QString(), QStringLiteral("xls"));
    if (FTempName.isEmpty()) {
        FError = SExcelNoTempFolder;
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(FTempName);
    lxw_workbook_options options{};
    options.constant_memory = FConstantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = FTempDir.data();
    FBook = workbook_new_opt(name.constData(), &options);
    if (!FBook)
        FError = QStringLiteral("Out of memory");
    return FBook;
}

void TExcelWorkbook::MaterialiseUpTo(TExcelWorksheet* s)
{
    lxw_workbook* book = Book();
    if (!book)
        return;
    for (auto& sheet : FSheets) {
        if (!sheet->FSheet) {
            const QByteArray utf8 = sheet->FName.toUtf8();
            sheet->FSheet = workbook_add_worksheet(book, utf8.constData());
            if (!sheet->FSheet) {
                // The library refused the name: its default name then.
                sheet->FSheet = workbook_add_worksheet(book, nullptr);
                if (sheet->FSheet)
                    sheet->FName = QString::fromUtf8(sheet->FSheet->name);
            }
        }
        if (sheet.get() == s)
            break;
    }
}

lxw_format* TExcelWorkbook::Format(const TExcelFormat& F)
{
    static const QString plain = TExcelFormat().Key();
    const QString key = F.Key();
    if (key == plain || !Book())
        return nullptr;
    auto it = FFormats.find(key);
    if (it != FFormats.end())
        return it->second;
    lxw_format* f = workbook_add_format(FBook);
    if (!f)
        return nullptr;
    if (!F.FontName.isEmpty())
        format_set_font_name(f, F.FontName.toUtf8().constData());
    if (F.FontSize > 0)
        format_set_font_size(f, F.FontSize);
    if (F.Bold)
        format_set_bold(f);
    if (!F.NumberFormat.isEmpty())
        format_set_num_format(f, F.NumberFormat.toUtf8().constData());
    if (F.Filled) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, lxw_color_t((GetRValue(F.InteriorColor) << 16) | (GetGValue(F.InteriorColor) << 8) |
                                           GetBValue(F.InteriorColor)));
    }
    format_set_left(f, BorderOf(F.Left));
    format_set_top(f, BorderOf(F.Top));
    format_set_right(f, BorderOf(F.Right));
    format_set_bottom(f, BorderOf(F.Bottom));
    switch (F.Align) {
    case TExcelAlign::xaLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
    case TExcelAlign::xaCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
    case TExcelAlign::xaRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    default: break;
    }
    FFormats[key] = f;
    return f;
}

bool TExcelWorkbook::Close()
{
    if (FClosed)
        return false;
    TExcelWorksheet* last = FSheets.empty() ? nullptr : FSheets.back().get();
    MaterialiseUpTo(last);
    if (!FBook) {
        FClosed = true;
        return false;
    }
    if (FActive && FActive->FSheet)
        worksheet_activate(FActive->FSheet);
    const lxw_error e = workbook_close(FBook);
    FBook = nullptr;
    FClosed = true;
    if (e != LXW_NO_ERROR) {
        FError = QString::fromUtf8(lxw_strerror(e));
        return false;
    }
    return true;
}

// =================================================================== TMSExcel

TMSExcel::TMSExcel() = default;
TMSExcel::~TMSExcel() = default;

bool TMSExcel::StartExcel(bool)
{
    if (FStarted)
        CloseExcel();
    FStarted = true;
    return true;
}

bool TMSExcel::CloseExcel()
{
    FBooks.clear();
    FStarted = false;
    return true;
}

TExcelWorkbook* TMSExcel::AddWorkBook(bool ConstantMemory)
{
    if (!FStarted)
        return nullptr;
    FBooks.push_back(std::make_unique<TExcelWorkbook>(ConstantMemory));
    return FBooks.back().get();
}

TExcelWorkbook* TMSExcel::ActiveWorkbook() const { return FBooks.empty() ? nullptr : FBooks.back().get(); }

TExcelWorksheet* TMSExcel::ActiveWorksheet(TExcelWorkbook* Workbook) const
{
    return Workbook ? Workbook->ActiveSheet() : nullptr;
}

TExcelWorksheet* TMSExcel::GetWorksheet(TExcelWorkbook* Workbook, int Index) const
{
    if (!Workbook || Index <= 0 || Index > Workbook->SheetCount())
        return nullptr;
    return Workbook->Sheet(Index - 1);
}

TExcelWorksheet* TMSExcel::GetWorksheet(TExcelWorkbook* Workbook, const QString& AName, bool CreateIfMissing)
{
    if (!Workbook || AName.isEmpty())
        return nullptr;
    for (int i = 0; i < Workbook->SheetCount(); ++i)
        if (Workbook->Sheet(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return Workbook->Sheet(i);
    if (!CreateIfMissing)
        return nullptr;
    TExcelWorksheet* s = AddWorkSheet(Workbook);
    s->SetName(AName);
    return s;
}

TExcelWorksheet* TMSExcel::AddWorkSheet(TExcelWorkbook* Workbook)
{
    if (!Workbook)
        return nullptr;
    TExcelWorksheet* s = Workbook->AddSheet();
    s->Activate();
    return s;
}

QString TMSExcel::ValidSheetNameFrom(const QString& AName)
{
    QList<uint> kept;
    for (uint c : AName.toUcs4())
        if (!(c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("[]:*?/\\", int(c)))))
            kept << c;
    while (!kept.isEmpty() && kept.front() == '\'')
        kept.removeFirst();
    if (kept.size() > LXW_SHEETNAME_MAX)
        kept.resize(LXW_SHEETNAME_MAX);
    while (!kept.isEmpty() && kept.back() == '\'')
        kept.removeLast();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

QString TMSExcel::CreateUniqueSheetName(const QStringList& Names, const QString& APrefix, bool TryThisName)
{
    if (TryThisName && !Names.contains(APrefix, Qt::CaseSensitive))
        return APrefix;
    for (int n = TryThisName ? 2 : 1;; ++n) {
        const QString candidate =
            TryThisName ? QStringLiteral("%1 (%2)").arg(APrefix).arg(n) : QStringLiteral("%1 %2").arg(APrefix).arg(n);
        if (!Names.contains(candidate, Qt::CaseSensitive))
            return candidate;
    }
}

QString TMSExcel::CreateUniqueSheetName(const TExcelWorkbook* Workbook, const QString& APrefix, bool TryThisName)
{
    QStringList names;
    for (int i = 0; Workbook && i < Workbook->SheetCount(); ++i)
        names << Workbook->Sheet(i)->Name();
    return CreateUniqueSheetName(names, APrefix, TryThisName);
}

void TMSExcel::ShowNoExcelError(const QString& Reason) { ShowError(SExcelWriteFailed.arg(Reason)); }

QString TMSExcel::ShowWorkbook(TExcelWorkbook* Workbook)
{
    auto it = std::find_if(FBooks.begin(), FBooks.end(), [&](const auto& b) { return b.get() == Workbook; });
    if (!Workbook || it == FBooks.end())
        return QString();
    // Taken out of the list first: the workbook is gone whatever happens.
    std::unique_ptr<TExcelWorkbook> book = std::move(*it);
    FBooks.erase(it);
    const QString name = book->SheetCount() ? book->Sheet(0)->Name() : QStringLiteral("Sheet1");
    if (!book->Close()) {
        ShowNoExcelError(book->Error());
        return QString();
    }
    // A free name, taken by a rename that never replaces: a file that
    // takes the name meanwhile (another export, a link) is left as it is
    // and the next number is tried.
    const QString folder = ExcelExportFolder();
    if (!QDir().mkpath(folder)) {
        ShowNoExcelError(folder);
        return QString();
    }
    QString target, error;
    for (int n = 1; n <= 9999 && target.isEmpty(); ++n) {
        const QString candidate = folder + '/' + (n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n)) +
                                  QStringLiteral(".xlsx");
        const QFileInfo taken(candidate);
        if (taken.exists() || taken.isSymLink())
            continue;
        bool exists = false;
        if (CopyFileToOutput(book->TempFileName(), candidate, false, error, exists))
            target = candidate;
        else if (!exists)
            break;
    }
    if (target.isEmpty()) {
        ShowNoExcelError(error.isEmpty() ? folder : folder + QStringLiteral("\n") + error);
        return QString();
    }
    if (!OpenUrlWithDesktop(QUrl::fromLocalFile(target)))
        MessageDlg(SExcelNoProgram.arg(target), TMsgDlgType::mtInformation, mbOK);
    return target;
}
