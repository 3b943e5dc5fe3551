// The wave containers: master and client pairing, the bracket driving the
// client's view, the wheel rules and the settings of a client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>
#include <vector>

#include "base/ui/fmdialog.h"
#include "diagram/arrange.h"
#include "diagram/leglabel.h"
#include "base/ui/scripted_prompt.h"
#include "trview/fmtrstng.h"
#include "trview/trwavdia.h"
#include "trview/wvcntn.h"

namespace {

// A master over 4000 samples at 1 MHz, its view 1000 samples at 200.
struct Master {
    TWaveContainer c;
    Master()
    {
        // A sine that dies away, so the record is neither flat nor periodic over its 4000 samples.
        std::vector<float> data(4000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = float(std::sin(double(i) * 0.3) * std::exp(-double(i) / 900.0));
        c.resize(800, 400);
        c.SetMCEnabled(true);
        c.SetData(data.data(), 4000, 1000000);
        // The arguments are offset and range, so the view covers samples 200 to 1199 and has its
        // centre at 700. The client's expected frame is worked out from these numbers.
        c.TRDiagram()->SetView(200, 1000);
        c.TRDiagram()->RememberView();
        c.DiagramChanged(false);
    }
    // The link runs both ways: asked of the master it gives the client, asked of the client it
    // gives the master. It is null while the container stands alone.
    TSingleWaveContainer* Client() const { return c.MasterClient(); }
};

// Puts a dialog runner in place for one scope and restores the one before on leaving. Declare it
// after the variables its lambda captures, so that it goes first and no runner is left pointing at
// dead locals.
struct TRunner {
    explicit TRunner(TDialogRunner r) { FOld = SetDialogRunner(std::move(r)); }
    ~TRunner() { SetDialogRunner(FOld); }
    TDialogRunner FOld;
};

}  // namespace

TEST(WaveContainer, ClientFromTheMasterViewAndASecondCreateIsRefused)
{
    // Declared before the containers, so it is destroyed after them and records whatever they ask
    // during their whole life.
    TScriptedPrompt prompt;
    Master m;
    EXPECT_EQ(m.c.MasterStatus(), trmAlone);
    EXPECT_EQ(m.c.MitMaster()->text(), QStringLiteral("Create TR-c&lient"));
    EXPECT_TRUE(m.c.MitMaster()->isVisible());
    EXPECT_EQ(m.c.PopupMenu()->actions().last(), m.c.MitMaster());

    m.c.MitMaster()->trigger();
    ASSERT_NE(m.Client(), nullptr);
    TSingleWaveContainer* c = m.Client();
    EXPECT_EQ(m.c.MasterStatus(), trmMaster);
    EXPECT_EQ(c->MasterStatus(), trmClient);
    EXPECT_EQ(c->MasterClient(), &m.c);
    EXPECT_EQ(c->parentWidget(), m.c.Arranger());
    // The arranger counts the master itself too: 2 with a client, 1 after it is removed.
    EXPECT_EQ(m.c.Arranger()->NoOfClients(), 2);
    EXPECT_EQ(c->DisplayMode(), tmFFTLin);
    // The new client takes half of the master's range, centred in its view: 1000 / 2 = 500
    // samples, from 200 + (1000 - 500) / 2 = 450.
    EXPECT_EQ(c->TRDiagram()->ViewOffset(), 450);
    EXPECT_EQ(c->TRDiagram()->ViewRange(), 500);
    EXPECT_TRUE(m.c.TRDiagram()->Marker().Visible());
    EXPECT_EQ(m.c.TRDiagram()->Marker().Offset(), 450);
    EXPECT_EQ(m.c.TRDiagram()->Marker().Range(), 500);
    EXPECT_EQ(m.c.MitMaster()->text(), QStringLiteral("Remove TR-client"));
    EXPECT_EQ(c->MitMaster()->text(), QStringLiteral("Remove TR-client"));
    EXPECT_FALSE(c->CanShowTools());
    EXPECT_TRUE(m.c.HeaderInfo()->Caption().endsWith(QStringLiteral(" Freq. [mV,kHz] (Rectangle) Frame: 450+500")))
        << m.c.HeaderInfo()->Caption().toStdString();

    // Called directly, because the menu item now removes the client. The single request expected
    // below also proves that the first creation asked nothing.
    m.c.CreateTRClient();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("Client already defined."));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbOK);
    EXPECT_EQ(m.Client(), c);

    // New data reach the client as well.
    std::vector<float> data(2000, 1.0f);
    // Length and rate both differ from the first record (4000 samples at 1 MHz), so a client still
    // holding the old data would fail both checks.
    m.c.SetData(data.data(), 2000, 2000000);
    EXPECT_EQ(c->TRDiagram()->Samples(), 2000);
    EXPECT_EQ(c->TRDiagram()->SampleRate(), 2000000);
}

TEST(WaveContainer, RemovingTheClientFromItsOwnMenuFreesItLater)
{
    TScriptedPrompt prompt;
    Master m;
    m.c.CreateTRClient();
    // QPointer turns null when the object is destroyed, which lets the test tell a container that
    // is still alive from one already freed.
    QPointer<TSingleWaveContainer> c = m.Client();
    ASSERT_TRUE(c);
    // The click runs inside the client's own menu: the client must live on
    // until the handler has returned.
    c->MitMaster()->trigger();
    EXPECT_TRUE(c);
    EXPECT_EQ(m.c.MasterStatus(), trmAlone);
    EXPECT_EQ(m.Client(), nullptr);
    EXPECT_FALSE(m.c.TRDiagram()->Marker().Visible());
    EXPECT_EQ(m.c.Arranger()->NoOfClients(), 1);
    // No event loop runs here, so the deferred deletion has to be delivered explicitly. The null
    // receiver means the events of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(c);

    // Misuse leaves the state as it was.
    m.c.DestroyTRClient();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("TR-Status not Master."));
    EXPECT_EQ(m.c.MasterStatus(), trmAlone);
}

TEST(WaveContainer, TheBracketMovesTheClientAndTheClientMovesTheBracket)
{
    Master m;
    m.c.CreateTRClient();
    TSingleWaveContainer* c = m.Client();
    c->SetDisplayMode(tmSampledSignal);
    // The left handle dragged to sample 1000 moves the bracket.
    m.c.TRDiagram()->Marker().HandleMoved(false, 1000, false);
    // Although a single handle was dragged, the bracket keeps its length: 450+500 becomes
    // 1000+500, and the client's view follows it.
    EXPECT_EQ(c->TRDiagram()->ViewOffset(), 1000);
    EXPECT_EQ(c->TRDiagram()->ViewRange(), 500);
    EXPECT_TRUE(m.c.HeaderInfo()->Caption().endsWith(QStringLiteral(" Frame: 1000+500")))
        << m.c.HeaderInfo()->Caption().toStdString();

    // A view change of the client moves the bracket and may resize it.
    c->TRDiagram()->SetView(2000, 256);
    c->TRDiagram()->RememberView();
    c->DiagramChanged(false);
    EXPECT_EQ(m.c.TRDiagram()->Marker().Offset(), 2000);
    EXPECT_EQ(m.c.TRDiagram()->Marker().Range(), 256);
    EXPECT_EQ(m.c.TRDiagram()->Marker().MinRange(), 16);
    EXPECT_TRUE(m.c.HeaderInfo()->Caption().endsWith(QStringLiteral("Frame: 2000+256")));

    // The bracket is shown in the signal mode only.
    m.c.SetDisplayMode(tmFFTdB);
    m.c.DiagramChanged(false);
    EXPECT_FALSE(m.c.TRDiagram()->Marker().Visible());
}

TEST(WaveContainer, WheelRules)
{
    // One wheel step and the view expected after it. Ctrl alone zooms about the centre, here 1500:
    // down widens 1000 by 5/4 to 1250, from 1500 - 625 = 875; up narrows it by 4/5 to 800, from
    // 1500 - 400 = 1100.
    struct Case {
        bool Down;
        // Shift alone moves by half a view, 500 samples. Anything else, Ctrl and Shift together
        // included, moves by a twentieth, 50 samples, and leaves the range alone.
        Qt::KeyboardModifiers Mods;
        int32_t Offset, Range;
    };
    // From a view of 1000 samples at 1000 in 4000.
    const Case cases[] = {
        {true, Qt::ControlModifier, 875, 1250},
        {false, Qt::ControlModifier, 1100, 800},
        {true, Qt::ShiftModifier, 1500, 1000},
        {false, Qt::ShiftModifier, 500, 1000},
        {true, Qt::ControlModifier | Qt::ShiftModifier, 1050, 1000},
        {false, Qt::ControlModifier | Qt::ShiftModifier, 950, 1000},
        {true, Qt::NoModifier, 1050, 1000},
        {false, Qt::AltModifier, 950, 1000},
    };
    Master m;
    TWaveMarkerDiagram* d = m.c.TRDiagram();
    for (const Case& k : cases) {
        // Each case starts from the same view; otherwise the steps would add up and the expected
        // numbers would depend on the order of the table.
        d->SetView(1000, 1000);
        if (k.Down)
            m.c.DoMouseWheelDown(k.Mods);
        else
            m.c.DoMouseWheelUp(k.Mods);
        EXPECT_EQ(d->ViewOffset(), k.Offset) << int(k.Down) << " " << int(k.Mods);
        EXPECT_EQ(d->ViewRange(), k.Range) << int(k.Down) << " " << int(k.Mods);
    }

    // A real wheel notch over the diagram follows the container's rules, not
    // the diagram's own wheel zoom.
    d->SetView(1000, 1000);
    // An angle delta of -120 is one notch down, so with Ctrl this must match the first row of the
    // table. The pointer at 50,50 does not shift the result: the zoom keeps the view's centre.
    QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(d, &e);
    EXPECT_EQ(d->ViewOffset(), 875);
    EXPECT_EQ(d->ViewRange(), 1250);
}

TEST(WaveContainer, TheSettingsOfAClientOpenTheMastersDialog)
{
    Master m;
    m.c.CreateTRClient();
    int runs = 0;
    TTRViewSettings seen;
    bool clientGroup = false;
    // Stands in for the user: it copies what the dialog holds and cancels, so EditProperties
    // returns false. The cast is unchecked and relies on the settings dialog being the one opened.
    TRunner runner([&](TScaledDialogForm& f) {
        ++runs;
        auto& dlg = static_cast<TfmEditTRSettings&>(f);
        seen = dlg.Values();
        // isVisibleTo asks whether the group would show if the dialog did, so the answer holds
        // even when the dialog itself is not on the screen.
        clientGroup = dlg.GrpClient()->isVisibleTo(&dlg);
        return int(mrCancel);
    });
    EXPECT_FALSE(m.Client()->EditProperties(0));
    EXPECT_EQ(runs, 1);
    // Though the client was asked, the dialog holds both frames: the master's view 200+1000 and
    // the client's 450+500.
    EXPECT_EQ(seen.MasterOffset, 200);
    EXPECT_EQ(seen.MasterRange, 1000);
    EXPECT_EQ(seen.ClientOffset, 450);
    EXPECT_EQ(seen.ClientRange, 500);
    EXPECT_TRUE(clientGroup);
}
