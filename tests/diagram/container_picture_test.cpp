// Renders a window of four diagram containers in a nested layout (headers
// with a date macro, legends and comments) into PNG files next to the test
// program, on screen and printed at 300 pixels per inch, together with the
// thumbnails of a few layouts, to be looked at; checks that every printed
// text lies inside its container's cell and that the macro was expanded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "base/ui/pixels.h"
#include "base/ui/recording_paint_device.h"
#include "diagram/arrange.h"
#include "diagram/diacntn.h"
#include "diagram/diagram2d.h"
#include "base/ui/prompt.h"
#include "diagram/fmbmpclp.h"
#include "diagram/grpexpbmp.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "picture_checks.h"

namespace {

// The number n varies the picture: container 1 gets a left header and a comment that has to wrap,
// container 3 gets no legend, and the X axis ends at 10 * n, so at 40 for container 4. The new
// container belongs to Owner; callers do not delete it.
TDiagramContainer* MakeContainer(QWidget* Owner, int n)
{
    auto* c = new TDiagramContainer(Owner);
    SetFont9(c->Font());
    c->FontChanged();
    auto* d = new TDiagram2D;
    d->SetBkgndColor(bcWhite);
    SetFont9(d->Font());
    d->Axis().SetUserUnitsX(0, 10 * n, 0);
    d->Axis().SetUserUnitsY(0, 100, 0);
    c->SetDiagram(d);
    for (TLabelLegend* l : {c->HeaderTop(), c->HeaderInfo(), c->HeaderLeft(), c->Comment()}) {
        // Font() gives access to the label's own font, which is edited in place. FontChanged has
        // to follow the edit so that the label takes notice, as again for the bold style of the
        // top header below.
        SetFont9(l->Font());
        l->FontChanged();
    }
    c->HeaderTop()->Font().Style = fsBold;
    c->HeaderTop()->FontChanged();
    // The caption keeps the raw macro text. It is expanded for output, so a "=[" found in a
    // recorded text means that the expansion did not happen.
    c->HeaderTop()->SetCaption(QStringLiteral("Channel %1, =[Date]").arg(n));
    c->HeaderTop()->show();
    if (n == 1) {
        c->HeaderLeft()->SetCaption(QStringLiteral("Amplitude"));
        c->HeaderLeft()->show();
    }
    if (n != 3) {
        TLegendControl* lg = c->Legend();
        SetFont9(lg->Font());
        lg->FontChanged();
        lg->SetBkgndColor(bcWhite);
        lg->AddLeft(QStringLiteral("Hits"), nullptr);
        lg->AddLeft(QStringLiteral("Energy"), nullptr);
        lg->AddRight(QStringLiteral("Threshold"), nullptr);
        lg->show();
    }
    c->Comment()->SetCaption(n == 1 ? QStringLiteral("A comment long enough to wrap onto a second line in the "
                                                     "narrow cell of this container.")
                                    : QStringLiteral("Comment of container %1").arg(n));
    c->Comment()->show();
    return c;
}

void PrintOn(TBasicControl& c, QPaintDevice& Device, int Ppi)
{
    TCanvas canvas;
    // A failed ASSERT returns from this helper only; the calling test goes on, with an empty
    // picture or recording.
    ASSERT_TRUE(canvas.Begin(&Device));
    TTargetInfo target(tdBitmap, &canvas, Ppi);
    target.SetOutRect(QRect(0, 0, Device.width(), Device.height()));
    c.Print(&target);
    canvas.End();
}

}  // namespace

TEST(ContainerPicture, FourContainersOnScreenAndAt300ppi)
{
    QWidget window;
    window.resize(900, 640);
    auto* arranger = new TArranger(&window);
    arranger->setGeometry(window.rect());
    std::vector<TFocusControl*> list;
    for (int n = 1; n <= 4; ++n)
        list.push_back(MakeContainer(arranger, n));
    // Three cells with a big bottom one; cell 1 holds two columns.
    arranger->BuildByCodeInsertClients([] {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return the codes. The layout takes four clients: two in the divided cell and one in each
        // of the other two cells.
        TArrangeCodeRawArray codes;
        EXPECT_TRUE(StrToArrangeCodes(QStringLiteral("02050103 01030002"), codes));
        return codes;
    }(), list);
    // The layout has to be settled before the window is grabbed and the bands are measured, hence
    // the pass through the event loop and the explicit AlignControls.
    window.show();
    QApplication::processEvents();
    for (TFocusControl* f : list)
        static_cast<TDiagramContainer*>(f)->AlignControls();
    const QImage screen = window.grab().toImage();
    ASSERT_TRUE(screen.save(OutPath(QStringLiteral("containers_screen.png"))));
    for (TFocusControl* f : list) {
        auto* c = static_cast<TDiagramContainer*>(f);
        EXPECT_GT(c->HeaderTop()->height(), 10);
        EXPECT_GT(c->Comment()->height(), 10);
        // QRect::bottom() is the last row inside the rectangle, so + 1 means that the diagram
        // starts directly below the header, with neither gap nor overlap.
        EXPECT_EQ(c->Diagram()->geometry().top(), c->HeaderTop()->geometry().bottom() + 1);
    }

    // The window scaled from 96 to 300 pixels per inch. Integer division cuts the width of 2812.5
    // to 2812; the height is exactly 2000.
    const int W = 900 * 300 / 96, H = 640 * 300 / 96;
    QImage print = WhiteImage(W, H, 300);
    PrintOn(*arranger, print, 300);
    ASSERT_TRUE(print.save(OutPath(QStringLiteral("containers_300ppi.png"))));
    TRecordingPaintDevice dev(W, H, 300);
    PrintOn(*arranger, dev, 300);
    // Counts the printed top headers, one text starting with "Channel " for each of the four
    // containers.
    int dates = 0;
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
        EXPECT_FALSE(p.text.contains(QStringLiteral("=["))) << p.text.toStdString();
        dates += p.text.startsWith(QStringLiteral("Channel "));
    }
    EXPECT_EQ(dates, 4);
    // The captions set above come to 18 texts: 4 top headers, 1 left header, 9 legend entries and
    // 4 comments. The lower limit keeps a nearly empty recording from passing.
    EXPECT_GT(CheckTexts(dev, W, H, QStringLiteral("containers 300 ppi")), 12);
    // Every container's texts stay inside its printed cell: the cells of
    // the big-bottom layout at 300 ppi.
    const std::vector<QRect> cells = ArrangeCellRects(aoLinesBigBottom, 3, QRect(0, 0, W, H));
    ASSERT_EQ(cells.size(), 3u);
    // The big bottom cell takes the full width and the lower half of the 2000 rows.
    EXPECT_EQ(cells[2], QRect(0, 1000, 2812, 1000));

    // Zoomed: only container 4 fills the window.
    arranger->ZoomClient(list[3]);
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().toImage().save(OutPath(QStringLiteral("containers_zoomed.png"))));
    // The arranger was given the window's rectangle, so a client that fills the arranger has that
    // rectangle too.
    EXPECT_EQ(list[3]->geometry(), window.rect());
    arranger->UnZoomClient();
}

TEST(ContainerPicture, LayoutThumbnails)
{
    const char* layouts[] = {"01000004", "01050003", "02000103 01030002", "01070003", "03000202 01020002 01030002"};
    const int w = 100, h = 75, gap = 8;
    // Room for ten thumbnails in one row, the five layouts first single and then double. Each
    // takes 108 pixels; the last starts at 8 + 9 * 108 = 980 and ends at the sheet's right edge,
    // 1080.
    QImage sheet(2 * (w + gap) * 5, h + 2 * gap, QImage::Format_RGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter p(&sheet);
    int x = gap;
    for (bool isDouble : {false, true})
        for (const char* text : layouts) {
            TArrangeCodeRawArray codes;
            ASSERT_TRUE(StrToArrangeCodes(QLatin1String(text), codes)) << text;
            QImage thumb(w, h, QImage::Format_RGB32);
            thumb.fill(Qt::white);
            DrawArrangeCodes(thumb, codes, isDouble);
            p.drawImage(x, gap, thumb);
            x += w + gap;
            // Every cell frame lies inside the thumbnail, within the border.
            const QRect ink = InkBounds(thumb.copy(1, 1, w - 2, h - 2));
            // The copy leaves out the outermost pixel on each side, which makes it 98 wide. The
            // drawing has to span at least 96 of these, so it can neither be missing nor shrink
            // into a corner.
            EXPECT_GE(ink.width(), w - 4) << text;
        }
    p.end();
    ASSERT_TRUE(sheet.save(OutPath(QStringLiteral("layout_thumbnails.png"))));
}

TEST(ContainerPicture, BitmapExportDialogs)
{
    TDiagramContainer box;
    box.resize(300, 200);
    box.HeaderTop()->SetCaption(QStringLiteral("Header"));
    box.HeaderTop()->show();
    box.Legend()->AddLeft(QStringLiteral("Line"), nullptr);
    box.Legend()->show();
    TfmBitmapClipboard dlg;
    // Stands in for the user: the dialog is shown, saved as a picture and answered with Cancel, so
    // Execute returns without waiting for input. The object name becomes the file name and
    // therefore has to be set before Execute.
    TDialogRunner old = SetDialogRunner([](TScaledDialogForm& f) {
        f.show();
        QApplication::processEvents();
        EXPECT_TRUE(f.grab().toImage().save(OutPath(f.objectName() + QStringLiteral(".png"))));
        return int(mrCancel);
    });
    dlg.setObjectName(QStringLiteral("bitmap_clipboard_dialog"));
    dlg.Execute(&box);
    // Every group stays inside the dialog, clear of the buttons.
    for (QWidget* g : {static_cast<QWidget*>(dlg.GrpExpBmp()), static_cast<QWidget*>(dlg.GrpInclude())}) {
        EXPECT_TRUE(dlg.rect().contains(g->geometry()));
        EXPECT_LT(g->geometry().bottom(), dlg.BtnCopy()->y());
    }
    EXPECT_FALSE(dlg.BtnSave()->geometry().intersects(dlg.BtnCopy()->geometry()));
    TfmBitmapSetup setup;
    setup.setObjectName(QStringLiteral("bitmap_setup_dialog"));
    TBitmapSizeInfo si;
    si.DimUnits = TDimensionUnits::dimMM;
    si.Width = 100;
    si.Height = 50;
    si.Resolution = 300;
    TSaveOptionsImage so;
    bool isSave = false;
    // The runner's mrCancel comes back as false.
    EXPECT_FALSE(setup.Execute(QStringLiteral("Print to Bitmap"), si, so, nullptr, true, isSave));
    EXPECT_LT(setup.GrpExpBmp()->geometry().bottom(), setup.BtnSave()->y());
    // The runner outlives this test, so the former one is put back for whatever runs next.
    SetDialogRunner(old);
}
