// The help pages of wavelet (its own and the shared ones) describe the
// windows as built: every control a page names is shown by the window or
// dialog its keyword opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTimer>
#include <functional>
#include <map>

#include "base/hugecmnt.h"
#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmcommnt.h"
#include "diagram/fmlayout.h"
#include "diagram/fmpagtab.h"
#include "diagram/fmprevw.h"
#include "diagram/pgpage.h"
#include "diagram/gl3d/fmrot3d.h"
#include "help/page_controls.h"
#include "trview/fmediset.h"
#include "trview/fmtrstng.h"
#include "trview/trcntn.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/fmwave2d.h"
#include "wavelet/fmwave3d.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/fmwvopt.h"
#include "wavelet/main.h"
#include "wavelet/pgwavelet.h"
#include "wavelet/wzautotra.h"

namespace {

using namespace helpcontrols;

const QString HelpRoot = QStringLiteral(TORVIK_TEST_DATA "/../../help");

// The texts of the dialog that Open shows modally (through the dialog
// runner of the scaled dialogs), Cancel then closing it.
QStringList TextsOfModal(const std::function<void()>& Open)
{
    QStringList texts;
    TScopedDialogRunner runner([&](TScaledDialogForm& d) {
        texts = WindowTexts(&d);
        return int(mrCancel);
    });
    Open();
    return texts;
}

// The window each keyword opens, as the program builds it.
const TWindows& Windows()
{
    static const TWindows windows = {
        {"MainOverview", [] { TMainForm f; return WindowTexts(&f); }},
        {"TrafoSetup", [] { TfmWaveletSetup d; return WindowTexts(&d); }},
        {"Diag2D", [] { TfmWaveletOptions d; return WindowTexts(&d); }},
        {"Diag3D",
         [] {
             // with the items the page adds to its popup
             TMainForm f;
             TWvltChildPage page(nullptr, &f.Actions());
             page.CreateVisual3D(false);
             return WindowTexts(page.CntnWave3D());
         }},
        {"DiagImportCurves", [] { TfmImportDispersion d; return WindowTexts(&d); }},
        {"Wavelet_AutoTrafo",
         [] {
             // the frame and each step's title and page
             TfmAutoTrafoWizard w;
             QStringList texts = WindowTexts(&w);
             for (const TSeqData& step : AutoTrafoSequence()) {
                 texts << Normalized(step.Header) << Normalized(step.Title);
                 std::unique_ptr<TfmAutoPage> page(step.FormClass(&w));
                 page->Init();
                 texts << WindowTexts(page.get()) << WindowTexts(&w);
             }
             return texts;
         }},
        {"Diagram_3DRotate",
         [] {
             TWave3DContainer c;
             QStringList texts;
             QTimer::singleShot(0, [&] {
                 if (QWidget* d = QApplication::activeModalWidget()) {
                     texts = WindowTexts(d);
                     d->close();
                 }
             });
             c.ActRotate()->trigger();
             return texts;
         }},
        {"Opalix_PageLayout", [] { TfmPageLayout d; return WindowTexts(&d); }},
        {"PageTab_CaptionComment",
         [] {
             // as Pages, Legend opens it
             TBasicPage page;
             return TextsOfModal([&] { page.EditPageComment(QStringLiteral("Page Legends"), QString(), QString()); });
         }},
        {"PageTab_TabSettings", [] { TfmPageTabs d; return WindowTexts(&d); }},
        {"PrintBitmap",
         [] { return TextsOfModal([] { ExportPrintableBitmap(nullptr, [](TTargetInfo*) {}); }); }},
        {"ZaveDuz_BitmapToClipboard",
         [] {
             return TextsOfModal([] {
                 TTRDiagramContainer c;
                 TfmBitmapClipboard d;
                 d.Execute(&c);
             });
         }},
        {"PrintSettings",
         [] {
             // as the programs open it: a preview that may print to images
             QStringList texts;
             TfmPrintPreview::SetPreviewRunner([&](TfmPrintPreview& w) {
                 texts = WindowTexts(&w);
                 w.BtnClose()->click();
             });
             TPreviewDialog preview;
             preview.Execute([](TPreviewDialog*, TTargetInfo&) {}, true);
             TfmPrintPreview::SetPreviewRunner({});
             return texts;
         }},
        {"TRDiag_GotoSet",
         [] {
             TfmEditTRSetNo d;
             d.PrepareIndexOnly(nullptr, 1, 1);
             return WindowTexts(&d);
         }},
        {"TRDiag_Settings",
         [] {
             TfmEditTRSettings d;
             d.Prepare(TTRViewSettings(), true, true, QStringLiteral("Sample rate: \t10 MHz"));
             return WindowTexts(&d);
         }},
        {"TRDiag_Overview",
         [] {
             // the waveform of a page, as the program shows it
             TWvltChildPage page(nullptr, nullptr);
             return WindowTexts(page.TRWaveContainer());
         }},
    };
    return windows;
}

}  // namespace

TEST(HelpControls, EveryControlAPageNamesIsInItsWindow)
{
    TScriptedPrompt prompt;
    const QStringList pages =
        HelpPages(HelpRoot + QStringLiteral("/shared")) + HelpPages(HelpRoot + QStringLiteral("/wavelet"));
    ASSERT_GE(pages.size(), 16);
    CheckPages(pages, Windows());
}

// A page that describes a popup menu names every item of it, as the page
// of the program builds it (the items the page adds included).
TEST(HelpControls, PopupPagesNameEveryItem)
{
    TScriptedPrompt prompt;
    TMainForm f;
    TWvltChildPage page(nullptr, &f.Actions());
    page.CreateVisual3D(false);
    ASSERT_NE(page.CntnWave3D(), nullptr);
    const struct {
        const char* Page;
        QMenu* Popup;
    } cases[] = {
        {"wavelet/Diag3D.html", page.CntnWave3D()->PopupMenu()},
        {"shared/TRDiag_Overview.html", page.TRWaveContainer()->PopupMenu()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Page);
        ASSERT_NE(c.Popup, nullptr);
        const QStringList named = PageControls(ReadPage(HelpRoot + QLatin1Char('/') + QLatin1String(c.Page)));
        ASSERT_FALSE(named.isEmpty());
        for (QAction* a : c.Popup->actions()) {
            if (qEnvironmentVariableIsSet("HELP_CONTROLS_DUMP"))
                std::printf("%s: %s%s\n", c.Page, qPrintable(a->text()), a->isVisible() ? "" : " (hidden)");
            if (a->isVisible() && !a->isSeparator() && !a->text().isEmpty()) {
                EXPECT_TRUE(named.contains(Normalized(a->text())))
                    << '"' << Normalized(a->text()).toStdString() << "\" is not on the page";
            }
        }
    }
}
