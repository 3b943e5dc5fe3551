#include "long_operations.h"
#include "pdf_pages.h"
#include "diagram/fmprevw.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QImageReader>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <utility>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <unistd.h>

#include "base/fileclas.h"
#include "base/regedit.h"
#include "base/ui/dlgopt.h"
#include "base/ui/fmdialog.h"
#include "base/ui/basctrl.h"
#include "base/ui/fmwait.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/fmbmpclp.h"
#include "diagram/grpexpbmp.h"
#include "four_diagrams_page.h"
#include "full_disk.h"
#include "own_runtime_folder.h"
#include "picture_checks.h"
#include "scaled_rerun.h"

namespace {

// ---------------------------------------------------------------- fixtures

// A4 at 254 dpi: exactly 10 printer pixels per millimetre, 2100 x 2970.
TPrinterMetrics A4At254(int gutter = 0)
{
    TPrinterMetrics m;
    m.HorzSizePix = 2100;
    m.VertSizePix = 2970;
    m.HorzResPerIn = m.VertResPerIn = 254;
    m.GutterLeft = m.GutterTop = gutter;
    m.GutterRight = 2100 - gutter;
    m.GutterBottom = 2970 - gutter;
    return m;
}

TPrintLayout Layout(bool fit, bool center, float w, float h, float l = 10, float t = 10)
{
    TPrintLayout L;
    L.Metrics = A4At254();
    L.Info.FitOnPage = fit;
    L.Info.CenterOnPage = center;
    L.Info.WidthMM = w;
    L.Info.HeightMM = h;
    L.Info.LeftMM = l;
    L.Info.TopMM = t;
    return L;
}

// A printable control: a black frame around its output rectangle and a
// black bar at the top whose length tells the page (page n: n tenths of the
// width).
class TPageControl : public TBasicControl {
public:
    TPageControl()
    {
        SetBorderStyle(bsNone);
        SetBkgndColor(bcWhite);
    }
    int Page = 1;

protected:
    void DoPaint() override
    {
        TBasicControl::DoPaint();
        TCanvas* c = Canvas();
        const QRect r = OutRect();
        const int pen = PenWidth300(6);
        c->Brush.Color = 0x000000;
        c->Brush.Style = TBrushStyle::bsSolid;
        c->FillRect(QRect(r.left(), r.top(), r.width(), pen));
        c->FillRect(QRect(r.left(), r.bottom() + 1 - pen, r.width(), pen));
        c->FillRect(QRect(r.left(), r.top(), pen, r.height()));
        c->FillRect(QRect(r.right() + 1 - pen, r.top(), pen, r.height()));
        c->FillRect(QRect(r.left(), r.top() + r.height() / 4, r.width() * Page / 10, r.height() / 8));
        c->TextOut(r.left() + r.width() / 2, r.top() + r.height() / 2, QStringLiteral("page %1").arg(Page));
    }
};

// The program's side: pages drawn by the control, a new sheet between them.
struct TPrintedPages {
    int Pages = 3;
    TPageControl Control;
    std::vector<int> Drawn;
    int NewPages = 0;
    bool Throw = false;
    TOnPrintEvent Callback()
    {
        return [this](TPreviewDialog* Sender, TTargetInfo& T) {
            if (Sender && Sender->PrintPages())
                Sender->PrintPages()->MaxPage = Pages;
            if (Throw)
                throw Exception(QStringLiteral("drawing failed"));
            for (int p = T.MinPrintPage(); p <= T.MaxPrintPage(); ++p) {
                if (p > T.MinPrintPage()) {
                    ++NewPages;
                    T.NewPage();
                }
                if (T.TargetDisplay() != tdPreview)
                    Drawn.push_back(p);
                Control.Page = p;
                Control.Print(&T);
            }
        };
    }
};

// An isolated settings folder and a PDF printer on A4 for each test.
class PrintPreview : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setResolution(600);
        FPrinter.setPageSize(QPageSize(QPageSize::A4));
        FPrinter.setPageOrientation(QPageLayout::Portrait);
        FDialog.Printer = &FPrinter;
    }
    void TearDown() override
    {
        TfmPrintPreview::SetPreviewRunner({});
        TfmPrintPreview::SetPrintDialogRunner({});
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Draws page P of the pages on T; at page CancelAt the user clicks the
    // Cancel of the output's wait window (then asked to confirm).
    void DrawCancellingAt(TTargetInfo& T, int P, int CancelAt, std::vector<int>& Drawn,
                          const std::function<void(TfmWait&)>& Seen = {})
    {
        Drawn.push_back(P);
        FPages.Control.Page = P;
        FPages.Control.Print(&T);
        if (P != CancelAt)
            return;
        TfmWait* wait = ShownWaitWindow();
        ASSERT_NE(wait, nullptr);
        if (Seen)
            Seen(*wait);
        wait->BtnCancel()->click();
    }
    static std::vector<int> PagesUpTo(int Last)
    {
        std::vector<int> pages;
        for (int p = 1; p <= Last; ++p)
            pages.push_back(p);
        return pages;
    }

    QTemporaryDir FDir;
    QByteArray FOldConfig;
    QPrinter FPrinter{QPrinter::HighResolution};
    TPreviewDialog FDialog;
    TPrintedPages FPages;
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Page objects of a PDF file ("/Type /Page", not "/Pages").
}  // namespace

// ================================================================ layout model

TEST(PrintLayoutTest, SizesFromFitRatioAndCentre)
{
    struct Case {
        const char* what;
        bool fit, center;
        int bmpW, bmpH;
        TPrintRatios ratio;
        float w, h;
        float expW, expH, expL, expT;
    };
    const Case cases[] = {
        {"fit, no bitmap", true, true, 0, 0, prManual, 50, 50, 170, 257, 20, 20},
        {"fit, 800 x 600 bitmap", true, true, 800, 600, prManual, 50, 50, 170, 127.5f, 20, 84.75f},
        {"fit, tall bitmap limited by the height", true, true, 100, 200, prManual, 50, 50, 128.5f, 257, 40.75f, 20},
        {"ratio 1 : 2 from the x pixels per mm", false, true, 800, 600, pr2, 50, 50, 160, 120, 25, 88.5f},
        {"ratio 1 : 1/4", false, true, 800, 600, pr025, 50, 50, 20, 15, 95, 141},
        {"manual ratio rounds the height to mm", false, true, 800, 600, prManual, 101, 10, 101, 76, 54.5f, 110.5f},
        {"not centred keeps the position", false, false, 0, 0, prManual, 80, 60, 80, 60, 10, 10},
    };
    for (const Case& c : cases) {
        TPrintLayout L = Layout(c.fit, c.center, c.w, c.h);
        L.SetFixBitmapSize(c.bmpW, c.bmpH);
        L.Info.WidthMM = c.w;
        L.Info.HeightMM = c.h;
        L.BmpScale = c.ratio;
        L.UpdateSize();
        EXPECT_FLOAT_EQ(L.Info.WidthMM, c.expW) << c.what;
        EXPECT_FLOAT_EQ(L.Info.HeightMM, c.expH) << c.what;
        EXPECT_FLOAT_EQ(L.Info.LeftMM, c.expL) << c.what;
        EXPECT_FLOAT_EQ(L.Info.TopMM, c.expT) << c.what;
    }
}

TEST(PrintLayoutTest, EditRules)
{
    // Left typed with centre on and fit off: the width follows.
    TPrintLayout L = Layout(false, true, 100, 100);
    L.LeftTyped(30);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 150);
    EXPECT_FLOAT_EQ(L.Info.LeftMM, 30);
    L.TopTyped(50);
    EXPECT_FLOAT_EQ(L.Info.HeightMM, 197);
    EXPECT_FLOAT_EQ(L.Info.TopMM, 50);

    // Width typed with a fixed bitmap: the height follows in whole mm, and
    // the area is centred again.
    L = Layout(false, true, 100, 100);
    L.SetFixBitmapSize(800, 600);
    L.WidthTyped(90);
    EXPECT_FLOAT_EQ(L.Info.HeightMM, 68);  // 67.5 to even
    EXPECT_FLOAT_EQ(L.Info.LeftMM, 60);
    L.HeightTyped(60);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 80);

    // Fit on turns centre on and the ratio to Manual; a ratio turns fit off.
    L = Layout(false, false, 100, 100);
    L.SetFixBitmapSize(800, 600);
    L.BmpScale = pr2;
    L.SetFitOnPage(true);
    EXPECT_TRUE(L.Info.CenterOnPage);
    EXPECT_EQ(L.BmpScale, prManual);
    L.SetRatio(pr1);
    EXPECT_FALSE(L.Info.FitOnPage);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 80);
    EXPECT_FLOAT_EQ(L.Info.HeightMM, 60);
    EXPECT_FALSE(L.SizeEditable());
}

TEST(PrintLayoutTest, FixedBitmapAndOrientationSwaps)
{
    struct Case {
        const char* what;
        float w, h;
        int bmpW, bmpH, xres, yres;
        float expW, expH, expAspect;
    };
    const Case cases[] = {
        {"upright bitmap on a wide area swaps", 100, 50, 600, 800, 0, 0, 50, 100, 800.0f / 600},
        {"wide bitmap on a wide area keeps", 100, 50, 800, 600, 0, 0, 100, 50, 0.75f},
        {"wide bitmap on a high area swaps", 50, 100, 800, 600, 0, 0, 100, 50, 0.75f},
        {"no bitmap", 50, 100, 0, 600, 0, 0, 50, 100, 0},
        {"unequal resolution corrected", 100, 50, 800, 600, 300, 150, 50, 100, 1.5f},
    };
    for (const Case& c : cases) {
        TPrintLayout L = Layout(false, false, c.w, c.h);
        L.SetFixBitmapSizeRes(c.bmpW, c.bmpH, c.xres, c.yres);
        EXPECT_FLOAT_EQ(L.Info.WidthMM, c.expW) << c.what;
        EXPECT_FLOAT_EQ(L.Info.HeightMM, c.expH) << c.what;
        EXPECT_FLOAT_EQ(L.BmpAspectRatio, c.expAspect) << c.what;
    }
    // Orientation: width and height swap only without a fixed bitmap.
    TPrintLayout L = Layout(false, false, 100, 50);
    L.ChangeOrientation(false, true);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 50);
    L.ChangeOrientation(true, true);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 50);
    L.SetFixBitmapSize(400, 800);
    L.ChangeOrientation(true, false);
    EXPECT_FLOAT_EQ(L.Info.WidthMM, 50);
}

TEST(PrintLayoutTest, PrintRectIsRelativeToThePrintableArea)
{
    TPrintLayout L = Layout(false, false, 100, 50, 10, 10);
    TPrinterMetrics m = A4At254();
    m.GutterLeft = 50;
    m.GutterTop = 60;
    EXPECT_EQ(L.PrintRectFor(m), QRect(50, 40, 1000, 500));
    EXPECT_EQ(L.PrintRectFor(A4At254()), QRect(100, 100, 1000, 500));
    // At 600 dpi: 23.622 pixels per mm, each edge rounded.
    m = TPrinterMetrics();
    m.HorzResPerIn = m.VertResPerIn = 600;
    EXPECT_EQ(L.PrintRectFor(m), QRect(236, 236, 2598 - 236, 1417 - 236));
}

TEST(PrintLayoutTest, UnitsAndMinimumSize)
{
    EXPECT_EQ(FormatPrintValue(100, puInch, QLatin1Char('.')), QStringLiteral("3937"));
    EXPECT_EQ(FormatPrintValue(1, puInch, QLatin1Char(',')), QStringLiteral("39,37"));
    EXPECT_EQ(FormatPrintValue(127.5, puMM, QLatin1Char('.')), QStringLiteral("127.5"));
    EXPECT_EQ(FormatPrintValue(210.01666, puMM, QLatin1Char('.')), QStringLiteral("210.02"));
    struct Parse {
        const char* text;
        TPrinterUnits u;
        char sep;
        bool ok;
        double mm;
    };
    const Parse parses[] = {
        {"3937", puInch, '.', true, 99.9998}, {"", puMM, '.', true, 0},       {"12,5", puMM, ',', true, 12.5},
        {"12.5", puMM, ',', false, 0},        {"abc", puMM, '.', false, 0},   {"-3", puMM, '.', true, -3},
    };
    for (const Parse& p : parses) {
        double mm = -1;
        EXPECT_EQ(ParsePrintValue(QString::fromLatin1(p.text), p.u, QLatin1Char(p.sep), mm), p.ok) << p.text;
        if (p.ok) {
            EXPECT_NEAR(mm, p.mm, 1e-9) << p.text;
        }
    }

    bool widthEdit = false;
    TPrintLayout L = Layout(false, false, 0, 50);
    EXPECT_EQ(L.CheckMinSize(widthEdit), QStringLiteral("Minimum width: 1 mm !"));
    EXPECT_TRUE(widthEdit);
    L.Info.Units = puInch;
    EXPECT_EQ(L.CheckMinSize(widthEdit), QStringLiteral("Minimum width: 39.37 mil !"));
    L = Layout(false, false, 50, 0.5f);
    EXPECT_EQ(L.CheckMinSize(widthEdit), QStringLiteral("Minimum height: 1 mm !"));
    EXPECT_FALSE(widthEdit);
    L.SetFixBitmapSize(800, 600);
    L.Info.HeightMM = 0.5f;
    EXPECT_EQ(L.CheckMinSize(widthEdit), QString());
}

TEST(PrintLayoutTest, PreviewGeometry)
{
    TPrintLayout L = Layout(false, false, 100, 50, 20, 30);
    L.Metrics = A4At254(100);
    // Panel 300 x 400, shadow 4: the height decides, r = 2970 / 392,
    // r' = 2970 / 396 = 7.5.
    TPreviewGeometry g = CalcPreviewGeometry(L, QSize(300, 400), 4, 1);
    ASSERT_TRUE(g.Valid);
    EXPECT_NEAR(g.R, 7.5765306, 1e-6);
    EXPECT_DOUBLE_EQ(g.ROuter, 7.5);
    EXPECT_EQ(g.ImageSize, QSize(280, 396));
    EXPECT_EQ(g.Paper, QRect(0, 0, 277, 392));
    EXPECT_EQ(g.Shadow, QRect(4, 4, 277, 392));
    EXPECT_EQ(g.Printable, QRect(13, 13, 264 - 13, 379 - 13));
    EXPECT_EQ(g.Printed, QRect(26, 40, 158 - 26, 106 - 40));
    EXPECT_TRUE(g.PrintedVisible);

    // Zoom level 3 halves both ratios: twice the picture.
    g = CalcPreviewGeometry(L, QSize(300, 400), 4, 3);
    EXPECT_DOUBLE_EQ(g.ROuter, 3.75);
    EXPECT_EQ(g.ImageSize, QSize(560, 792));

    // No paper, a panel too small, or an area below 1 mm: nothing divides by
    // zero and nothing is drawn.
    TPrintLayout empty = L;
    empty.Metrics = TPrinterMetrics();
    EXPECT_FALSE(CalcPreviewGeometry(empty, QSize(300, 400), 4, 1).Valid);
    EXPECT_FALSE(CalcPreviewGeometry(L, QSize(8, 8), 4, 1).Valid);
    EXPECT_FALSE(CalcPreviewGeometry(L, QSize(0, 0), 4, 1).Valid);
    L.Info.WidthMM = 0.5f;
    EXPECT_FALSE(CalcPreviewGeometry(L, QSize(300, 400), 4, 1).PrintedVisible);
}

TEST(PrintLayoutTest, PageRangeAndImageNames)
{
    struct Range {
        int from, to, expFrom, expTo;
    };
    for (const Range& r : {Range{0, 9, 1, 5}, Range{2, 3, 2, 3}, Range{4, 2, 1, 5}, Range{7, 9, 1, 5}}) {
        int from = r.from, to = r.to;
        LimitPrintRange(1, 5, from, to);
        EXPECT_EQ(from, r.expFrom) << r.from << ".." << r.to;
        EXPECT_EQ(to, r.expTo) << r.from << ".." << r.to;
    }
    EXPECT_EQ(PageImageFileName(QStringLiteral("/tmp/a/name.png"), 2, true, TValidImageFormat::vifPNG),
              QStringLiteral("/tmp/a/name_002.png"));
    EXPECT_EQ(PageImageFileName(QStringLiteral("/tmp/a.b/name"), 11, true, TValidImageFormat::vifBMP),
              QStringLiteral("/tmp/a.b/name_011.bmp"));
    EXPECT_EQ(PageImageFileName(QStringLiteral("/tmp/x/name.png"), 1, false, TValidImageFormat::vifJPG),
              QStringLiteral("/tmp/x/name.jpg"));
    // the proposal: the document's name, in the folder of the last image
    // saved, never "<none>"
    struct Proposal {
        const char *last, *stem, *want;
    } proposals[] = {
        {"<none>", "/data/burst_0000003", "/data/burst_0000003.png"},
        {"/img/old.bmp", "/data/burst_0000003", "/img/burst_0000003.png"},
        {"<none>", "Steel", "Steel.png"},
        {"<none>", "", ""},
        {"/img/old.bmp", "", "/img/old.bmp"},
        {"", "/data/a.b_0000001", "/data/a.b_0000001.png"},
    };
    for (const Proposal& p : proposals)
        EXPECT_EQ(ProposedImageName(QString::fromUtf8(p.last), QString::fromUtf8(p.stem), TValidImageFormat::vifPNG),
                  QString::fromUtf8(p.want))
            << p.last << " + " << p.stem;
}

// ================================================================ settings

TEST_F(PrintPreview, SettingsRoundTripAndEditedValues)
{
    TPrintInfoRecord in;
    in.HeightMM = 80.5f;
    in.WidthMM = 120.25f;
    in.LeftMM = -5;
    in.TopMM = 12;
    in.CenterOnPage = false;
    in.FitOnPage = false;
    in.Units = puInch;
    in.FileInfo = false;
    ASSERT_TRUE(SavePrintInfo(in, true, 1));
    TPrintInfoRecord out;
    int32_t orientation = -1;
    ASSERT_TRUE(LoadPrintInfo(out, true, orientation));
    EXPECT_EQ(orientation, 1);
    EXPECT_FLOAT_EQ(out.HeightMM, 80.5f);
    EXPECT_FLOAT_EQ(out.WidthMM, 120.25f);
    EXPECT_FLOAT_EQ(out.LeftMM, -5);
    EXPECT_FLOAT_EQ(out.TopMM, 12);
    EXPECT_FALSE(out.CenterOnPage);
    EXPECT_FALSE(out.FitOnPage);
    EXPECT_EQ(out.Units, puInch);
    EXPECT_FALSE(out.FileInfo);
    // Without the footer option the flag is neither read nor written.
    TPrintInfoRecord noFooter;
    ASSERT_TRUE(LoadPrintInfo(noFooter, false, orientation));
    EXPECT_TRUE(noFooter.FileInfo);

    // Values edited by hand: out of range, not finite, negative sizes, the
    // wrong type.
    {
        auto r = TUserRegistry::CreateGeneral(QStringLiteral("Print Settings"), true);
        r->WriteInteger(QStringLiteral("PrnOrientation"), 5);
        r->WriteInteger(QStringLiteral("PrnPrintUnits"), 7);
        r->WriteFloat(QStringLiteral("PrnWidthMM"), std::numeric_limits<double>::quiet_NaN());
        r->WriteFloat(QStringLiteral("PrnHeightMM"), -20);
        r->WriteFloat(QStringLiteral("PrnLeftMM"), 1e30);
        r->WriteFloat(QStringLiteral("PrnTopMM"), std::numeric_limits<double>::infinity());
        r->WriteString(QStringLiteral("PrnFitOnPage"), QStringLiteral("yes"));
        ASSERT_TRUE(r->Flush());
    }
    TPrintInfoRecord edited;
    ASSERT_TRUE(LoadPrintInfo(edited, true, orientation));
    EXPECT_EQ(orientation, -1);
    EXPECT_EQ(edited.Units, puInch);
    EXPECT_FLOAT_EQ(edited.WidthMM, 100);
    EXPECT_FLOAT_EQ(edited.HeightMM, 100);
    EXPECT_FLOAT_EQ(edited.LeftMM, 10);
    EXPECT_FLOAT_EQ(edited.TopMM, 10);
    EXPECT_TRUE(edited.FitOnPage);
}

TEST_F(PrintPreview, MissingSettingsKeepTheDefaults)
{
    TPrintInfoRecord info;
    info.WidthMM = 33;
    int32_t orientation = 0;
    EXPECT_FALSE(LoadPrintInfo(info, true, orientation));
    EXPECT_EQ(orientation, -1);
    EXPECT_FLOAT_EQ(info.WidthMM, 33);
}

// ================================================================ PDF

TEST_F(PrintPreview, HiddenPdfPrintsEveryPageWithNewSheetsBetween)
{
    TScriptedPrompt prompt;
    const QString name = Path(QStringLiteral("report.txt"));
    ASSERT_TRUE(FDialog.Execute(FPages.Callback(), false, apmPDFHide, name));
    EXPECT_TRUE(prompt.Requests.empty());
    EXPECT_FALSE(QFile::exists(name));
    const QByteArray pdf = ReadAll(Path(QStringLiteral("report.pdf")));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_EQ(PdfPageCount(pdf), 3);
    EXPECT_EQ(FPages.NewPages, 2);
    EXPECT_EQ(FPages.Drawn, (std::vector<int>{1, 2, 3}));
    // A4 in points.
    static const QRegularExpression a4(QStringLiteral("/MediaBox \\[0 0 595(\\.0+)? 842(\\.0+)?\\]"));
    EXPECT_TRUE(QString::fromLatin1(pdf).contains(a4)) << "no A4 media box";
    // The selected printer is left as it was.
    EXPECT_EQ(FPrinter.outputFileName(), QString());
}

// The output the test below kills: a hidden PDF output stopped at its first
// page, in a start of its own of the test program (a forked copy of this
// one would have none of the window system's threads).
TEST_F(PrintPreview, KilledPdfOutputsChild)
{
    if (qgetenv("TORVIK_KILLED_PDF_CHILD") != "1")
        GTEST_SKIP() << "runs in the start the test below makes and kills";
    TScriptedPrompt prompt;
    FDialog.Execute(
        [&](TPreviewDialog*, TTargetInfo& T) {
            if (T.TargetDisplay() != tdPrinter)
                return;
            std::printf("\nthe output draws\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        },
        false, apmPDFHide, Path(QStringLiteral("killed.pdf")));
    FAIL() << "the output was not drawn";
}

// A PDF output killed while it draws its pages leaves the writer's file in
// the private temporary folder; the next output of that folder removes it,
// as every output removes what dead writers of its folder left.
TEST_F(PrintPreview, AKilledPdfOutputsTemporaryFileGoesWithTheNextOutput)
{
    UseOwnRuntimeFolder();
    const QString temp = GetAppTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    const auto files = [&temp] {
        return QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::System).join(QLatin1Char(' ')).toStdString();
    };
    const std::string before = files();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TORVIK_KILLED_PDF_CHILD"), QStringLiteral("1"));
    // the runtime folder this process took its temporary folder from
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(QDir::cleanPath(temp)).path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrintPreview.KilledPdfOutputsChild")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("the output draws") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(1000))
            out += child.readAllStandardOutput();
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(out.contains("the output draws")) << out.toStdString();
    EXPECT_NE(files(), before) << "the killed output left its file";

    TScriptedPrompt prompt;
    ASSERT_TRUE(FDialog.Execute(FPages.Callback(), false, apmPDFHide, Path(QStringLiteral("next.pdf"))));
    EXPECT_EQ(PdfPageCount(ReadAll(Path(QStringLiteral("next.pdf")))), 3);
    EXPECT_EQ(files(), before);
}

TEST_F(PrintPreview, UnwritablePdfIsAnErrorNotASuccess)
{
    QFile blocker(Path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TScriptedPrompt prompt;
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmPDFHide, Path(QStringLiteral("file/out.pdf"))));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(QStringLiteral("Could not save ")));
    EXPECT_TRUE(prompt.Requests[0].Text.contains(QStringLiteral("file/out.pdf")));
    // its own reason, not a general hint
    EXPECT_TRUE(prompt.Requests[0].Text.endsWith(
        QStringLiteral("\n%1 is a file, not a folder.").arg(Path(QStringLiteral("file")))))
        << prompt.Requests[0].Text.toStdString();
}

TEST_F(PrintPreview, FailingCallbackIsReportedAndAnswersFalse)
{
    TScriptedPrompt prompt;
    FPages.Throw = true;
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmPDFHide, Path(QStringLiteral("x.pdf"))));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("drawing failed"));
}

// A print straight to the printer (here a PDF file as the printer's output)
// asks before more than 25 pages.
TEST_F(PrintPreview, LongJobsAskFirst)
{
    struct Case {
        int pages;
        int answer;
        bool asked, printed;
    };
    for (const Case& c : {Case{30, mrNo, true, false}, Case{30, mrYes, true, true}, Case{25, mrNo, false, true}}) {
        const QString file = Path(QStringLiteral("job%1_%2.pdf").arg(c.pages).arg(c.answer));
        FPrinter.setOutputFileName(file);
        FPages.Pages = c.pages;
        TScriptedPrompt prompt(c.answer);
        EXPECT_EQ(FDialog.Execute(FPages.Callback(), false, apmPrintHide), c.printed) << c.pages;
        ASSERT_EQ(prompt.Requests.size(), c.asked ? 1u : 0u) << c.pages;
        if (c.asked) {
            EXPECT_EQ(prompt.Requests[0].Text,
                      QStringLiteral("Are you sure you want to start a print job with 30 pages?"));
        }
        EXPECT_EQ(QFile::exists(file), c.printed) << c.pages;
        if (c.printed) {
            EXPECT_EQ(PdfPageCount(ReadAll(file)), c.pages);
        }
    }
}

// The wait window's Cancel during a print to the printer (a PDF file as its
// output, over an earlier file) ends it at the next page: no page after it
// is drawn, nothing is written, the earlier file stays and the window says
// so. The same printer then prints the next job whole.
TEST_F(PrintPreview, ACancelledPrintStopsAtTheNextPageAndLeavesNoFile)
{
    const QString file = Path(QStringLiteral("job.pdf"));
    FPrinter.setOutputFileName(file);
    for (const int cancelAt : {1, 2, 3}) {
        SCOPED_TRACE(cancelAt);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("earlier") == 7);
        }
        TScriptedPrompt prompt(mrYes);  // "Do you really want to abort?"
        std::vector<int> drawn;
        QString status;
        TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
            w.RedrawPreview();
            drawn.clear();
            EXPECT_FALSE(w.DoPrintJob(false));
            status = w.StatusLabel()->text();
            w.BtnClose()->click();
        });
        EXPECT_TRUE(FDialog.Execute(
            [&](TPreviewDialog* Sender, TTargetInfo& T) {
                if (Sender && Sender->PrintPages())
                    Sender->PrintPages()->MaxPage = 3;
                for (int p = T.MinPrintPage(); p <= T.MaxPrintPage(); ++p) {
                    if (p > T.MinPrintPage())
                        T.NewPage();
                    if (T.TargetDisplay() != tdPrinter)
                        continue;
                    DrawCancellingAt(T, p, cancelAt, drawn);
                }
            },
            false));
        EXPECT_EQ(drawn, PagesUpTo(cancelAt));
        EXPECT_EQ(ReadAll(file), QByteArray("earlier"));
        EXPECT_EQ(QDir(FDir.path()).entryList({QStringLiteral("job*")}, QDir::Files), QStringList{QStringLiteral("job.pdf")});
        EXPECT_EQ(status, QStringLiteral("Printing cancelled. Click on \"Close\" to exit."));
        EXPECT_EQ(FPrinter.outputFileName(), file);
    }
    TScriptedPrompt prompt;
    FPages.Pages = 3;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false, apmPrintHide));
    EXPECT_EQ(PdfPageCount(ReadAll(file)), 3);
    EXPECT_TRUE(prompt.Requests.empty());
}

TEST_F(PrintPreview, PrintDialogRangeIsLimited)
{
    const QString file = Path(QStringLiteral("range.pdf"));
    FPrinter.setOutputFileName(file);
    FPages.Pages = 5;
    TScriptedPrompt prompt;
    // The user picks pages 4 to 9 of 5: limited to 4..5.
    TfmPrintPreview::SetPrintDialogRunner([](QPrintDialog& d) {
        d.setPrintRange(QAbstractPrintDialog::PageRange);
        d.printer()->setFromTo(4, 9);
        return int(QDialog::Accepted);
    });
    int dialogResult = -1;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.RedrawPreview();  // the callback tells the page count
        dialogResult = w.DoPrintJob(true);
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
    EXPECT_EQ(dialogResult, 1);
    EXPECT_EQ(PdfPageCount(ReadAll(file)), 2);
    EXPECT_EQ(std::vector<int>(FPages.Drawn.end() - 2, FPages.Drawn.end()), (std::vector<int>{4, 5}));

}

TEST_F(PrintPreview, PrintingWithoutAPrinterSaysSo)
{
    if (PrinterInstalled())
        GTEST_SKIP() << "a printer is installed here";
    TScriptedPrompt prompt;
    FDialog.Printer = nullptr;
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmPrintHide));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Print function not available. No printer installed.\nThere "
                                                      "must be a printer installed prior to printing."));
    EXPECT_TRUE(FPages.Drawn.empty());
    // The PDF writer stands in for the preview and the PDF file.
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false, apmPDFHide, Path(QStringLiteral("np.pdf"))));
    EXPECT_EQ(PdfPageCount(ReadAll(Path(QStringLiteral("np.pdf")))), 3);
}

// ================================================================ page images

TEST_F(PrintPreview, HiddenPageImagesUseTheStoredSize)
{
    ASSERT_TRUE(StorePngPageImageSize(100, 50, 300));

    TScriptedPrompt prompt;
    ASSERT_TRUE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("name.bmp"))));
    EXPECT_TRUE(prompt.Requests.empty());
    for (int page = 1; page <= 3; ++page) {
        const QString file = Path(QStringLiteral("name_%1.png").arg(page, 3, 10, QLatin1Char('0')));
        QImageReader reader(file);
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << file.toStdString();
        EXPECT_EQ(img.size(), QSize(1181, 591));
        EXPECT_EQ(img.dotsPerMeterX(), 11811);
        EXPECT_EQ(img.dotsPerMeterY(), 11811);
        // The frame at the edges, the bar a page's tenths long.
        EXPECT_EQ(img.pixel(0, 300), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(1180, 300), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(590, 100), qRgb(255, 255, 255));
        const int y = 591 / 4 + 591 / 16;
        EXPECT_EQ(img.pixel(1181 * page / 10 - 10, y), qRgb(0, 0, 0)) << page;
        EXPECT_EQ(img.pixel(1181 * page / 10 + 10, y), qRgb(255, 255, 255)) << page;
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("name_004.png"))));
}

TEST_F(PrintPreview, FailingSaveStopsThePageImages)
{
    TScriptedPrompt prompt;
    QFile blocker(Path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("file/img.bmp"))));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(QStringLiteral("Could not save ")));
    EXPECT_TRUE(prompt.Requests[0].Text.endsWith(
        QStringLiteral("\n%1 is a file, not a folder.").arg(Path(QStringLiteral("file")))))
        << prompt.Requests[0].Text.toStdString();
    EXPECT_EQ(FPages.Drawn, (std::vector<int>{1}));
}

// The caller's cancel stops a hidden page image's save: no file, no
// message, the pages after it not drawn; without a cancel it is written.
TEST_F(PrintPreview, HiddenPageImageStopsOnTheCallersCancel)
{
    ASSERT_TRUE(StorePngPageImageSize(100, 50, 300));
    TScriptedPrompt prompt;
    bool cancelled = true;
    FDialog.AutoStopped = [&] { return cancelled; };
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("stop.png"))));
    EXPECT_TRUE(prompt.Requests.empty());
    EXPECT_TRUE(FPages.Drawn.empty());  // stopped before its first page is drawn
    const QStringList left = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();

    cancelled = false;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("stop.png"))));
    EXPECT_EQ(QImage(Path(QStringLiteral("stop_003.png"))).size(), QSize(1181, 591));
}

TEST_F(PrintPreview, EditedExportSizeIsLimited)
{
    // A hand-edited size of 1e9 pixels at 100000 dpi is limited to sane
    // values before any bitmap is made.
    {
        auto r = TUserRegistry::CreateGeneral(QStringLiteral("Print Settings"), true);
        r->WriteInteger(QStringLiteral("ExpBmpDimUnits"), 0);
        r->WriteInteger(QStringLiteral("ExpBmpResolution"), 100000);
        r->WriteFloat(QStringLiteral("ExpBmpWidth"), -1);
        r->WriteFloat(QStringLiteral("ExpBmpHeight"), std::numeric_limits<double>::quiet_NaN());
        r->WriteInteger(QStringLiteral("ExpBmpPixelFormat"), 99);
        r->WriteInteger(QStringLiteral("imgDefault"), 2);
        ASSERT_TRUE(r->Flush());
    }
    FPages.Pages = 1;
    TScriptedPrompt prompt;
    ASSERT_TRUE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("one.png"))));
    const QImage img(Path(QStringLiteral("one.png")));
    // sizes that are no numbers fall back to the default page image
    EXPECT_EQ(img.size(), QSize(1280, 960));
    EXPECT_EQ(img.dotsPerMeterX(), 23622);

    // A size no memory holds: the export's error message, no file, false.
    {
        auto r = TUserRegistry::CreateGeneral(QStringLiteral("Print Settings"), true);
        r->WriteFloat(QStringLiteral("ExpBmpWidth"), 200000);
        r->WriteFloat(QStringLiteral("ExpBmpHeight"), 200000);
        ASSERT_TRUE(r->Flush());
    }
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmJPGHide, Path(QStringLiteral("huge.png"))));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_TRUE(prompt.Requests[0].Text.startsWith(QStringLiteral("Unexpected error occurred during image creation.")));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("huge.png"))));
}

// ================================================================ the window

TEST_F(PrintPreview, PreviewPictureFollowsTheLayout)
{
    bool ran = false;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        ran = true;
        w.resize(700, 560);
        w.show();
        w.RedrawPreview();
        const QImage& img = w.PreviewImage();
        ASSERT_FALSE(img.isNull());
        const TPreviewGeometry g =
            CalcPreviewGeometry(w.Layout(), w.ScrollBox()->maximumViewportSize(), w.ScrollBox()->logicalDpiX() / 24, 1);
        ASSERT_TRUE(g.Valid);
        EXPECT_EQ(img.size(), g.ImageSize);
        const QRgb box = qRgb(155, 154, 179), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        // The scroll-box colour left of the shadow below the paper, the
        // shadow right of the paper, the paper white (the PDF writer prints
        // to the edge).
        EXPECT_EQ(img.pixel(1, img.height() - 1), box);
        EXPECT_EQ(img.pixel(g.Paper.right() + 2, g.Paper.center().y()), black);
        EXPECT_EQ(img.pixel(g.Paper.left() + 2, g.Paper.top() + 2), white);
        // The printed area: centred, fitted (20 mm from the edges), framed
        // by the control; page 1 has a bar of a tenth of the width.
        const QRect p = g.Printed;
        EXPECT_EQ(img.pixel(p.left(), p.center().y()), black);
        EXPECT_EQ(img.pixel(p.right(), p.center().y()), black);
        EXPECT_EQ(img.pixel(p.left() - 2, p.center().y()), white);
        const int y = p.top() + p.height() / 4 + p.height() / 16;
        EXPECT_EQ(img.pixel(p.left() + p.width() * 5 / 100, y), black);
        EXPECT_EQ(img.pixel(p.left() + p.width() * 15 / 100, y), white);
        // Page 2: the bar grows.
        w.NextPage();
        EXPECT_EQ(w.PrintPages().CurrentPage, 2);
        EXPECT_EQ(w.PreviewImage().pixel(p.left() + p.width() * 15 / 100, y), black);
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
    EXPECT_TRUE(ran);
    // Close stores the layout.
    TPrintInfoRecord stored;
    int32_t orientation = -1;
    ASSERT_TRUE(LoadPrintInfo(stored, false, orientation));
    EXPECT_EQ(orientation, 0);
    EXPECT_TRUE(stored.FitOnPage);
    EXPECT_NEAR(stored.WidthMM, 169.9, 0.1);
}

TEST_F(PrintPreview, PageCounterAndCurrentPage)
{
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.RedrawPreview();
        EXPECT_EQ(w.PageLabel()->text(), QStringLiteral("Page 1 of 3"));
        EXPECT_FALSE(w.UpDown()->isHidden());
        w.ShowPage(3);
        EXPECT_EQ(w.PageLabel()->text(), QStringLiteral("Page 3 of 3"));
        w.NextPage();  // beeps, stays
        EXPECT_EQ(w.PrintPages().CurrentPage, 3);
        // The program now has two pages: the current page follows.
        FPages.Pages = 2;
        w.RedrawPreview();
        EXPECT_EQ(w.PrintPages().CurrentPage, 2);
        EXPECT_EQ(w.PageLabel()->text(), QStringLiteral("Page 2 of 2"));
        FPages.Pages = 1;
        w.RedrawPreview();
        w.RedrawPreview();
        EXPECT_EQ(w.PageLabel()->text(), QStringLiteral("Page 1 of 1"));
        EXPECT_TRUE(w.UpDown()->isHidden());
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
}

// The picture of the window that shows is drawn with its events served
// between the page's controls. A zoom and a page asked meanwhile never draw
// inside the drawing: it stops and the last request is drawn, the picture
// the one drawn in one go; a close or the window deleted meanwhile ends the
// drawing, the picture shown kept.
TEST_F(PrintPreview, RequestsWhileThePictureIsDrawnFollowItAndACloseEndsIt)
{
    int depth = 0, deepest = 0, started = 0, finished = 0;
    // posted in the next preview's, or output's, first serve
    std::function<void()> during, duringOutput;
    const TOnPrintEvent print = [&](TPreviewDialog* D, TTargetInfo& T) {
        if (D && D->PrintPages())
            D->PrintPages()->MaxPage = 3;
        deepest = std::max(deepest, ++depth);
        ++started;
        struct TBack {
            int& D;
            ~TBack() { --D; }
        } back{depth};
        FPages.Control.Page = T.MinPrintPage();
        FPages.Control.Print(&T);
        if (std::function<void()>& next = T.TargetDisplay() == tdPreview ? during : duringOutput)
            QTimer::singleShot(0, std::exchange(next, {}));
        T.Canvas()->ServeEvents();  // as between two controls
        ++finished;
    };
    const auto drawn = [&](TfmPrintPreview& w) {
        started = finished = 0;
        w.RedrawPreview();
    };
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.resize(700, 560);
        w.show();
        drawn(w);
        const QImage first = w.PreviewImage();
        ASSERT_FALSE(first.isNull());
        during = [&] {
            w.SetUserScale(2);
            w.NextPage();
        };
        drawn(w);
        EXPECT_EQ(deepest, 1);
        EXPECT_EQ(started, 2);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(w.UserScale(), 2);
        EXPECT_EQ(w.PageLabel()->text(), QStringLiteral("Page 2 of 3"));
        const QImage served = w.PreviewImage();
        EXPECT_GT(served.width(), first.width());
        // closed while drawn: the drawing ends there
        during = [&] { w.BtnClose()->click(); };
        drawn(w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(started, 1);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(w.PreviewImage() == served);
        // the hidden window draws in one go: the same picture
        drawn(w);
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(w.PreviewImage() == served);
    });
    EXPECT_TRUE(FDialog.Execute(print, false));
    EXPECT_EQ(deepest, 1);

    // the shown window's page images: a preview asked meanwhile (a resize's
    // timer) is not drawn inside the export's drawing
    ASSERT_TRUE(StorePngPageImageSize(50, 25, 100));
    TfmPrintPreview::SetPreviewRunner({});
    deepest = 0;
    duringOutput = [&] { FDialog.Window()->RedrawPreview(); };
    EXPECT_TRUE(FDialog.Execute(print, false, apmJPG, Path(QStringLiteral("auto.png"))));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("auto_003.png"))));
    EXPECT_EQ(deepest, 1);

    // deleted while drawn
    auto* w = new TfmPrintPreview;
    const QPointer<TfmPrintPreview> alive(w);
    w->SetPrinter(&FPrinter);
    w->OnPrint = print;
    w->resize(700, 560);
    w->show();
    during = [w] { delete w; };
    drawn(*w);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 0);
    delete alive.data();
}

// A drawing of the preview that goes on (a large 3-D view on a software
// renderer takes seconds): after a while the settings and the outputs are
// disabled, so a click on Print starts no output inside it, while Close
// stays enabled and ends it; afterwards everything is enabled again.
TEST_F(PrintPreview, ALongDrawingDisablesTheOutputsAndCloseEndsIt)
{
    bool closeNow = false;
    int prints = 0;
    const TOnPrintEvent print = [&](TPreviewDialog*, TTargetInfo& T) {
        if (T.TargetDisplay() != tdPreview) {
            ++prints;
            return;
        }
        FPages.Control.Page = 1;
        FPages.Control.Print(&T);
        QElapsedTimer clock;
        clock.start();
        // a control's steps, each serving the event loop, until the test
        // has seen what it looks for (or a limit)
        while (!closeNow && clock.elapsed() < 20000)
            T.Canvas()->ServeEvents();
    };
    // a click of the mouse as the user makes it (a disabled button takes none)
    const auto click = [](QWidget* B) {
        const QPointF at = QRectF(B->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, B->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, B->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(B, &press);
        QApplication::sendEvent(B, &release);
    };
    struct TSeen {
        bool PrintDisabled = false, BitmapDisabled = false, EditDisabled = false, CloseEnabled = false;
    } seen;
    bool enabledAfter = false;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.resize(700, 560);
        w.show();
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (w.BtnPrint()->isEnabled())
                return;
            seen.PrintDisabled = true;
            seen.BitmapDisabled = !w.BtnBitmap()->isEnabled();
            seen.EditDisabled = !w.CbFit()->isEnabled();
            seen.CloseEnabled = w.BtnClose()->isEnabled();
            EXPECT_TRUE(w.grab().toImage().save(OutPath(QStringLiteral("print_preview_drawing.png"))));
            click(w.BtnPrint());  // no output inside the drawing
            closeNow = true;
            click(w.BtnClose());
        });
        poll.start();
        w.RedrawPreview();
        poll.stop();
        enabledAfter = w.BtnPrint()->isEnabled() && w.CbFit()->isEnabled();
    });
    FDialog.Execute(print, false);
    EXPECT_TRUE(seen.PrintDisabled);
    EXPECT_TRUE(seen.BitmapDisabled);
    EXPECT_TRUE(seen.EditDisabled);
    EXPECT_TRUE(seen.CloseEnabled);
    EXPECT_EQ(prints, 0);
    EXPECT_TRUE(enabledAfter);
}

// On a screen of ratio 2 the page is drawn in the screen's pixels: twice
// the picture of the same panel at ratio 1, its frame as sharp as there.
TEST_F(PrintPreview, SharpPageAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.resize(700, 560);
        w.show();
        ASSERT_EQ(w.devicePixelRatioF(), 2.0);
        w.RedrawPreview();
        const QImage& img = w.PreviewImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.devicePixelRatio(), 2.0);
        const QSize room = w.ScrollBox()->maximumViewportSize() * 2;
        const TPreviewGeometry g = CalcPreviewGeometry(w.Layout(), room, w.ScrollBox()->logicalDpiX() / 12, 1);
        ASSERT_TRUE(g.Valid);
        EXPECT_EQ(img.size(), g.ImageSize);
        EXPECT_EQ(w.PreviewLabel()->pixmap().devicePixelRatio(), 2.0);
        // the control's frame: one sharp black line of device pixels, white
        // right inside it
        const QRect p = g.Printed;
        EXPECT_EQ(img.pixel(p.left(), p.center().y()), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(p.left() + 2, p.center().y()), qRgb(255, 255, 255));
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
}

TEST(PrintPreviewScaled, SharpPageAtRatio2)
{
    RunScaled(QStringLiteral("PrintPreview.SharpPageAtRatio2Child"), 1);
}

// A touch pad's small wheel steps are summed into notches of 120 units:
// one notch turns one page, Ctrl plus one notch zooms one step.
TEST_F(PrintPreview, WheelStepsAreSummedIntoNotches)
{
    FPages.Pages = 9;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.RedrawPreview();
        auto wheel = [&w](int dy, Qt::KeyboardModifiers m) {
            const QPointF at(10, 10);
            QWheelEvent e(at, w.PreviewLabel()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, m,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.PreviewLabel(), &e);
        };
        // a gentle swipe: eight steps of 15 units down, one notch
        for (int i = 0; i < 8; ++i)
            wheel(-15, Qt::NoModifier);
        EXPECT_EQ(w.PrintPages().CurrentPage, 2);
        wheel(-60, Qt::NoModifier);
        EXPECT_EQ(w.PrintPages().CurrentPage, 2) << "half a notch";
        wheel(-300, Qt::NoModifier);
        EXPECT_EQ(w.PrintPages().CurrentPage, 5) << "three notches and the half";
        wheel(120, Qt::NoModifier);
        EXPECT_EQ(w.PrintPages().CurrentPage, 4);
        // zoom sums apart from the pages
        for (int i = 0; i < 7; ++i)
            wheel(15, Qt::ControlModifier);
        EXPECT_EQ(w.UserScale(), 1);
        wheel(15, Qt::ControlModifier);
        EXPECT_EQ(w.UserScale(), 2);
        EXPECT_EQ(w.PrintPages().CurrentPage, 4);
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
}

TEST_F(PrintPreview, EditsUnitsAndTheMinimumWidth)
{
    TScriptedPrompt prompt;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        EXPECT_TRUE(w.BtnPrint()->isEnabled());
        EXPECT_FALSE(w.BtnBitmap()->isEnabled());  // page images not allowed here
        EXPECT_FALSE(w.EdWidth()->isEnabled());    // fit is on
        w.CbFit()->click();
        w.CbCenter()->click();
        EXPECT_TRUE(w.EdWidth()->isEnabled());
        w.EdWidth()->setText(QStringLiteral("100"));
        Q_EMIT w.EdWidth()->textEdited(w.EdWidth()->text());
        EXPECT_FLOAT_EQ(w.PrintInfo().WidthMM, 100);
        w.RbMil()->click();
        EXPECT_EQ(w.EdWidth()->text(), QStringLiteral("3937"));
        w.EdWidth()->setText(QStringLiteral("1000"));
        Q_EMIT w.EdWidth()->textEdited(w.EdWidth()->text());
        EXPECT_FLOAT_EQ(w.PrintInfo().WidthMM, 25.4f);
        w.RbMM()->click();
        // An empty width counts as 0 and the print is refused.
        w.EdWidth()->setText(QString());
        Q_EMIT w.EdWidth()->textEdited(w.EdWidth()->text());
        EXPECT_FALSE(w.DoPrintJob(false));
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Minimum width: 1 mm !"));
    EXPECT_TRUE(FPages.Drawn.empty());
}

TEST_F(PrintPreview, OrientationTurnsThePaperAndTheArea)
{
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.CbFit()->click();
        w.EdWidth()->setText(QStringLiteral("150"));
        Q_EMIT w.EdWidth()->textEdited(w.EdWidth()->text());
        w.EdHeight()->setText(QStringLiteral("60"));
        Q_EMIT w.EdHeight()->textEdited(w.EdHeight()->text());
        w.RbLandscape()->click();
        EXPECT_EQ(FPrinter.pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_GT(w.Layout().Metrics.HorzSizePix, w.Layout().Metrics.VertSizePix);
        EXPECT_FLOAT_EQ(w.PrintInfo().WidthMM, 60);
        EXPECT_FLOAT_EQ(w.PrintInfo().HeightMM, 150);
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));
    TPrintInfoRecord stored;
    int32_t orientation = -1;
    ASSERT_TRUE(LoadPrintInfo(stored, false, orientation));
    EXPECT_EQ(orientation, 1);
}

// The window as a user sees it, for a look by eye.
TEST_F(PrintPreview, WindowPicture)
{
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.show();
        QCoreApplication::processEvents();
        w.RedrawPreview();
        const QImage shot = w.grab().toImage();
        EXPECT_TRUE(shot.save(OutPath(QStringLiteral("print_preview.png"))));
        w.BtnClose()->click();
    });
    FDialog.HasFileInfo = true;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false));

    // Landscape, mil, a fixed-size bitmap at ratio 1 : 2.
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.show();
        QCoreApplication::processEvents();
        w.RbLandscape()->click();
        w.RbMil()->click();
        w.CbRatio()->setCurrentIndex(int(pr2));
        Q_EMIT w.CbRatio()->activated(int(pr2));
        EXPECT_FALSE(w.RatioLabel()->isHidden());
        EXPECT_FALSE(w.CbFit()->isChecked());
        w.RedrawPreview();
        EXPECT_TRUE(w.grab().toImage().save(OutPath(QStringLiteral("print_preview_fixed.png"))));
        w.BtnClose()->click();
    });
    FDialog.HasFileInfo = false;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false, apmManual, QString(), {}, 800, 600));
}

// The "&Bitmap..." road with the bitmap-export dialogs answered by the test.
TEST_F(PrintPreview, InteractivePageImages)
{
    FPrinter.setResolution(100);  // small images
    struct TAsked {
        bool AllowClipboard = false;
        TBitmapSizeInfo Size;
        std::vector<QString> Infos;
    } asked;
    bool toFile = false;
    QString file;
    TPageImageUI ui;
    ui.Setup = [&](QWidget*, TBitmapSizeInfo& Size, bool& SaveToFile, bool AllowClipboard, TSaveDialogImage& Dialog,
                   TSaveOptionsImage& Options) {
        asked.AllowClipboard = AllowClipboard;
        asked.Size = Size;
        SaveToFile = toFile;
        Dialog.SetFileName(file);
        Options.SelectedType = TValidImageFormat::vifPNG;
        return true;
    };
    ui.ShowExportInfo = [&](const QString& FileName, bool) { asked.Infos.push_back(FileName); };
    const TPageImageUI old = SetPageImageUI(ui);
    int choice = 1;
    const TDialogRunner oldRunner = SetDialogRunner([&](TScaledDialogForm& d) {
        d.findChildren<QRadioButton*>().at(choice)->setChecked(true);
        return int(mrOk);
    });
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        EXPECT_TRUE(w.BtnBitmap()->isEnabled());
        w.BtnBitmap()->click();
        w.BtnClose()->click();
    });

    // One page, sized from the print settings, to the clipboard.
    FPages.Pages = 1;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), true));
    EXPECT_TRUE(asked.AllowClipboard);
    EXPECT_EQ(asked.Size.DimUnits, TDimensionUnits::dimMM);
    EXPECT_EQ(asked.Size.Resolution, 100);
    EXPECT_NEAR(asked.Size.Width, 169.8, 0.1);
    EXPECT_EQ(asked.Infos, (std::vector<QString>{QString()}));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(669, 1012));

    // Three pages from the stored size: files only, no message per page.
    TBitmapSizeInfo size;
    size.Width = 200;
    size.Height = 100;
    size.Resolution = 96;
    size.PixelFormat = 2;
    ASSERT_TRUE(SaveBitmapSizeInfo(size));
    FPages.Pages = 3;
    choice = 0;
    toFile = false;  // the clipboard is no choice for several pages
    file = Path(QStringLiteral("pic.bmp"));
    asked = TAsked();
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), true));
    EXPECT_FALSE(asked.AllowClipboard);
    EXPECT_TRUE(asked.Infos.empty());
    for (int page = 1; page <= 3; ++page) {
        QImageReader reader(Path(QStringLiteral("pic_%1.png").arg(page, 3, 10, QLatin1Char('0'))));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << page;
        EXPECT_EQ(img.size(), QSize(200, 100));
        EXPECT_EQ(img.format(), QImage::Format_Indexed8);  // 8 bits: quantised to a palette
    }
    EXPECT_EQ(GetBitmapFileName(), Path(QStringLiteral("pic.bmp")));

    SetDialogRunner(oldRunner);
    SetPageImageUI(old);
}

// "Use currently specified print settings" proposes a size that the
// bitmap settings then accept as they stand, for upright and turned paper
// of a large and a small sheet: the smallest legible size follows the
// page's orientation, and a page smaller than it is proposed enlarged in
// its proportions.
TEST_F(PrintPreview, PrintSettingsProposalIsAccepted)
{
    const struct {
        const char* name;
        QPageSize::PageSizeId paper;
        bool landscape;
        bool ownSize;  // proposed at the page's own size
    } cases[] = {
        {"A4 portrait", QPageSize::A4, false, true},
        {"A4 landscape", QPageSize::A4, true, true},
        {"A6 portrait", QPageSize::A6, false, false},
        {"A6 landscape", QPageSize::A6, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FPrinter.setPageSize(QPageSize(k.paper));
        TScriptedPrompt prompt;
        TBitmapSizeInfo proposed;
        QSizeF page;  // the page's size in the preview's layout (mm)
        bool accepted = false, setupShown = false;
        const TDialogRunner oldRunner = SetDialogRunner([&](TScaledDialogForm& d) {
            if (auto* setup = dynamic_cast<TfmBitmapSetup*>(&d)) {
                setupShown = true;
                proposed = setup->GrpExpBmp()->SizeInfo();
                setup->show();
                QApplication::processEvents();
                EXPECT_TRUE(setup->grab().toImage().save(
                    OutPath(QStringLiteral("print_settings_proposal_%1.png").arg(&k - cases))));
                // what Save... checks first
                accepted = setup->GrpExpBmp()->CheckBitmapSizeInRange();
                return int(mrCancel);
            }
            d.findChildren<QRadioButton*>().at(1)->setChecked(true);
            return int(mrOk);
        });
        TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
            (k.landscape ? w.RbLandscape() : w.RbPortrait())->click();
            QApplication::processEvents();
            page = QSizeF(w.PrintInfo().WidthMM, w.PrintInfo().HeightMM);
            w.BtnBitmap()->click();
            w.BtnClose()->click();
        });
        FPages.Pages = 1;
        FDialog.Execute(FPages.Callback(), true);
        SetDialogRunner(oldRunner);
        ASSERT_TRUE(setupShown);
        EXPECT_TRUE(accepted) << proposed.Width << " x " << proposed.Height << " mm at " << proposed.Resolution
                              << " dpi";
        for (const TPromptRequest& r : prompt.Requests)
            ADD_FAILURE() << r.Text.toStdString();
        EXPECT_EQ(proposed.DimUnits, TDimensionUnits::dimMM);
        EXPECT_EQ(page.height() > page.width(), !k.landscape) << page.width() << " x " << page.height();
        if (k.ownSize) {
            EXPECT_NEAR(proposed.Width, page.width(), 0.1);
            EXPECT_NEAR(proposed.Height, page.height(), 0.1);
            EXPECT_EQ(proposed.Resolution, 600);
        } else {
            // enlarged, in the page's proportions
            EXPECT_GT(proposed.Width, page.width());
            EXPECT_NEAR(proposed.Width / proposed.Height, page.width() / page.height(), 0.01);
        }
    }
}

// "Print to Bitmap" draws behind a wait window whose Cancel ends it at the
// page being drawn: the pages before it are saved, that page and the ones
// after it are not (an earlier file of its name stays), and the window says
// so. The next export is whole.
TEST_F(PrintPreview, ACancelledPageImageStopsAtItsPageAndSavesNoMore)
{
    FPrinter.setResolution(100);
    TBitmapSizeInfo size;
    size.Width = 200;
    size.Height = 100;
    size.Resolution = 96;
    size.PixelFormat = 4;  // 24 bits: no colour reduction after the drawing
    ASSERT_TRUE(SaveBitmapSizeInfo(size));
    TPageImageUI ui;
    ui.Setup = [&](QWidget*, TBitmapSizeInfo&, bool& SaveToFile, bool, TSaveDialogImage& Dialog,
                   TSaveOptionsImage& Options) {
        SaveToFile = true;
        Dialog.SetFileName(Path(QStringLiteral("pic.png")));
        Options.SelectedType = TValidImageFormat::vifPNG;
        return true;
    };
    ui.ShowExportInfo = [](const QString&, bool) {};
    const TPageImageUI old = SetPageImageUI(ui);
    const TDialogRunner oldRunner = SetDialogRunner([](TScaledDialogForm&) { return int(mrOk); });
    const auto image = [&](int page) { return Path(QStringLiteral("pic_%1.png").arg(page, 3, 10, QLatin1Char('0'))); };
    for (const int cancelAt : {1, 2, 3}) {
        SCOPED_TRACE(cancelAt);
        for (int page = 1; page <= 3; ++page)
            QFile::remove(image(page));
        {
            QFile f(image(cancelAt));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("earlier") == 7);
        }
        TScriptedPrompt prompt(mrYes);  // "Do you really want to abort?"
        std::vector<int> drawn;
        QString status;
        TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
            w.RedrawPreview();
            drawn.clear();
            w.BtnBitmap()->click();
            status = w.StatusLabel()->text();
            w.BtnClose()->click();
        });
        EXPECT_TRUE(FDialog.Execute(
            [&](TPreviewDialog* Sender, TTargetInfo& T) {
                if (Sender && Sender->PrintPages())
                    Sender->PrintPages()->MaxPage = 3;
                if (T.TargetDisplay() != tdBitmap)
                    return;
                DrawCancellingAt(T, T.MinPrintPage(), cancelAt, drawn, [&](TfmWait& Wait) {
                    if (cancelAt == 2) {
                        EXPECT_TRUE(Wait.grab().toImage().save(OutPath(QStringLiteral("page_image_wait.png"))));
                    }
                });
            },
            true));
        EXPECT_EQ(drawn, PagesUpTo(cancelAt));
        for (int page = 1; page < cancelAt; ++page)
            EXPECT_EQ(QImage(image(page)).size(), QSize(200, 100)) << page;
        EXPECT_EQ(ReadAll(image(cancelAt)), QByteArray("earlier"));
        for (int page = cancelAt + 1; page <= 3; ++page)
            EXPECT_FALSE(QFile::exists(image(page))) << page;
        EXPECT_EQ(status, QStringLiteral("Bitmap cancelled. Click on \"Close\" to exit."));
    }
    TScriptedPrompt prompt;
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.BtnBitmap()->click();
        w.BtnClose()->click();
    });
    FPages.Pages = 3;
    for (int page = 1; page <= 3; ++page)
        QFile::remove(image(page));
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), true));
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(QImage(image(page)).size(), QSize(200, 100)) << page;
    SetDialogRunner(oldRunner);
    SetPageImageUI(old);
}

// With the viewport preview the callback draws in printer pixels; the
// picture lands in the same place.
TEST_F(PrintPreview, ViewportPreviewDrawsInPrinterPixels)
{
    FDialog.UseViewportPreview = true;
    std::vector<int> ppis;
    TPrintedPages pages;
    TOnPrintEvent inner = pages.Callback();
    TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
        w.resize(700, 560);
        w.show();
        w.RedrawPreview();
        const TPreviewGeometry g =
            CalcPreviewGeometry(w.Layout(), w.ScrollBox()->maximumViewportSize(), w.ScrollBox()->logicalDpiX() / 24, 1);
        const QImage& img = w.PreviewImage();
        const QRect p = g.Printed;
        // The frame within a pixel of the area's edges (its width rounds).
        auto blackNear = [&](int x, int y) {
            return img.pixel(x - 1, y) == qRgb(0, 0, 0) || img.pixel(x, y) == qRgb(0, 0, 0) ||
                   img.pixel(x + 1, y) == qRgb(0, 0, 0);
        };
        EXPECT_TRUE(blackNear(p.left(), p.center().y()));
        EXPECT_TRUE(blackNear(p.right(), p.center().y()));
        EXPECT_EQ(img.pixel(p.left() + 3, p.center().y()), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(p.left() + p.width() * 5 / 100, p.top() + p.height() * 5 / 16), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(p.center().x(), p.top() + p.height() / 8), qRgb(255, 255, 255));
        w.BtnClose()->click();
    });
    EXPECT_TRUE(FDialog.Execute(
        [&](TPreviewDialog* s, TTargetInfo& t) {
            ppis.push_back(t.PixelsPerInch());
            inner(s, t);
        },
        false));
    ASSERT_FALSE(ppis.empty());
    EXPECT_EQ(ppis.back(), 600);
}

// The shown automatic mode: the window opens, exports the pages, closes
// itself and answers the export's result.
TEST_F(PrintPreview, ShownAutomaticPageImagesCloseTheWindow)
{
    ASSERT_TRUE(StorePngPageImageSize(50, 25, 100));
    TScriptedPrompt prompt;
    EXPECT_TRUE(FDialog.Execute(FPages.Callback(), false, apmJPG, Path(QStringLiteral("auto.png"))));
    EXPECT_TRUE(prompt.Requests.empty());
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(QImage(Path(QStringLiteral("auto_%1.png").arg(page, 3, 10, QLatin1Char('0')))).size(), QSize(197, 98))
            << page;
    // A failing export answers false.
    EXPECT_FALSE(FDialog.Execute(FPages.Callback(), false, apmJPG, Path(QStringLiteral("auto.png/x.png"))));
}

// Every output of the preview ends with a status that tells how it ended:
// done, or failed when it failed, and its box names the system's reason.
// A table over the print to a file (a PDF, through the print dialog) and
// the page image in each format, each to a writable folder, to a full disk
// and to a name a folder is in the way of.
TEST_F(PrintPreview, TheStatusTellsHowEachOutputEnded)
{
    fulldisk::TFullFolder full;
    if (!full.Ready())
        std::fprintf(stderr, "the full-disk cases are left out: %s\n", full.Why().c_str());
    FPrinter.setResolution(100);  // small page images
    FPages.Pages = 1;
    struct Output {
        const char* Name;
        bool Print;
        TValidImageFormat Format;
        const char* Ext;
    };
    const Output outputs[] = {
        {"print to a PDF file", true, TValidImageFormat::vifBMP, ".pdf"},
        {"page image, BMP", false, TValidImageFormat::vifBMP, ".bmp"},
        {"page image, JPG", false, TValidImageFormat::vifJPG, ".jpg"},
        {"page image, PNG", false, TValidImageFormat::vifPNG, ".png"},
    };
    enum TTarget { tWritable, tFullDisk, tFolderInTheWay };
    const QString done[] = {QStringLiteral("Printing done. Click on \"Close\" to exit."),
                            QStringLiteral("Bitmap completed. Click on \"Close\" to exit.")};
    const QString failed[] = {QStringLiteral("Printing failed. Click on \"Close\" to exit."),
                              QStringLiteral("Bitmap failed. Click on \"Close\" to exit.")};
    int n = 0;
    for (const Output& o : outputs)
        for (const TTarget target : {tWritable, tFullDisk, tFolderInTheWay}) {
            const char* where = target == tWritable ? "a writable folder" : target == tFullDisk ? "a full disk"
                                                                                               : "a folder in the way";
            SCOPED_TRACE(std::string(o.Name) + " to " + where);
            if (target == tFullDisk && !full.Ready())
                continue;
            const QString stem = QStringLiteral("out%1").arg(++n);
            const QString file = (target == tFullDisk ? full.FilePath(stem) : Path(stem)) + QString::fromLatin1(o.Ext);
            if (target == tFolderInTheWay) {
                ASSERT_TRUE(QDir().mkpath(file));
            }
            TScriptedPrompt prompt(mrOk);
            prompt.Answers = {};
            TPageImageUI ui = GetPageImageUI();
            ui.Setup = [&](QWidget*, TBitmapSizeInfo&, bool& SaveToFile, bool, TSaveDialogImage& Dialog,
                           TSaveOptionsImage& Options) {
                SaveToFile = true;
                Dialog.SetFileName(file);
                Options.SelectedType = o.Format;
                return true;
            };
            ui.ShowExportInfo = [](const QString&, bool) {};
            const TPageImageUI old = SetPageImageUI(ui);
            const TDialogRunner oldRunner = SetDialogRunner([](TScaledDialogForm&) { return int(mrOk); });
            TfmPrintPreview::SetPrintDialogRunner([&](QPrintDialog& d) {
                d.printer()->setOutputFileName(file);
                return int(QDialog::Accepted);
            });
            QString status;
            TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
                w.RedrawPreview();
                if (o.Print)
                    w.DoPrintJob(true);
                else
                    w.BtnBitmap()->click();
                status = w.StatusLabel()->text();
                if (target == tFullDisk)
                    w.grab().save(OutPath(QStringLiteral("preview_status_%1.png").arg(o.Print ? "print" : "image")));
                w.BtnClose()->click();
            });
            FDialog.Execute(FPages.Callback(), true);
            SetDialogRunner(oldRunner);
            SetPageImageUI(old);
            FPrinter.setOutputFileName(QString());
            EXPECT_EQ(status.toStdString(),
                      (target == tWritable ? done[o.Print ? 0 : 1] : failed[o.Print ? 0 : 1]).toStdString());
            QStringList errors;
            for (const TPromptRequest& r : prompt.Requests)
                if (r.Type == TMsgDlgType::mtError)
                    errors << r.Text;
            if (target == tWritable) {
                EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
                EXPECT_GT(QFileInfo(file).size(), 0);
                continue;
            }
            // one box, with the system's reason of the failure
            ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
            const QString reason = target == tFullDisk ? QStringLiteral("No space left on device")
                                                       : QStringLiteral("%1 is a folder.").arg(file);
            EXPECT_TRUE(errors[0].endsWith(reason)) << errors[0].toStdString();
            EXPECT_EQ(QFileInfo(file).isDir(), target == tFolderInTheWay);
        }
}
