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
#include "diagram/fmbmpclp.h"
#include "mnemonic_walk.h"
#include "wavelet/fmimpdsp.h"
#include "wavelet/fmwavelet.h"
#include "wavelet/main.h"

TEST(WaveletKeys, EveryAltKeyActs)
{
    QStringList faults;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("burst.tradb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TScriptedPrompt prompt;
    {
        TMainForm form;
        form.resize(1000, 700);
        form.show();
        ASSERT_TRUE(form.OpenFile(file));
        form.UpdateActions();
        faults += WindowMnemonicFaults(&form, QStringLiteral("main window"));
        faults += AllMenusMnemonicFaults(&form, QStringLiteral("main window"));
    }
    {
        TfmWaveletSetup setup;
        TTransformSetupRecord r;
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        setup.Execute(r);
        setup.show();
        auto* tabs = setup.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i) {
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
        TScopedDialogRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
        bmp.Execute(QStringLiteral("Print to Bitmap"), si, so, nullptr, true, isSave);
        bmp.show();
        faults += WindowMnemonicFaults(&bmp, QStringLiteral("print to bitmap"));
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
