// The transient-record container over small .tra fixtures: stepping by
// assigned channel, the info line, the zoom across files, the settings block
// round trip with a client, the clipboard text and the self-removal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>

#include "base/fileclas.h"
#include "diagram/legend.h"
#include "diagram/leglabel.h"
#include "base/ui/scripted_prompt.h"
#include "storage/trbasfil.h"
#include "storage/trfixtures.h"
#include "trview/fmediset.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"

using trfix::Zelk4Set;
using trfix::Zelk4Spec;

namespace {

// Sets of Samples samples at 10 MHz, pretrigger 16, gain 0 dB (0.152587890625
// mV per step); set n has channel Chan(n), index n and samples n, -2n, 3n...
Zelk4Spec Sets(int count, uint32_t Samples, std::function<int(int)> Chan = [](int) { return 1; })
{
    // Builds the description of a file, which MakeZelk4 turns into bytes. A sample takes two
    // bytes, so BytesPerSet is twice the number of samples. Without Chan all sets are on channel
    // 1.
    Zelk4Spec s;
    s.SamplesPerSet = Samples;
    s.BytesPerSet = int32_t(2 * Samples);
    for (int n = 1; n <= count; ++n) {
        Zelk4Set set;
        set.Channel = uint16_t(Chan(n));
        set.TRIndex = n;
        set.AbsTime = 1000 * n;
        set.PreTriggerSamples = 16;
        set.Threshold = 100;
        // The size climbs from n to 100n and starts again, with the sign changing at each sample:
        // set 2 begins 2, -4, 6. Nine sets reach 900 at most, well inside 16 bits.
        for (uint32_t i = 0; i < Samples; ++i)
            set.Samples.push_back(int16_t((i % 2 ? -1 : 1) * n * int(i % 100 + 1)));
        s.Sets.push_back(set);
    }
    return s;
}

// Writes the files the tests open. Containers are locals of the test bodies and so are destroyed
// before Files, which belongs to the fixture.
class TRContainerTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const Zelk4Spec& spec) { return Files.Write(name, MakeZelk4(spec).Bytes); }
    // Nine sets of channels 1, 2, 3, 1, 2, 3, ...
    QString Interleaved() { return Write("ilv.tra", Sets(9, 1024, [](int n) { return (n - 1) % 3 + 1; })); }
    trfix::TempFiles Files;
};

}  // namespace

TEST_F(TRContainerTest, SetStepsFollowTheAssignedChannel)
{
    TTRDiagramContainer c;
    int changes = 0;
    // The handler is attached before the file is opened, so the count of 3 checked below also
    // shows that opening the file and assigning a channel add nothing to it.
    c.OnSetChange = [&](TBasicControl*) { ++changes; };
    c.SetFileName(Interleaved());
    TTRDiagram* d = c.TRDiagram();
    ASSERT_EQ(d->SetNo(), 1);

    // Channel 3 is on sets 3, 6 and 9, so from set 1 the steps lead to 3 and 6 and back to 3.
    c.SetAssignedChannel(3);
    EXPECT_TRUE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 3);
    EXPECT_TRUE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 6);
    EXPECT_TRUE(c.GotoPrevSet(1000));
    EXPECT_EQ(d->SetNo(), 3);
    EXPECT_EQ(changes, 3);

    // A channel that is not on the file runs off its end: the set stays.
    c.GotoSet(7);
    // The search passes sets 8 and 9 without a match. The container must then be on set 7 again,
    // not on the last set it looked at.
    c.SetAssignedChannel(4);
    EXPECT_FALSE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 7);

    // Channel 0 stands for no assigned channel: each step takes the neighbouring set, 7 to 8 to 9,
    // and at the end of the file the set stays.
    c.SetAssignedChannel(0);
    EXPECT_TRUE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 8);
    EXPECT_TRUE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 9);
    EXPECT_FALSE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 9);

    // In these files the index equals the set number, so the valid indexes are 1 to 9. Both 10 and
    // 0 are refused and leave set 2 shown.
    EXPECT_TRUE(c.GotoIndex(2));
    EXPECT_EQ(d->SetNo(), 2);
    EXPECT_FALSE(c.GotoIndex(10));
    EXPECT_FALSE(c.GotoIndex(0));
    EXPECT_EQ(d->SetNo(), 2);

    // A container without a file answers false to each request.
    TTRDiagramContainer none;
    EXPECT_FALSE(none.GotoIndex(1));
    EXPECT_FALSE(none.GotoNextSet(1000));
}

TEST_F(TRContainerTest, ResetFileReachesTheSetsOfAGrownFile)
{
    const QString path = Write("grow.tra", Sets(3, 256));
    TTRDiagramContainer c;
    c.SetFileName(path);
    TTRDiagram* d = c.TRDiagram();
    c.GotoSet(3);
    ASSERT_EQ(d->SetNo(), 3);
    EXPECT_FALSE(c.GotoNextSet(1000));

    // The acquisition appends a set: the same file, one set longer.
    ASSERT_TRUE(trfix::WriteBytes(path, MakeZelk4(Sets(4, 256)).Bytes));
    // ResetFile has to renew the number of sets and the highest index, and keep the set shown: the
    // next step goes from set 3 to 4, which did not exist when the file was first opened.
    EXPECT_TRUE(c.ResetFile());
    EXPECT_EQ(d->GetSetsOnFile(), 4);
    EXPECT_EQ(d->TRAIMax(), 4);
    EXPECT_TRUE(c.GotoNextSet(1000));
    EXPECT_EQ(d->SetNo(), 4);
    EXPECT_EQ(d->GetTRIndex(), 4);

    TTRDiagramContainer none;
    EXPECT_FALSE(none.ResetFile());
}

TEST_F(TRContainerTest, GoToSetByTheDialogAndStepsReadTheSetShown)
{
    TTRDiagramContainer c;
    int changes = 0;
    c.OnSetChange = [&](TBasicControl*) { ++changes; };
    c.SetFileName(Interleaved());
    TTRDiagram* d = c.TRDiagram();
    c.GotoSet(9);
    // Going to set 9 may already have called the handler, so the count starts again for the
    // dialog.
    changes = 0;
    EXPECT_FALSE(d->HasNextSet());

    // "Go to Set...": index 3 (set 3) typed and confirmed
    auto enter = [](const QString& Index) {
        // Index is captured by value, because the returned runner is used after the call of enter
        // has ended and its argument is gone.
        return [Index](TScaledDialogForm& f) {
            auto& dlg = static_cast<TfmEditTRSetNo&>(f);
            dlg.EdIndex()->setText(Index);
            emit dlg.EdIndex()->editingFinished();
            dlg.BtnOK()->click();
            return dlg.ModalResult();
        };
    };
    {
        // The runner is swapped by hand just for this call. Put the old one back afterwards, or
        // later dialogs would get this input too.
        TDialogRunner old = SetDialogRunner(enter(QStringLiteral("3")));
        c.GotoSetClick();
        SetDialogRunner(old);
    }
    EXPECT_EQ(d->SetNo(), 3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(d->GetTRIndex(), 3);
    EXPECT_TRUE(d->HasNextSet());
    EXPECT_TRUE(d->HasPreviousSet());
    EXPECT_TRUE(c.MitNextSet()->isEnabled());
    EXPECT_TRUE(c.MitPrevSet()->isEnabled());

    // a header read into the shared file object by someone else changes
    // nothing the diagram says about its own set
    ASSERT_TRUE(d->File()->ReadSetHeader(9));
    EXPECT_EQ(d->GetTRIndex(), 3);
    EXPECT_EQ(d->GetChannel(), 3);
    EXPECT_TRUE(d->HasNextSet());
    ASSERT_TRUE(d->File()->ReadSetHeader(1));
    EXPECT_TRUE(d->HasPreviousSet());
    EXPECT_TRUE(c.GotoNextSet(1000));
    // The step counts from the set shown, 3 to 4, and not from header 1, which was read last.
    EXPECT_EQ(d->SetNo(), 4);
    EXPECT_EQ(d->GetTRIndex(), 4);

    // the dialog cancelled: no change
    changes = 0;
    {
        TDialogRunner old = SetDialogRunner([](TScaledDialogForm&) { return int(mrCancel); });
        c.GotoSetClick();
        SetDialogRunner(old);
    }
    EXPECT_EQ(d->SetNo(), 4);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(d->GetTRIndex(), 4);

    // the file cannot be opened again for the dialog (a named pipe took its
    // name): a box says why, no dialog, no change
    const QString name = d->GetFileName();
    // Removing the name does not close a file that is already open, so the diagram can go on
    // showing set 4 while the name now leads to a pipe.
    ASSERT_TRUE(QFile::remove(name));
    // Opening a pipe for reading normally waits for a writer, and there is none here. The kind of
    // file must therefore be noticed before such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    TScriptedPrompt prompt;
    {
        // asked is captured by reference, so the old runner must be back before this block ends.
        bool asked = false;
        TDialogRunner old = SetDialogRunner([&](TScaledDialogForm&) {
            asked = true;
            return int(mrCancel);
        });
        c.GotoSetClick();
        SetDialogRunner(old);
        EXPECT_FALSE(asked);
    }
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, name + " cannot be opened.\nIt is a named pipe, not a regular file.");
    EXPECT_EQ(d->SetNo(), 4);
}

TEST_F(TRContainerTest, InfoLineWithTheClientFrameAndTheFilter)
{
    trfix::LocaleScope locale(QLocale::c());
    TTRDiagramContainer c;
    c.SetMCEnabled(true);
    c.SetFileName(Interleaved());
    c.TRDiagram()->SetFilterType(dfBandPass);
    c.TRDiagram()->SetFilterLoFreq(100000);
    c.TRDiagram()->SetFilterHiFreq(500000);
    // The filter is set on the diagram while the caption belongs to the container, so
    // DiagramChanged comes between a filter change and the check of the text.
    c.DiagramChanged(false);
    EXPECT_TRUE(c.HeaderInfo()->Caption().endsWith(QStringLiteral("Time [µs] BP 100-500 kHz")))
        << c.HeaderInfo()->Caption().toStdString();

    // The client's frame counts from the pretrigger (16 samples).
    c.CreateTRClient();
    // The frame starts at sample 256 of the set and is shown as 256 - 16 = 240, followed by its
    // length of 512 samples.
    EXPECT_TRUE(c.HeaderInfo()->Caption().endsWith(
        QStringLiteral(" Freq. [mV,kHz] (Rectangle) Frame: 240+512 BP 100-500 kHz")))
        << c.HeaderInfo()->Caption().toStdString();
    auto* client = static_cast<TTRDiagramContainer*>(c.MasterClient());
    // The filter was set before the client existed, so the client must take it over when it is
    // created.
    EXPECT_EQ(client->TRDiagram()->FilterType(), dfBandPass);
    // A client shows the set of its master and cannot step by itself, so its menu hides the items
    // for it. QAction::isVisible is a property of the item and does not need an open menu.
    EXPECT_FALSE(client->CanChangeSet());
    EXPECT_FALSE(client->MitNextSet()->isVisible());
    EXPECT_FALSE(client->MitDelete()->isVisible());

    // The client follows the master's set.
    c.GotoSet(5);
    EXPECT_EQ(client->TRDiagram()->SetNo(), 5);

    // A low pass names only the upper frequency and a high pass only the lower one. 123456 Hz
    // shows that the decimals of the kHz value are kept.
    c.TRDiagram()->SetFilterType(dfLowPass);
    c.DiagramChanged(false);
    EXPECT_TRUE(c.HeaderInfo()->Caption().endsWith(QStringLiteral(" LP 500 kHz")));
    c.TRDiagram()->SetFilterType(dfHighPass);
    c.TRDiagram()->SetFilterLoFreq(123456);
    c.DiagramChanged(false);
    EXPECT_TRUE(c.HeaderInfo()->Caption().endsWith(QStringLiteral(" HP 123.456 kHz")));
}

TEST_F(TRContainerTest, ANewFileKeepsTheZoomClampedToItsSet)
{
    TTRDiagramContainer c;
    c.SetFileName(Interleaved());
    c.TRDiagram()->SetView(100, 500);
    // The view is remembered before the file changes, so that there is a zoom to carry over.
    c.TRDiagram()->RememberView();
    c.SetFileName(Write("long.tra", Sets(2, 2048)));
    EXPECT_EQ(c.TRDiagram()->ViewOffset(), 100);
    EXPECT_EQ(c.TRDiagram()->ViewRange(), 500);
    c.SetFileName(Write("short.tra", Sets(2, 256)));
    EXPECT_EQ(c.TRDiagram()->ViewOffset(), 100);
    // The offset is kept and the range gives way: 256 samples less the offset of 100 leave 156. In
    // the file with 2048 samples the 500 still fitted.
    EXPECT_EQ(c.TRDiagram()->ViewRange(), 156);
}

TEST_F(TRContainerTest, SaveAndLoadRoundTripWithAClient)
{
    const QString file = Interleaved();
    const QString block = Files.Path("setup.bin");
    {
        // Container a and the file it writes go out of scope before b reads the block, so what b
        // shows can come only from the block and the transient file.
        TTRDiagramContainer a;
        a.SetFileName(file);
        a.GotoSet(4);
        a.SetAssignedChannel(1);
        a.TRDiagram()->SetView(300, 100);
        a.TRDiagram()->RememberView();
        a.TRDiagram()->SetWindowType(TFFTWindowType::wtHanning);
        a.TRDiagram()->SetAutoScale(false);
        a.TRDiagram()->SetFixMax(42.5f);
        a.TRDiagram()->SetFilterType(dfBandReject);
        a.TRDiagram()->SetFilterLoFreq(200000);
        a.TRDiagram()->SetFilterHiFreq(300000);
        a.TRDiagram()->SetFilterSlope(40);
        for (int32_t f : {150000, 300000}) {
            TGaussCorrelator* g = a.TRDiagram()->Correlators().AddNewItem();
            g->Setup(1024, 10000000, 20, f);
        }
        a.CreateTRClient();
        auto* ac = static_cast<TTRDiagramContainer*>(a.MasterClient());
        // The client gets another view and display mode than its master (64 and 256 against 300
        // and 100), so values stored or loaded for the wrong one of the two would show.
        ac->TRDiagram()->SetView(64, 256);
        ac->TRDiagram()->RememberView();
        ac->SetDisplayMode(tmFFTdB);
        ac->DiagramChanged(false);
        TFile f(block);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(a.Save(f));
    }
    TTRDiagramContainer b;
    // b opens the same file by itself and the block then brings the set, the views and the filter.
    b.SetFileName(file);
    TFile f(block);
    ASSERT_TRUE(f.OpenRead(TFileShare::fsRead));
    ASSERT_TRUE(b.Load(f));
    TTRDiagram* d = b.TRDiagram();
    EXPECT_EQ(d->SetNo(), 4);
    EXPECT_EQ(b.AssignedChannel(), 1);
    EXPECT_EQ(d->ViewOffset(), 300);
    EXPECT_EQ(d->ViewRange(), 100);
    EXPECT_EQ(d->DisplayMode(), tmSampledSignal);
    EXPECT_EQ(d->WindowType(), TFFTWindowType::wtHanning);
    EXPECT_FALSE(d->AutoScale());
    EXPECT_EQ(d->FixMax(), 42.5f);
    EXPECT_EQ(d->FilterType(), dfBandReject);
    EXPECT_EQ(d->FilterLoFreq(), 200000);
    EXPECT_EQ(d->FilterHiFreq(), 300000);
    EXPECT_EQ(d->FilterSlope(), 40.0f);
    ASSERT_EQ(d->Correlators().Count(), 2);
    EXPECT_EQ(d->Correlators().GetCorrelator(2)->CorrFreq(), 300000);
    EXPECT_EQ(b.Legend()->Count(), 2);
    EXPECT_TRUE(b.Legend()->GetLegend(1).startsWith(QStringLiteral("f: 150 kHz; s: 2.0 µs; sc: 1")))
        << b.Legend()->GetLegend(1).toStdString();

    // Loading must also create the client, since b had none before.
    ASSERT_EQ(b.MasterStatus(), trmMaster);
    auto* bc = static_cast<TTRDiagramContainer*>(b.MasterClient());
    EXPECT_EQ(bc->TRDiagram()->ViewOffset(), 64);
    EXPECT_EQ(bc->TRDiagram()->ViewRange(), 256);
    EXPECT_EQ(bc->TRDiagram()->DisplayMode(), tmFFTdB);
    EXPECT_EQ(bc->TRDiagram()->WindowType(), TFFTWindowType::wtHanning);
    EXPECT_EQ(bc->TRDiagram()->FilterType(), dfBandReject);
    EXPECT_EQ(bc->TRDiagram()->SetNo(), 4);

    // A block that cannot be read changes nothing.
    const QString bad = Files.Write("bad.bin", std::vector<unsigned char>(100, 0x78));
    TFile g(bad);
    ASSERT_TRUE(g.OpenRead(TFileShare::fsRead));
    // The load has to fail before it touches the container: the view and both correlators from the
    // good block are still there.
    EXPECT_FALSE(b.Load(g));
    EXPECT_EQ(d->ViewOffset(), 300);
    EXPECT_EQ(d->Correlators().Count(), 2);
}

TEST_F(TRContainerTest, ClipboardTextLayout)
{
    trfix::LocaleScope locale(QLocale::c());
    const QString file = Write("clip.tra", Sets(2, 64));
    TTRDiagramContainer c;
    c.SetFileName(file);
    c.GotoSet(2);
    const QStringList t = c.ClipboardText();
    // Five lines on the file, six on the set, one that names the data, then 66 for the 64 samples
    // between [DATA] and [ENDDATA].
    ASSERT_EQ(t.size(), 5 + 6 + 1 + 66);
    EXPECT_EQ(t.mid(0, 5), (QStringList{QStringLiteral("[FILEINFO]"), QStringLiteral("File: ") + file,
                                        QStringLiteral("SampleRate[Hz]: 10000000"), QStringLiteral("SetsOnFile: 2"),
                                        QStringLiteral("Samples: 64")}));
    EXPECT_EQ(t[5], QStringLiteral("[SETINFO]"));
    EXPECT_EQ(t[6], QStringLiteral("Set: 2"));
    EXPECT_EQ(t[7], QStringLiteral("Index: 2"));
    EXPECT_EQ(t[9], QStringLiteral("Channel: 1"));
    EXPECT_EQ(t[10], QStringLiteral("PreTriggerSamples: 16"));
    EXPECT_EQ(t[11], QStringLiteral("Data: Amplitude [mV]"));
    EXPECT_EQ(t[12], QStringLiteral("[DATA]"));
    // 2 steps and -4 steps of 0.152587890625 mV.
    EXPECT_EQ(t[13], QStringLiteral("+305176e-06"));
    // Values are written with six digits and a fixed exponent: -4 times 0.152587890625 is
    // -0.6103515625 mV, rounded to -610352e-06.
    EXPECT_EQ(t[14], QStringLiteral("-610352e-06"));
    EXPECT_EQ(t.last(), QStringLiteral("[ENDDATA]"));

    c.DoCopyTxtClipbrd();
    // Each line ends with a line feed, the last one too, which join alone would not add.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), t.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // A client showing a spectrum copies the spectrum text.
    c.SetMCEnabled(true);
    c.CreateTRClient();
    // The client starts in a spectrum display, so its text has [FFTDATA] in the place where the
    // master has [DATA].
    const QStringList s = static_cast<TTRDiagramContainer*>(c.MasterClient())->ClipboardText();
    ASSERT_GT(s.size(), 13);
    EXPECT_EQ(s[12], QStringLiteral("[FFTDATA]"));
    EXPECT_EQ(s.last(), QStringLiteral("[ENDDATA]"));

    TTRDiagramContainer none;
    EXPECT_TRUE(none.ClipboardText().isEmpty());
}

TEST_F(TRContainerTest, TheDeleteItemAsksAndFreesTheContainerLater)
{
    TScriptedPrompt prompt;
    // QPointer becomes null when the object is destroyed, which makes the deletion visible.
    // Nothing in the test deletes the container; it has to do that itself.
    QPointer<TTRDiagramContainer> c = new TTRDiagramContainer;
    bool allow = false;
    // allow is captured by reference, so the later change to true takes effect without a new
    // handler.
    c->OnCanClose = [&](TTRDiagramContainer*, bool& CanClose) { CanClose = allow; };
    prompt.Answers = {mrNo, mrYes, mrYes};
    c->MitDelete()->trigger();  // No
    c->MitDelete()->trigger();  // Yes, but may not close
    // Deferred deletions are sent explicitly, as no event loop runs here to carry them out. The
    // container survives, so neither the No nor the refused Yes has scheduled one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(c);
    allow = true;
    c->MitDelete()->trigger();
    // Each of the three triggers asked, also the one that OnCanClose then refused.
    ASSERT_EQ(prompt.Requests.size(), 3u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Are you sure you want to remove this waveform diagram?"));
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYes | mbNo | mbCancel);
    EXPECT_TRUE(c);  // still alive inside its own menu handler
    // Deleting the container inside the trigger would destroy the menu item whose signal is still
    // being handled, so the deletion waits for this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(c);
}

TEST_F(TRContainerTest, MenuOrderEndsWithTheMasterItem)
{
    TTRDiagramContainer c;
    c.SetMCEnabled(true);
    const QList<QAction*> items = c.PopupMenu()->actions();
    EXPECT_EQ(items.last(), c.MitMaster());
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_LT(items.indexOf(c.MitNextSet()), items.indexOf(c.MitInfo()));
    EXPECT_LT(items.indexOf(c.MitInfo()), items.indexOf(c.MitDelete()));
    // Without a file there is no set to go to.
    EXPECT_FALSE(c.MitGotoSet()->isEnabled());
}

TEST_F(TRContainerTest, AssignCopiesFileSetViewsFilterCorrelatorsAndTheClient)
{
    trfix::LocaleScope locale(QLocale::c());
    TTRDiagramContainer src;
    src.SetFileName(Interleaved());
    // Set 5 is on channel 2, the same channel that is assigned next.
    src.GotoSet(5);
    src.SetAssignedChannel(2);
    src.TRDiagram()->SetView(200, 100);
    src.TRDiagram()->RememberView();
    src.TRDiagram()->SetFilterType(dfBandPass);
    src.TRDiagram()->SetFilterLoFreq(100000);
    src.TRDiagram()->SetFilterHiFreq(500000);
    src.TRDiagram()->Correlators().AddNewItem()->Setup(1024, 10000000, 20, 150000);
    src.CreateTRClient();
    auto* sc = static_cast<TTRDiagramContainer*>(src.MasterClient());
    sc->SetDisplayMode(tmFFTdB);
    sc->TRDiagram()->SetView(64, 128);
    sc->TRDiagram()->RememberView();
    sc->DiagramChanged(false);

    TTRDiagramContainer dst;
    // dst starts empty, without file or client, so whatever is checked below must have come
    // through Assign.
    dst.Assign(src);
    EXPECT_EQ(dst.FileName(), src.FileName());
    EXPECT_EQ(dst.TRDiagram()->SetNo(), 5);
    EXPECT_EQ(dst.AssignedChannel(), 2);
    EXPECT_EQ(dst.TRDiagram()->ViewOffset(), 200);
    EXPECT_EQ(dst.TRDiagram()->ViewRange(), 100);
    EXPECT_EQ(dst.TRDiagram()->FilterType(), dfBandPass);
    EXPECT_EQ(dst.TRDiagram()->Correlators().Count(), 1);
    // The copy gets a client of its own, reached through dst, with the view and display mode of
    // the client of src.
    ASSERT_EQ(dst.MasterStatus(), trmMaster);
    auto* dc = static_cast<TTRDiagramContainer*>(dst.MasterClient());
    EXPECT_EQ(dc->TRDiagram()->DisplayMode(), tmFFTdB);
    // The offset of 64 counts from the start of the set. In the info line below it appears as 64 -
    // 16 = 48, counted from the trigger.
    EXPECT_EQ(dc->TRDiagram()->ViewOffset(), 64);
    EXPECT_EQ(dc->TRDiagram()->ViewRange(), 128);
    EXPECT_EQ(dc->TRDiagram()->SetNo(), 5);
    // The info line: the dB frame from the pretrigger, then the filter.
    EXPECT_TRUE(dst.HeaderInfo()->Caption().endsWith(QStringLiteral(" Freq. [dB,kHz] (Rectangle) Frame: 48+128 BP 100-500 kHz")))
        << dst.HeaderInfo()->Caption().toStdString();
}
