// The dispersion program's dialogs: setup clamps, the materials file, the
// status texts, the show/hide window and the velocity lookup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "dispersion/core/dispdata.h"
#include "dispersion/ui/fmdispdf.h"
#include "dispersion/ui/fmdispstatus.h"
#include "dispersion/ui/fmdispsu.h"
#include "dispersion/ui/fmdsconoff.h"
#include "dispersion/ui/fmfndvel.h"
#include "dispersion/ui/fmwait.h"
#include "dispersion/ui/pgdisp.h"
#include "base/fileclas.h"
#include <cmath>
#include <cstring>
#include "diagram/picture_checks.h"
#include "refused_value.h"
#include "mnemonic_walk.h"
#include "scaled_rerun.h"
#include "base/ui/fminfo.h"
#include "dispersion/ui/main.h"

namespace {

using TRunner = TScopedDialogRunner;

// Operates the dispersion program's dialogs without a user. A scoped runner takes the place of a
// dialog's modal loop and returns the button pressed, while a scripted prompt records each message
// box and answers it. A typical test loads a setup, puts text into a field, calls the field's exit
// handler by hand, and then compares the field, the working values and the recorded requests.
// Material files are written to a temporary folder, always under one name, so that a later file
// replaces the earlier one. The last tests walk over whole windows: their size on the screen,
// their refusals, their Alt keys and the saving of a page.
QString WriteIni(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString name = dir.filePath(QStringLiteral("dispersion.ini"));
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return name;
}

// The show / hide window on three A modes and SModes S modes, and Find
// group velocity prepared on A0 and S0.
struct TCurveDialogs {
    // Fills the data before each window is given it: Show makes its boxes from the curves present,
    // and Prepare reads the curves' mode names and points. With SModes 0 the show / hide window
    // has no S curves, while the velocity window still has S0.
    explicit TCurveDialogs(int SModes)
    {
        for (int i = 0; i < 3; ++i)
            Data.GroupModesA().AddList();
        for (int i = 0; i < SModes; ++i)
            Data.GroupModesS().AddList();
        OnOff.Show(Data, {}, {});
        TPointXYList* a0 = Curves.GroupModesA().AddList();
        a0->SetModeID("A0");
        a0->AddXY(100e3, 1000);
        Curves.GroupModesS().AddList()->SetModeID("S0");
        Find.Prepare(Curves);
    }
    // The data stand before the windows that were opened on them. Members are destroyed from the
    // last to the first, so each window goes before its data.
    TDispersionData Data;
    TfmDispOnOff OnOff;
    TDispersionCurves Curves;
    TfmFindVelocity Find;
};

// The middle section is refused on purpose, its CT of 3100 being above its CL of 3000. Copper's CL
// ends in .5 to show how the list rounds.
const QByteArray ThreeMaterials = "[Header]\nMaterialCount=3\n"
                                  "[Material1]\nMaterial=Steel\nCL=5960\nCT=3235\n"
                                  "[Material2]\nMaterial=Odd\nCL=3000\nCT=3100\n"
                                  "[Material3]\nMaterial=Copper\nCL=4760.5\nCT=2325\n";

}  // namespace

// Each value is checked on leaving its field against the plates the solver
// is made for (0.1 to 20 m/ms, 0.01 to 1000 mm); a refused value is named
// with its range and the field shows the old value again. A value in m/s
// typed into an m/ms field is refused there, so it cannot stay behind and
// distort a later entry.
TEST(DispersionSetup, EditRangeTable)
{
    TfmDispersionSetup dlg;
    TPlateWaveSetup s = TDispersionData::InitialSetup();  // 6.420 / 3.040 m/ms, 1 mm
    const QString velocityRange = " must lie between 0.100 and 20.000 m/ms.";
    // The field is given as a pointer to the dialog's accessor, so one loop serves all three
    // edits. Velocities are typed in m/ms and kept in m/s (2.5 becomes 2500), the thickness is
    // typed in mm and kept in m (1000 becomes 1).
    const struct {
        QLineEdit* (TfmDispersionSetup::*Edit)() const;
        const char* Text;
        const char* Shown;  // the edit's text afterwards
        double CL, CT, Thickness;
        QString Message;  // empty: none
    } table[] = {
        {&TfmDispersionSetup::EdCT, "2.5", "2.500", 6420, 2500, 0.001, {}},
        {&TfmDispersionSetup::EdCT, "7", "7.000", 6420, 7000, 0.001, {}},  // the pair is checked at Start
        {&TfmDispersionSetup::EdCL, "3040", "6.420", 6420, 3040, 0.001, "The P-wave velocity (longitudinal)" + velocityRange},
        {&TfmDispersionSetup::EdCL, "99999999", "6.420", 6420, 3040, 0.001, "The P-wave velocity (longitudinal)" + velocityRange},
        {&TfmDispersionSetup::EdCT, "0.05", "3.040", 6420, 3040, 0.001, "The S-wave velocity (shear)" + velocityRange},
        {&TfmDispersionSetup::EdCT, "1e12", "3.040", 6420, 3040, 0.001, "The S-wave velocity (shear)" + velocityRange},
        {&TfmDispersionSetup::EdWidth, "0.001", "1.00", 6420, 3040, 0.001,
         "The plate thickness must lie between 0.01 and 1000 mm."},
        {&TfmDispersionSetup::EdWidth, "1001", "1.00", 6420, 3040, 0.001,
         "The plate thickness must lie between 0.01 and 1000 mm."},
        {&TfmDispersionSetup::EdWidth, "1000", "1000.00", 6420, 3040, 1, {}},
        {&TfmDispersionSetup::EdWidth, "abc", "1.00", 6420, 3040, 0.001, "'abc' is not a valid floating point value"},
    };
    for (const auto& row : table) {
        TScriptedPrompt prompt;
        prompt.Answers = {mrOk};
        // Every row starts again from the same setup, so a value taken in one row cannot hide a
        // refusal in the next.
        dlg.LoadSetup(s);
        QLineEdit* e = (dlg.*row.Edit)();
        // Setting the text from code does not leave the field, so the exit handler that checks it
        // is called directly.
        e->setText(QString::fromLatin1(row.Text));
        dlg.EdExit(e);
        EXPECT_EQ(e->text(), QString::fromLatin1(row.Shown)) << row.Text;
        // After a refusal the working value must be the old one too, not only the text in the
        // field.
        EXPECT_DOUBLE_EQ(dlg.Working().CL, row.CL) << row.Text;
        EXPECT_DOUBLE_EQ(dlg.Working().CT, row.CT) << row.Text;
        EXPECT_DOUBLE_EQ(dlg.Working().Thickness, row.Thickness) << row.Text;
        // Stops here if the number of boxes is wrong, since the text of the first is read next.
        ASSERT_EQ(prompt.Requests.size(), row.Message.isEmpty() ? 0u : 1u) << row.Text;
        if (!row.Message.isEmpty()) {
            EXPECT_EQ(prompt.Requests[0].Text, row.Message) << row.Text;
        }
    }
    // m/s typed into both fields, then the longitudinal velocity mended:
    // the stale shear value no longer drags it up (it was never taken)
    {
        TScriptedPrompt prompt;
        dlg.LoadSetup(s);
        // The first two entries are thousands of m/ms and are refused, which makes two messages.
        // The third is taken although it equals the shear velocity, as the pair is not compared
        // until Start.
        for (auto [edit, text] : {std::pair{dlg.EdCL(), "6420"}, {dlg.EdCT(), "3040"}, {dlg.EdCL(), "3.04"}}) {
            edit->setText(QString::fromLatin1(text));
            dlg.EdExit(edit);
        }
        EXPECT_EQ(dlg.EdCL()->text(), "3.040");
        EXPECT_EQ(dlg.EdCT()->text(), "3.040");
        EXPECT_EQ(prompt.Requests.size(), 2u);
    }
    dlg.LoadSetup(s);
    // An empty name is not refused but replaced, and without a message.
    dlg.EdName()->setText(QString());
    dlg.EdExit(dlg.EdName());
    EXPECT_EQ(dlg.Working().Name, "Unknown Material");
}

// Start refuses a shear velocity that is not below the longitudinal one,
// names both, and the dialog stays open.
TEST(DispersionSetup, StartRefusesShearNotBelowLongitudinal)
{
    TScriptedPrompt prompt;
    TfmDispersionSetup dlg;
    TPlateWaveSetup s = TDispersionData::InitialSetup();
    int shown = 0;
    // Plays the user for both openings of the dialog. The first time the shear velocity equals the
    // longitudinal one, 6.42 m/ms, and Start is refused; the second time 3.1 is entered and
    // accepted.
    TRunner runner([&shown](TScaledDialogForm& f) {
        auto& d = static_cast<TfmDispersionSetup&>(f);
        ++shown;
        d.EdCT()->setText(shown == 1 ? QStringLiteral("6.42") : QStringLiteral("3.1"));
        d.EdExit(d.EdCT());
        return int(mrOk);
    });
    ASSERT_TRUE(dlg.Execute(s));
    EXPECT_EQ(shown, 2);
    // One refusal, then success: the corrected value must not bring up the message again.
    ASSERT_EQ(prompt.Requests.size(), 1u);
    // in the dialog's own terms and unit (m/ms)
    EXPECT_EQ(prompt.Requests[0].Text,
              "The S-wave velocity (shear) (6.420 m/ms) must be below\nthe P-wave velocity (longitudinal) (6.420 m/ms).");
    EXPECT_EQ(prompt.Requests[0].Parent, &dlg);
    EXPECT_DOUBLE_EQ(s.CT, 3100);
}

// A material enters through the materials file, the setup dialog and the
// header of a curve file; each refuses a shear velocity at or above
// sqrt(3)/2 times the longitudinal one (Poisson's ratio -1 or less, no
// solid) with the fields and the limit (rounded down, so that a value below
// it as shown is accepted), in the units the user reads there.
TEST(DispersionMaterialCheck, NoSolidIsRefusedWhereverAMaterialEnters)
{
    QTemporaryDir dir;
    // For 4800 / 6000 = 0.8 the square is 0.64, and nu = (1 - 1.28) / (2 * 0.36) = -0.39: unusual,
    // but still a solid. The limit for a cL of 6420 is 6420 * 0.866025 = 5559.88, with one row
    // just on each side of it.
    const struct {
        double CL, CT;
        bool Solid;
    } table[] = {
        {6420, 3040, true},     // aluminium
        {6000, 4800, true},     // nu = -0.39
        {6420, 5559.8, true},   // just below the limit of 5559.88
        {6420, 5560, false},    // just above
        {6420, 6413.58, false}, // nu = -998
        {6420, 6420, false},    // cT = cL: the older check, kept
    };
    // a curve file to patch: the setup's CL and CT at offsets 296 and 304
    const QString good = dir.filePath(QStringLiteral("good.tdc"));
    {
        // A good file is saved once, and its bytes serve as the pattern for every row. The page
        // would refuse to be a fair test if the file were built from the bad values, so just the
        // two velocities are exchanged later.
        TDispersionCurves c;
        c.SetSetup(TDispersionData::InitialSetup());
        c.PhaseModesA().AddList()->AddXY(1e5, 1000);
        TFile f(good);
        ASSERT_TRUE(f.OpenCreate());
        ASSERT_TRUE(c.Save(f));
    }
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();
    for (const auto& row : table) {
        const QString what = QStringLiteral("cL %1, cT %2").arg(row.CL).arg(row.CT);
        // Where cT is not below cL the simpler message is given, without the factor 0.866 and
        // without Poisson's ratio; those texts are then not looked for.
        const bool equal = row.CT >= row.CL;
        // the materials file (m/s, the file's names)
        QStringList refused;
        // Nine digits are enough to write velocities such as 6413.58 without rounding them across
        // the limit.
        const auto list = ReadDefaultSetups(
            WriteIni(dir, QStringLiteral("[Header]\nMaterialCount=1\n[Material1]\nMaterial=M\nCL=%1\nCT=%2\n")
                              .arg(row.CL, 0, 'g', 9)
                              .arg(row.CT, 0, 'g', 9)
                              .toLatin1()),
            &refused);
        EXPECT_EQ(list.size(), row.Solid ? 1u : 0u) << what.toStdString();
        if (!row.Solid) {
            // One section was refused, so the list must hold exactly one reason.
            ASSERT_EQ(refused.size(), 1) << what.toStdString();
            const QString text = refused[0];
            EXPECT_TRUE(text.contains(QStringLiteral("shear velocity CT (%1 m/s)").arg(row.CT))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("longitudinal velocity CL"))) << text.toStdString();
            if (!equal) {
                EXPECT_TRUE(text.contains(QStringLiteral("0.866")) && text.contains(QStringLiteral("nu > -1")))
                    << text.toStdString();
            }
            EXPECT_FALSE(text.contains(QStringLiteral("m/ms"))) << text.toStdString();
        }

        // the setup dialog's Start (m/ms, the dialog's field names)
        {
            TScriptedPrompt prompt;
            TfmDispersionSetup dlg;
            TPlateWaveSetup s = TDispersionData::InitialSetup();
            s.CL = row.CL;
            s.CT = row.CT;
            int shown = 0;
            // Presses Start the first time and Cancel after that. A good material is accepted at
            // once. A refused one opens the dialog again, where Cancel ends it and Execute returns
            // false.
            TRunner runner([&shown](TScaledDialogForm&) { return ++shown == 1 ? int(mrOk) : int(mrCancel); });
            EXPECT_EQ(dlg.Execute(s), row.Solid) << what.toStdString();
            ASSERT_EQ(prompt.Requests.size(), row.Solid ? 0u : 1u) << what.toStdString();
            if (!row.Solid) {
                const QString text = prompt.Requests[0].Text;
                EXPECT_TRUE(text.startsWith(
                    QStringLiteral("The S-wave velocity (shear) (%1 m/ms) must be below")
                        .arg(QString::asprintf("%0.3f", row.CT / 1000))))
                    << text.toStdString();
                EXPECT_TRUE(text.contains(QStringLiteral("the P-wave velocity (longitudinal)"))) << text.toStdString();
                if (!equal) {
                    // The limit shown is cut to whole m/s first: 5559.88 becomes 5559 and reads
                    // 5.559 m/ms. Rounded up to 5.560 it would equal the refused value as shown.
                    EXPECT_TRUE(text.contains(QStringLiteral("must be below %1 m/ms,\nsqrt(3)/2 = 0.866 times the "
                                                             "P-wave velocity (longitudinal)")
                                                  .arg(QString::asprintf("%0.3f", std::floor(row.CL * std::sqrt(3.0) / 2) / 1000))) &&
                                text.contains(QStringLiteral("Poisson's ratio nu > -1")))
                        << text.toStdString();
                }
                EXPECT_FALSE(text.contains(QStringLiteral("m/s)"))) << text.toStdString();
            }
        }

        // a curve file's header, on open (m/s, as the file stores them)
        {
            QByteArray b = bytes;
            // Puts the two doubles into the file byte by byte, lowest byte first, so the result
            // does not depend on the byte order of the machine.
            for (auto [offset, value] : {std::pair{296, row.CL}, {304, row.CT}}) {
                uint64_t u;
                std::memcpy(&u, &value, 8);
                for (int i = 0; i < 8; ++i)
                    b[offset + i] = char((u >> (8 * i)) & 0xFF);
            }
            const QString name = dir.filePath(QStringLiteral("m.tdc"));
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(b);
            // Closed before loading, so that buffered bytes have reached the file when the page
            // reads it.
            f.close();
            TScriptedPrompt prompt;
            TPgDispersion page;
            // The page reports the refusal itself, so the return value and the number of message
            // boxes have to agree.
            EXPECT_EQ(page.LoadFromFile(name), row.Solid) << what.toStdString();
            ASSERT_EQ(prompt.Requests.size(), row.Solid ? 0u : 1u) << what.toStdString();
            if (!row.Solid) {
                const QString text = prompt.Requests[0].Text;
                EXPECT_TRUE(text.contains(QStringLiteral("\nThe shear velocity CT (%1 m/s) must be below").arg(row.CT)))
                    << text.toStdString();
                if (!equal) {
                    EXPECT_TRUE(text.contains(QStringLiteral("nu > -1"))) << text.toStdString();
                }
            }
        }
    }
}

TEST(DispersionSetup, ConversionErrorIsShown)
{
    TScriptedPrompt prompt;
    prompt.Answers = {mrOk};
    TfmDispersionSetup dlg;
    dlg.LoadSetup(TDispersionData::InitialSetup());
    // A number broken off after its exponent sign. It is reported as no number at all, not read as
    // 1.
    dlg.EdCL()->setText(QStringLiteral("1e"));
    dlg.EdExit(dlg.EdCL());
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "'1e' is not a valid floating point value");
    EXPECT_EQ(dlg.EdCL()->text(), "6.420");
}

TEST(DispersionSetup, EmptyModesOpenAsBothAndStartStoresTheSetup)
{
    TPlateWaveSetup s = TDispersionData::InitialSetup();
    // No mode family is chosen in the setup. The dialog opens on its first entry, and accepting it
    // stores that choice as 3.
    s.Modes = 0;
    TfmDispersionSetup dlg;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmDispersionSetup&>(f);
        EXPECT_EQ(d.CobModes()->currentIndex(), 0);
        // Typed in mm, stored in m: 2.5 becomes 0.0025.
        d.EdWidth()->setText(QStringLiteral("2.5"));
        d.EdExit(d.EdWidth());
        return int(mrOk);
    });
    ASSERT_TRUE(dlg.Execute(s));
    EXPECT_EQ(s.Modes, 3u);
    EXPECT_DOUBLE_EQ(s.Thickness, 0.0025);

    TPlateWaveSetup kept = TDispersionData::InitialSetup();
    // The new thickness is entered and passes its check, but Cancel must keep it inside the
    // dialog. This runner is set up while the first still exists and answers in its place.
    TRunner cancel([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmDispersionSetup&>(f);
        d.EdWidth()->setText(QStringLiteral("9"));
        d.EdExit(d.EdWidth());
        return int(mrCancel);
    });
    EXPECT_FALSE(dlg.Execute(kept));
    EXPECT_DOUBLE_EQ(kept.Thickness, 0.001);
}

TEST(DispersionDefaults, InvalidMiddleSectionIsSkippedAndPickingResetsTheThickness)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    // The file is read on construction, so the list can be checked before the dialog has been
    // shown.
    TfmDispersionDefaults dlg(nullptr, WriteIni(dir, ThreeMaterials));
    ASSERT_EQ(dlg.DefaultSetups().size(), 2u);
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(0), "Copper");
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), "4761");  // "%0.0f" rounds half up
    TPlateWaveSetup s = TDispersionData::InitialSetup();
    // Thickness and modes differ from the defaults here, so the values found after picking show
    // that they were reset and not merely left alone.
    s.Thickness = 0.004;
    s.Modes = 1;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmDispersionDefaults&>(f);
        // The setup passed in is aluminium, which this file does not contain.
        EXPECT_EQ(d.List()->currentItem(), d.List()->topLevelItem(0)) << "no match: the first entry";
        d.List()->setCurrentItem(d.List()->topLevelItem(1));
        return int(mrOk);
    });
    ASSERT_TRUE(dlg.Execute(s));
    // the section left out is named with the reason
    ASSERT_EQ(prompt.Requests.size(), 1u);
    // The text names the section, the material and the reason, so that the user can find the entry
    // in the file.
    EXPECT_TRUE(prompt.Requests[0].Text.endsWith(
        "were left out:\nMaterial2 \"Odd\": The shear velocity CT (3100 m/s) must be below\nthe longitudinal "
        "velocity CL (3000 m/s)."))
        << prompt.Requests[0].Text.toStdString();
    EXPECT_EQ(s.Name, "Copper");
    EXPECT_DOUBLE_EQ(s.CL, 4760.5);
    EXPECT_DOUBLE_EQ(s.Thickness, 0.001);
    EXPECT_EQ(s.Modes, 3u);
}

TEST(DispersionDefaults, OpensOnTheEntryWithinATenthOfAMetrePerSecond)
{
    TScriptedPrompt prompt;
    QTemporaryDir dir;
    TfmDispersionDefaults dlg(nullptr, WriteIni(dir, ThreeMaterials));
    const struct {
        double CL, CT;
        // Measured against copper, 4760.5 and 2325: the first row is 0.05 off in both values and
        // matches. The next is 0.15 off in CT and the third 0.11 off in CL, and one value out of
        // reach is enough to miss.
        int Selected;  // the first entry when none matches
    } table[] = {{4760.45, 2325.05, 1}, {4760.5, 2325.15, 0}, {4760.61, 2325, 0}, {5960, 3235, 0}};
    for (const auto& row : table) {
        TPlateWaveSetup s;
        s.CL = row.CL;
        s.CT = row.CT;
        TRunner runner([&](TScaledDialogForm& f) {
            auto& d = static_cast<TfmDispersionDefaults&>(f);
            EXPECT_EQ(d.List()->indexOfTopLevelItem(d.List()->currentItem()), row.Selected) << row.CL << " " << row.CT;
            return int(mrCancel);
        });
        EXPECT_FALSE(dlg.Execute(s));
        // The values passed in must come back exactly, not replaced by those of the entry they
        // nearly match.
        EXPECT_EQ(s.CL, row.CL) << "Cancel changes nothing";
    }
}

TEST(DispersionDefaults, FileTable)
{
    // The decimal sign of this locale is a comma. The materials must be read the same way whatever
    // the user's locale is, so both signs occur in one section below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    const struct {
        // A count larger than the file holds must end at the first missing section instead of
        // running on, and a negative one reads nothing. 6.42 is a velocity in m/ms where the file
        // wants m/s, and lies below the 100 m/s allowed.
        const char* Text;
        size_t Count;
    } table[] = {
        {"[Header]\nMaterialCount=2147483647\n[Material1]\nMaterial=A\nCL=2000\nCT=1000\n", 1},  // huge count ends
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=A\nCL=6420.5\nCT=3040,5\n", 1},  // "." and ","
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=\nCL=2000\nCT=1000\n", 0},           // no name
        {"[Header]\nMaterialCount=-4\n[Material1]\nMaterial=A\nCL=2000\nCT=1000\n", 0},
        // outside the plates the solver is made for, or cT not below cL
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=A\nCL=1e12\nCT=3040\n", 0},
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=A\nCL=inf\nCT=3040\n", 0},
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=A\nCL=6.42\nCT=3.04\n", 0},
        {"[Header]\nMaterialCount=1\n[Material1]\nMaterial=A\nCL=3040\nCT=3040\n", 0},
        {"garbage\x01\x02", 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(ReadDefaultSetups(WriteIni(dir, row.Text)).size(), row.Count) << row.Text;
    QLocale::setDefault(QLocale::c());
    // A file that is not there gives an empty list from the reader. Telling the user is left to
    // the dialog, as the next test shows.
    EXPECT_EQ(ReadDefaultSetups(dir.filePath("missing.ini")).size(), 0u);
}

TEST(DispersionDefaults, MissingFileIsReportedWithItsName)
{
    TScriptedPrompt prompt;
    prompt.Answers = {mrOk};
    TfmDispersionDefaults dlg(nullptr, QStringLiteral("/nonexistent/dispersion.ini"));
    TPlateWaveSetup s = TDispersionData::InitialSetup();
    // With no material to choose from, Execute reports the file and returns false. No runner is
    // needed, as the list is not opened.
    EXPECT_FALSE(dlg.Execute(s));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              "Invalid or missing default setup up file /nonexistent/dispersion.ini\nNo default settings available.");
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
}

TEST(DispersionStatus, StageTextsAndConfirmedCancel)
{
    TfmDispersionStatus st;
    // The initial stage clears the window; the later calls give a stage, its percentage and
    // whether it is finished.
    st.Setup(dspInit, 0, false);
    st.Setup(dspA1, 40, false);
    EXPECT_EQ(st.StatusText(1), "40 %");
    // A finished stage reads as completed even with a percentage of 0, and a stage at 0 that is
    // not finished reads as in progress.
    st.Setup(dspA1, 0, true);
    st.Setup(dspA2, 0, false);
    EXPECT_EQ(st.StatusText(1), "completed.");
    EXPECT_EQ(st.StatusText(2), "in progress...");
    // Stages that have not been reached stay disabled.
    EXPECT_TRUE(st.StageEnabled(2));
    EXPECT_FALSE(st.StageEnabled(3));
    EXPECT_FALSE(st.StageEnabled(6));

    int cancels = 0;
    st.OnCancel = [&cancels] { ++cancels; };
    TScriptedPrompt prompt;
    // The first click is answered with No and must change nothing; the second is answered with Yes
    // and cancels.
    prompt.Answers = {mrNo, mrYes};
    st.BtnCancelClick();
    EXPECT_FALSE(st.Cancel());
    st.BtnCancelClick();
    EXPECT_TRUE(st.Cancel());
    st.BtnCancelClick();  // asks no more
    // Three clicks, but two questions and one call of the handler: once cancelled, the window
    // neither asks nor reports again.
    EXPECT_EQ(prompt.Requests.size(), 2u);
    EXPECT_EQ(prompt.Requests[0].Text, "Are you sure you want to cancel current calculation process?");
    EXPECT_EQ(prompt.Requests[0].Parent, &st) << "the question stands on the status window";
    EXPECT_EQ(prompt.Requests[0].Buttons, uint32_t(mbYes | mbNo)) << "no Cancel that does what No does";
    EXPECT_EQ(cancels, 1);
    // Going back to the initial stage also takes back the cancel, so the same window can serve the
    // next calculation.
    st.Setup(dspInit, 0, false);
    EXPECT_FALSE(st.Cancel());
    EXPECT_TRUE(st.StatusText(1).isEmpty());
}

TEST(DispersionShowCurves, BoxesPerGroupCurveAndEqualHeights)
{
    TDispersionData d;
    for (int i = 0; i < 3; ++i)
        d.GroupModesA().AddList();
    for (int i = 0; i < 5; ++i)
        d.GroupModesS().AddList();
    // A curve hidden before the window opens must appear with its box cleared.
    d.GroupModesS().GetList(2)->SetVisible(false);
    std::vector<std::pair<int, bool>> clicks;
    TfmDispOnOff w;
    w.Show(d, {}, [&clicks](int tag, bool on) { clicks.emplace_back(tag, on); });
    // Both groups have the same height although one has three boxes and the other five; the larger
    // group decides.
    EXPECT_EQ(w.GrpAModes()->height(), 118);
    EXPECT_EQ(w.GrpSModes()->height(), 118);
    ASSERT_EQ(w.ChkSModes().size(), 5u);
    EXPECT_EQ(w.ChkAModes()[2]->text(), "A2");
    EXPECT_FALSE(w.ChkSModes()[2]->isChecked());
    // The boxes stand 18 apart and start at 20, so the fifth is at 20 + 4 * 18 = 92.
    EXPECT_EQ(w.ChkSModes()[4]->y(), 20 + 18 * 4);
    // The box was cleared, so a click turns it on, and the handler gets the tag and the new state
    // exactly once.
    w.ChkSModes()[2]->click();
    EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>>{{2, true}}));
    w.close();
}

TEST(FindVelocity, NearestPointEarlierOnATieAndTheRangeClamp)
{
    TDispersionCurves c;
    TPointXYList* a0 = c.GroupModesA().AddList();
    a0->SetModeID(QStringLiteral("A0"));
    a0->AddXY(100e3, 1000);
    a0->AddXY(200e3, 2000);
    a0->AddXY(300e3, 3000);
    // A mode without points stays in the list but has nothing to look up. The end of the test
    // selects it.
    c.GroupModesA().AddList()->SetModeID(QStringLiteral("A1"));  // empty
    TfmFindVelocity dlg;
    ASSERT_TRUE(dlg.Prepare(c));
    EXPECT_FALSE(dlg.CobMode()->isEnabled());
    EXPECT_EQ(dlg.EdFrequency()->text(), "0.1000") << "0 is pulled up to the curve's start";
    // MHz, as the diagrams' axis; a frequency beyond the curve is pulled to
    // its nearer end with a word
    const struct {
        // The nearest point wins: 0.24 is 0.04 from 0.2 and 0.06 from 0.3. The rows build on each
        // other. "900" leaves 0.3000 in the field, and this is the value the field shows again
        // after the "x" of the last row.
        const char* Entered;
        const char* Shown;
        const char* Result;
        const char* Message;
    } table[] = {{"0.24", "0.2400", "2.000 m/ms at 0.2000 MHz", nullptr},
                 {"0.25", "0.2500", "2.000 m/ms at 0.2000 MHz", nullptr},  // midway: the earlier point
                 {"0.26", "0.2600", "3.000 m/ms at 0.3000 MHz", nullptr},
                 {"900", "0.3000", "3.000 m/ms at 0.3000 MHz",
                  "The frequency of 900 MHz lies outside the range of A0, 0.1000 to 0.3000 MHz; its nearer end is "
                  "taken."},
                 {"x", "0.3000", "3.000 m/ms at 0.3000 MHz", "'x' is not a valid floating point value"}};
    for (const auto& row : table) {
        TScriptedPrompt prompt;
        prompt.Answers = {mrOk};
        dlg.EdFrequency()->setText(QString::fromLatin1(row.Entered));
        dlg.EdFrequencyExit();
        EXPECT_EQ(dlg.EdFrequency()->text(), QString::fromLatin1(row.Shown));
        ASSERT_EQ(prompt.Requests.size(), row.Message ? 1u : 0u) << row.Entered;
        if (row.Message) {
            EXPECT_EQ(prompt.Requests[0].Text, QString::fromUtf8(row.Message));
        }
        // Find works on the frequency now in the field, so after a refused entry it gives the
        // velocity for the value shown.
        dlg.Find();
        EXPECT_EQ(dlg.LbVelocity()->text(), QString::fromLatin1(row.Result)) << row.Entered;
    }
    dlg.CobGroup()->setCurrentIndex(1);
    // Changing the index from code is followed by calling the handler directly. For the empty
    // curve the field shows no frequency and Find is disabled.
    dlg.GroupChange();
    EXPECT_EQ(dlg.EdFrequency()->text(), "n/a");
    EXPECT_FALSE(dlg.BtnFind()->isEnabled());

    TDispersionCurves none;
    // Without any curves there is nothing to search, so the dialog declines to open and no runner
    // is needed.
    EXPECT_FALSE(dlg.Execute(none));
}

TEST(GenericInput, FloatRoundTripAndValidation)
{
    // The variable gives the starting text, 12.5 printed with the format passed in, and receives
    // the number entered after OK.
    float v = 12.5f;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TGenericInputForm&>(f);
        EXPECT_EQ(d.windowTitle(), "Enter max. frequency");
        EXPECT_EQ(d.Edit()->text(), "12.5");
        d.Edit()->setText(QStringLiteral("500"));
        return int(mrOk);
    });
    ASSERT_TRUE(GenericInputFloat("Enter max. frequency", "Frequency [MHz]:", "%0.5g", v, false));
    EXPECT_EQ(v, 500.0f);

    TGenericInputForm form(nullptr, "Caption", "Prompt:", "x");
    // The form asks this check on OK. A text it rejects leaves the modal result unset, so the form
    // does not close.
    form.OnValidateInput = [](const QString& t) { return t == "ok"; };
    form.OkClick();
    EXPECT_NE(form.ModalResult(), int(mrOk));
    QCoreApplication::processEvents();   // (the refusal's event has ended)
    form.Edit()->setText("ok");
    form.OkClick();
    EXPECT_EQ(form.ModalResult(), int(mrOk));
}

// The windows as a user sees them, written beside the test program.
TEST(DispersionDialogPictures, RenderEveryWindow)
{
    QTemporaryDir dir;
    TfmDispersionSetup setup;
    setup.LoadSetup(TDispersionData::InitialSetup());
    TfmDispersionDefaults defaults(nullptr, WriteIni(dir, ThreeMaterials));
    defaults.List()->setCurrentItem(defaults.List()->topLevelItem(1));
    TfmDispersionStatus status;
    // Two finished stages and one at 37 percent put each kind of text into the picture.
    status.Setup(dspA1, 0, true);
    status.Setup(dspA2, 0, true);
    status.Setup(dspA3, 37, false);
    TCurveDialogs curves(5);
    TfmDispOnOff& onoff = curves.OnOff;
    TfmFindVelocity& find = curves.Find;
    // Runs the search first, so that the picture shows a result and not the initial hint.
    find.Find();
    TGenericInputForm input(nullptr, "Enter max. frequency", "Frequency [MHz]:", "10");
    const std::pair<QWidget*, const char*> windows[] = {
        {&setup, "dispersion_setup.png"},   {&defaults, "dispersion_defaults.png"},
        {&status, "dispersion_status.png"}, {&onoff, "dispersion_showcurves.png"},
        {&find, "dispersion_findvelocity.png"}, {&input, "dispersion_input.png"}};
    for (const auto& [w, name] : windows) {
        // The window is shown before its picture is taken, so that its layout has been applied.
        w->show();
        const QImage img = w->grab().toImage();
        EXPECT_GT(img.width(), 100) << name;
        // the whole title fits into the title bar
        EXPECT_GE(w->width(), TitleFitWidth(w, w->windowTitle())) << name;
        EXPECT_TRUE(img.save(OutPath(QString::fromLatin1(name)))) << name;
        w->hide();
    }
}

namespace {

// The windows of the program whose content grows with the data, with Count
// entries (modes of each family, materials left out of the list): the whole
// window on the available part of its screen, its button in sight within
// it, every entry reachable. The screen of the tests (800 x 600 offscreen)
// is smaller than the smallest the program is made for (1024 x 768); at
// ratio 2 it has half as many pixels each way. Pictures beside the test
// program.
void CheckGrowingWindowsFitTheScreen()
{
    const bool scaled = RunningScaled();
    // A handful of entries fits without scrolling or shortening; two hundred need both.
    for (const int count : {6, 200}) {
        SCOPED_TRACE(count);
        // Show Curves on Count modes of each family
        {
            TDispersionData d;
            for (int i = 0; i < count; ++i) {
                d.GroupModesA().AddList();
                d.GroupModesS().AddList();
            }
            TfmDispOnOff w;
            w.Show(d, {}, {});
            const QRect avail = w.screen()->availableGeometry();
            // The frame is measured and not just the inside, as the title bar and borders must
            // stay on the screen too.
            EXPECT_TRUE(avail.contains(w.frameGeometry()))
                << "Show Curves " << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " on "
                << avail.width() << "x" << avail.height();
            EXPECT_TRUE(w.rect().contains(w.BtnClose()->geometry()));
            QScrollArea* area = w.ScrollArea();
            EXPECT_GE(area->viewport()->height(), 18 * 3) << "room for a few modes";
            // a scroll bar where the modes are more than the area shows
            EXPECT_EQ(area->verticalScrollBar()->isVisible(), area->widget()->height() > area->viewport()->height())
                << area->widget()->height() << " in " << area->viewport()->height();
            // The last box of each family is the hardest to reach. It is scrolled into view and
            // must then lie wholly inside the visible area, measured in that area's coordinates.
            for (QCheckBox* last : {w.ChkAModes().back(), w.ChkSModes().back()}) {
                area->ensureWidgetVisible(last, 0, 0);
                const QPoint at = last->mapTo(area->viewport(), QPoint(0, 0));
                EXPECT_TRUE(area->viewport()->rect().contains(QRect(at, last->size()))) << last->text().toStdString();
            }
            // Back to the top, so that the picture shows the window as it opens.
            area->verticalScrollBar()->setValue(0);
            EXPECT_TRUE(w.grab().toImage().save(
                OutPath(QStringLiteral("dispersion_showcurves_%1modes%2.png").arg(count).arg(scaled ? "_x2" : ""))));
            w.close();
        }
        // The warning on Count materials left out of the list
        {
            QTemporaryDir dir;
            // One good material in front keeps the list usable, so the box is the warning on the
            // refused ones and not the error for an empty list. The refused ones run from number 2
            // to count + 1.
            QByteArray ini = "[Header]\nMaterialCount=" + QByteArray::number(count + 1) + "\n" +
                             "[Material1]\nMaterial=Steel\nCL=5960\nCT=3235\n";
            for (int i = 2; i <= count + 1; ++i)
                ini += "[Material" + QByteArray::number(i) + "]\nMaterial=Odd " + QByteArray::number(i) +
                       "\nCL=3000\nCT=3100\n";
            TfmDispersionDefaults defaults(nullptr, WriteIni(dir, ini));
            TScriptedPrompt prompt;
            prompt.Answers = {mrOk};
            TRunner runner([](TScaledDialogForm&) { return int(mrCancel); });
            TPlateWaveSetup s = TDispersionData::InitialSetup();
            defaults.Execute(s);
            ASSERT_EQ(prompt.Requests.size(), 1u);
            const QString text = prompt.Requests[0].Text;
            // Up to the maximum every refused material is named, the last being number count + 1.
            // Beyond it the closing line takes one of the places, so maximum - 1 are named and
            // count - maximum + 1 are left over.
            EXPECT_TRUE(text.contains(count <= TfmDispersionDefaults::MaxRefusedShown
                                          ? QStringLiteral("Odd %1").arg(count + 1)
                                          : QStringLiteral("... and %1 more.")
                                                .arg(count - TfmDispersionDefaults::MaxRefusedShown + 1)))
                << text.toStdString();
            // The recorded request is shown again in a real message box, since the scripted prompt
            // only stored it. The parent is removed so that the box stands on its own.
            TPromptRequest r = prompt.Requests[0];
            r.Parent = nullptr;
            TPromptBox box(r);
            box.show();
            // Lets the events caused by showing the box run before its frame is measured.
            QCoreApplication::processEvents();
            const QRect avail = box.screen()->availableGeometry();
            EXPECT_TRUE(avail.contains(box.frameGeometry()))
                << "warning " << box.frameGeometry().width() << "x" << box.frameGeometry().height() << " on "
                << avail.width() << "x" << avail.height();
            QAbstractButton* ok = box.ButtonOf(mrOk);
            // Must hold before the button's position is read through the pointer.
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size())));
            EXPECT_TRUE(box.grab().toImage().save(OutPath(
                QStringLiteral("dispersion_refusedmaterials_%1%2.png").arg(count).arg(scaled ? "_x2" : ""))));
            box.hide();
        }
    }
}

}  // namespace

TEST(DispersionDialogs, WindowsThatGrowWithTheDataFitTheScreen)
{
    CheckGrowingWindowsFitTheScreen();
    // Runs the test below once more under scaling, by its full name as text. Renaming that test
    // means changing this string as well.
    RunScaled(QStringLiteral("DispersionDialogs.WindowsThatGrowWithTheDataFitTheScreenScaled"), 1);
}

TEST(DispersionDialogs, WindowsThatGrowWithTheDataFitTheScreenScaled)
{
    // In a normal run this test has nothing to add to the one above, so it acts only when started
    // for the scaled screen.
    SKIP_UNLESS_SCALED();
    CheckGrowingWindowsFitTheScreen();
}

TEST(DispersionDefaults, ShippedMaterialListIsComplete)
{
    const auto list = ReadDefaultSetups(QStringLiteral(TORVIK_TEST_DATA "/../../dispersion/dispersion.ini"));
    // The number also shows that none of the shipped materials is refused by the range and
    // velocity checks, since refused ones are left out of the list.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].Name, "Aluminum");
    EXPECT_EQ(list[0].CL, 6420);
    EXPECT_EQ(list[0].CT, 3040);
    EXPECT_EQ(list[7].Name, "Acrylic");
}

// No dialog of the program acts on a value it refused, confirmed with Enter
// or with the mouse: it stays open, the focus back in the refused field.
TEST(DispersionDialogs, NoneActsOnARefusedValue)
{
    // Static, so that the lambdas below can use the curves without capturing them. It outlives a
    // run of the test, hence the check that fills it only once when the test is repeated.
    static TDispersionCurves curves;
    if (curves.GroupModesA().Count() == 0) {
        TPointXYList* a0 = curves.GroupModesA().AddList();
        a0->SetModeID(QStringLiteral("A0"));
        a0->AddXY(100e3, 1000);
        a0->AddXY(300e3, 3000);
    }
    auto setup = [] {
        auto d = std::make_unique<TfmDispersionSetup>();
        d->LoadSetup(TDispersionData::InitialSetup());
        return std::unique_ptr<QWidget>(std::move(d));
    };
    // A dialog has acted on the value when it has closed as accepted; the check shared by the
    // cases asks this after each attempt.
    auto accepted = [](QWidget* w) { return static_cast<QDialog*>(w)->result() == QDialog::Accepted; };
    auto ok = [](QWidget* w) -> QAbstractButton* { return static_cast<TScaledDialogForm*>(w)->BtnOK(); };
    // Each case gives a name, a way to make the window, the field, a value it must refuse, the
    // button to press and the sign that the window acted. The values lie outside their ranges:
    // 2000 mm over 1000, 25 m/ms over 20 and 0.01 under 0.1, and 900 MHz beyond the curve's end at
    // 0.3.
    const TRefusedValueCase cases[] = {
        {"setup, plate thickness", setup, [](QWidget* w) { return static_cast<TfmDispersionSetup*>(w)->EdWidth(); },
         QStringLiteral("2000"), ok, accepted},
        {"setup, P-wave velocity", setup, [](QWidget* w) { return static_cast<TfmDispersionSetup*>(w)->EdCL(); },
         QStringLiteral("25"), ok, accepted},
        {"setup, S-wave velocity", setup, [](QWidget* w) { return static_cast<TfmDispersionSetup*>(w)->EdCT(); },
         QStringLiteral("0.01"), ok, accepted},
        {"find group velocity",
         [] {
             auto d = std::make_unique<TfmFindVelocity>();
             d->Prepare(curves);
             return std::unique_ptr<QWidget>(std::move(d));
         },
         [](QWidget* w) { return static_cast<TfmFindVelocity*>(w)->EdFrequency(); }, QStringLiteral("900"),
         [](QWidget* w) -> QAbstractButton* { return static_cast<TfmFindVelocity*>(w)->BtnFind(); },
         [](QWidget* w) {
             // This window does not close on success, so a changed result label is the sign that
             // it searched.
             return static_cast<TfmFindVelocity*>(w)->LbVelocity()->text() != "Click \"Find\" for velocity.";
         }},
        {"scale frequency",
         [] {
             auto d = std::make_unique<TGenericInputForm>(nullptr, "Enter max. frequency", "Frequency [MHz]:", "10");
             // Accepts the starting text and nothing else. The check shows the message itself and
             // then returns false, which keeps the form open.
             d->OnValidateInput = [](const QString& t) {
                 if (t == "10")
                     return true;
                 MessageDlg(QStringLiteral("The number of %1 lies outside the range.").arg(t), TMsgDlgType::mtError,
                            mbOK);
                 return false;
             };
             return std::unique_ptr<QWidget>(std::move(d));
         },
         [](QWidget* w) { return static_cast<TGenericInputForm*>(w)->Edit(); }, QStringLiteral("5000"), ok, accepted},
    };
    CheckRefusedValues(cases, std::size(cases));
}

// Every Alt key the program shows acts: the main window, its menus and the
// diagrams' popup menus, every dialog and the "Save changes?" box; no two
// items of one window or menu share a key, and every button, menu item and
// labelled field has one.
TEST(DispersionKeys, EveryAltKeyActs)
{
    // Faults are gathered from all windows and judged once at the end, so one run lists every
    // missing or doubled key.
    QStringList faults;
    {
        TMainForm form;
        form.show();
        // The menus are brought up to date first, as the walk goes by the state of their items.
        form.UpdateMenus();
        faults += WindowMnemonicFaults(&form, QStringLiteral("main window"));
        faults += AllMenusMnemonicFaults(&form, QStringLiteral("main window"));
    }
    QTemporaryDir dir;
    TfmDispersionSetup setup;
    setup.LoadSetup(TDispersionData::InitialSetup());
    TfmDispersionDefaults defaults(nullptr, WriteIni(dir, ThreeMaterials));
    TfmDispersionStatus status;
    TCurveDialogs curves(0);
    TfmDispOnOff& onoff = curves.OnOff;
    TfmFindVelocity& find = curves.Find;
    TGenericInputForm input(nullptr, "Enter max. frequency", "Frequency [MHz]:", "10");
    // Built directly as a box with the three buttons of the question, so it can be walked without
    // closing a changed page.
    TPromptRequest save;
    save.Text = QStringLiteral("Save changes?");
    save.Type = TMsgDlgType::mtConfirmation;
    save.Buttons = mbYes | mbNo | mbCancel;
    TPromptBox box(save);
    const std::pair<QWidget*, const char*> windows[] = {
        {&setup, "setup"}, {&defaults, "defaults"}, {&status, "status"}, {&onoff, "show curves"},
        {&find, "find group velocity"}, {&input, "scale frequency"}, {&box, "Save changes?"}};
    for (const auto& [w, name] : windows) {
        faults += WalkWindowMnemonics(w, QString::fromLatin1(name));
        w->hide();
    }
    // the legend's editor and the program's information, walked as they
    // are shown
    {
        // These two dialogs are opened by the program's own calls, so the walk happens inside the
        // runner, while they exist. Cancel then ends each without changing anything.
        TRunner walk([&faults](TScaledDialogForm& f) {
            faults += WalkWindowMnemonics(&f, f.windowTitle());
            f.hide();
            return int(mrCancel);
        });
        TMainForm form;
        form.EditLegend();
        ShowAboutBox(false);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// A page whose curves hold a value that is no finite number is not saved:
// the box names the value, and a file of that name stays as it was.
TEST(DispersionPage, CurvesThatAreNotFiniteAreNotSaved)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("kept.tdc"));
    {
        // The inner block closes the file, so its text is on disk before the page tries to save
        // under the same name.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's file");
    }
    TDispersionCurves curves;
    curves.Setup().Name = QStringLiteral("Steel");
    curves.Setup().CL = 5960;
    curves.Setup().CT = 3235;
    curves.Setup().Thickness = 0.0025;
    // With a scale of 1 the values are in real units already, and the frequency in the message is
    // the one entered here.
    curves.Setup().Scale = 1;
    // Only the velocity is no number; the frequency is valid. The message gives both and counts
    // the points from 1.
    curves.GroupModesS().AddList()->AddXY(1e5, std::nan(""));
    TScriptedPrompt prompt;
    TPgDispersion page;
    page.SetDispersionCurves(curves);
    EXPECT_FALSE(page.SaveToFile(name));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, "Error writing file " + name +
                                           "\nPoint 1 of its group velocity S0 curve (100000 Hz, NAN m/s) is not a "
                                           "finite number.");
    // Reads the file anew: a failed save must not have shortened or emptied it.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the user's file");
}
