// Every Alt key the program shows acts: the main window with a file window
// (its display options and the diagrams' popup menus), its menus and the
// dialogs; no two items of one window or menu share a key, and every
// button, menu item and labelled field has one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "base/hugecmnt.h"
#include "base/ui/fminfo.h"
#include "base/ui/fmtabfrm.h"
#include "base/ui/fmwait.h"
#include "diagram/diacntn.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "diagram/fmbmpclp.h"
#include "diagram/fmcommnt.h"
#include "diagram/fmdiahdr.h"
#include "diagram/fmlayout.h"
#include "diagram/fmoptjpg.h"
#include "diagram/fmpagtab.h"
#include "diagram/fmprevw.h"
#include "diagram/gl3d/fmrot3d.h"
#include "diagram/gl3d/gl3ddiag.h"
#include "storage/trgenopn.h"
#include "trview/fmediset.h"
#include "trview/fmtrstng.h"
#include "wavelet/fmnumcol.h"
#include "wavelet/fmwvopt.h"
#include "mnemonic_walk.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/main.h"

TEST(WaveletKeys, EveryAltKeyActs)
{
    // Faults are collected instead of asserted one by one, so a single run reports those of every
    // window. It is declared first because the runners below keep references to it.
    QStringList faults;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("burst.tradb"));
    // The test works on a copy in a temporary directory, which leaves the sample untouched. The
    // directory outlives the blocks below, since later ones open the same file again.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TScriptedPrompt prompt;
    {
        TMainForm form;
        form.resize(1000, 700);
        form.show();
        ASSERT_TRUE(form.OpenFile(file));
        // Brings the actions up to date with the file just opened, before the window and its menus
        // are checked.
        form.UpdateActions();
        faults += WindowMnemonicFaults(&form, QStringLiteral("main window"));
        faults += AllMenusMnemonicFaults(&form, QStringLiteral("main window"));
    }
    {
        TfmWaveletSetup setup;
        TTransformSetupRecord r;
        // Execute runs for its preparation of the form only: this runner cancels at once, and the
        // form is then shown and checked outside it. The runner ends with the block, before the
        // walking one is installed.
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        setup.Execute(r);
        setup.show();
        auto* tabs = setup.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i) {
            // Only the current page of a tab widget is visible, so each page is brought to the
            // front and checked in turn, together with the controls around the tabs.
            tabs->setCurrentIndex(i);
            faults += WindowMnemonicFaults(&setup, QStringLiteral("transform setup, page %1").arg(i + 1));
        }
    }
    {
        TfmImportDispersion imp;
        imp.show();
        faults += WindowMnemonicFaults(&imp, QStringLiteral("import dispersion curves"));
    }
    {
        TfmBitmapSetup bmp;
        TBitmapSizeInfo si;
        TSaveOptionsImage so;
        bool isSave = false;
        // Same pattern as for the transform setup: Execute fills the form and is cancelled, then
        // the form is shown for the check.
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        bmp.Execute(QStringLiteral("Print to Bitmap"), si, so, nullptr, true, isSave);
        bmp.show();
        faults += WindowMnemonicFaults(&bmp, QStringLiteral("print to bitmap"));
    }
    // Every dialog shown through the dialog runner is walked there and
    // cancelled.
    TScopedDialogRunner walk([&faults](TScaledDialogForm& f) {
        faults += WalkWindowMnemonics(&f, f.windowTitle());
        f.hide();
        return int(mrCancel);
    });
    {
        // every part shown, so every part's box is walked
        TDiagramContainer container;
        container.resize(400, 300);
        const std::vector<QWidget*> parts = {container.HeaderTop(), container.HeaderInfo(), container.HeaderLeft(),
                                             container.HeaderRight(), container.HeaderBot(), container.Comment(),
                                             container.Legend()};
        for (QWidget* part : parts)
            part->show();
        TfmBitmapClipboard clip;
        clip.Execute(&container);
        TfmDiaHeader::cExecute(&container, false);
    }
    {
        TTRViewSettings v;
        v.Samples = 4096;
        v.MaxRange = 4096;
        v.SampleRate = 10000000;
        // A new form for each value of the client flag, so the keys are checked both with a client
        // and without one.
        for (const bool client : {true, false}) {
            TfmEditTRSettings s;
            s.ExecuteValues(v, client, true, QStringLiteral("Set 1"));
        }
    }
    {
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(file, exists);
        ASSERT_TRUE(f);
        int32_t index = 0;
        TfmEditTRSetNo::cExecuteIndexOnly(f.get(), 1, 1, index);
        // This second form is only prepared, not executed, so the runner never sees it and it is
        // walked by hand. The file is declared before it and so outlives it.
        TfmEditTRSetNo go;
        go.PrepareIndexOnly(f.get(), 1, 1);
        faults += WalkWindowMnemonics(&go, QStringLiteral("go to set"));
    }
    {
        TfmPageLayout layout;
        TArrangeCodeRawArray codes;
        layout.Execute(3, QStringLiteral("01050003"), codes);
        TTabForm tabs;
        // Two empty pages give the page dialog something to work on.
        for (const char* n : {"One", "Two"})
            tabs.AddPage(new QWidget, QString::fromLatin1(n), -1);
        TfmPageTabs::cExecute(&tabs);
        THugeComment comment;
        TfmCommentML dlg;
        dlg.Execute(comment, QStringLiteral("Page comment"), QStringLiteral("Header:"), QString(), QString(), nullptr);
        TSaveOptionsImage o;
        TfmOptionsImage::Execute(o, true);
        TfmNumColors colours;
        colours.Execute(64, 16);
        ShowAboutBox(false);
        ShowExportInfo(file, true);
    }
    {
        // The wait window is opened with Show instead of being run as a dialog, so it too is
        // walked by hand.
        TfmWait wait;
        wait.Show(QStringLiteral("Transform"), QStringLiteral("Computing"));
        faults += WalkWindowMnemonics(&wait, QStringLiteral("wait window"));
    }
    {
        TfmWaveletOptions options;
        faults += WalkWindowMnemonics(&options, QStringLiteral("display options"));
    }
    {
        TDiagramGL3D d;
        // The dialog works on the diagram it is given, which is declared first and so is destroyed
        // after it.
        TfmRotate3D rotate(&d, nullptr);
        faults += WalkWindowMnemonics(&rotate, QStringLiteral("rotate"));
    }
    {
        // The print preview has a runner of its own, which the dialog runner above does not
        // replace.
        TfmPrintPreview::SetPreviewRunner([&faults](TfmPrintPreview& w) {
            faults += WalkWindowMnemonics(&w, QStringLiteral("print preview"));
            // a fixed size ratio shows its field too
            w.CbRatio()->setCurrentIndex(int(pr2));
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user. It is emitted here so that the form reacts as to a real selection before the
            // second walk.
            Q_EMIT w.CbRatio()->activated(int(pr2));
            faults += WalkWindowMnemonics(&w, QStringLiteral("print preview, fixed ratio"));
            w.BtnClose()->click();
        });
        TPreviewDialog preview;
        preview.HasFileInfo = true;
        // The paint callback draws nothing, as only the preview's own controls matter here.
        preview.Execute([](TPreviewDialog*, TTargetInfo&) {}, true);
        // The runner refers to the local list of faults, so it must be removed before the test
        // returns, or a later preview would call it with a dangling reference.
        TfmPrintPreview::SetPreviewRunner({});
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
