/*
 * Drives the plate setup dialog, the material list dialog and the ini reader without a user. A
 * scoped runner receives the form that Execute would otherwise wait on, edits its fields and
 * returns the modal result; the test then checks the setup that Execute left with the caller.
 * Material lists come from a file written to a temporary directory, apart from the shipped one and
 * a missing one. Several tests pin the locale first, because the fields use its decimal separator.
 * The dialog shows km/s and mm, while the setup holds m/s and m.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "base/ui/dialog_scopes.h"
#include "base/ui/scripted_prompt.h"
#include "dispersion/ui/dispini.h"
#include "dispersion/ui/fmdispdf.h"
#include "dispersion/ui/fmdispsu.h"

namespace {

void Enter(QLineEdit* e, const QString& text)
{
    e->setText(text);
    // Has to follow setText, which clears the modified flag of a QLineEdit; set the other way
    // round, the field would look untouched.
    e->setModified(true);
}

// A valid start with CT below CL, so that a case which changes one field shows the correction of
// that field alone. The thickness of 0.002 m appears as 2.00 mm.
TPlateWaveSetup Aluminium()
{
    TPlateWaveSetup s;
    s.Name = QStringLiteral("Aluminium");
    s.CL = 6320;
    s.CT = 3130;
    s.Thickness = 0.002;
    s.Header = false;
    s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
    return s;
}

// The second section has CT 3100 above CL 3000 and is the one the list leaves out. Its lower-case
// names and the CRLF line ends of the third section vary the syntax on the way.
const QByteArray kThreeMaterials =
    "[Header]\n"
    "MaterialCount=3\n"
    "[Material1]\n"
    "Material=Aluminium\n"
    "CL=6320\n"
    "CT=3130\n"
    "[material2]\n"
    "material=Odd\n"
    "CL=3000\n"
    "CT=3100\n"
    "[Material3]\r\n"
    "Material=Steel, mild\r\n"
    "CL=5920.5\r\n"
    "CT=3220\r\n";

class DefaultsFile : public testing::Test {
protected:
    // Writes the bytes without text mode, so mixed line ends reach the reader unchanged. A second
    // call in the same test replaces the file, and f closes on return, before a dialog opens the
    // path.
    QString Write(const QByteArray& text)
    {
        const QString name = FDir.filePath(QStringLiteral("dispersion.ini"));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return name;
    }
    // Deleted together with the fixture, so a path from Write is good for one test only.
    QTemporaryDir FDir;
};

}  // namespace

// A case types one field, leaves it and accepts the dialog. "4" km/s becomes 4000 m/s; "7" exceeds
// the CL of 6.320 and is pulled down to it; "0.001" mm is raised to 0.01 mm, which is 1e-5 m.
TEST(DispersionSetupDialog, FieldsAreCorrectedWhenLeft)
{
    TScopedLocale c(QLocale::c());
    struct TCase {
        const char* Field;
        const char* Text;
        double CL, CT, Thickness;
        const char* Name;
        const char* Shown;
    } cases[] = {
        {"ct", "4", 6320, 4000, 0.002, "Aluminium", "4.000"},
        {"ct", "7", 6320, 6320, 0.002, "Aluminium", "6.320"},    // above CL: CT = CL
        {"ct", "0.05", 6320, 100, 0.002, "Aluminium", "0.100"},  // at least 100 m/s
        {"cl", "2.5", 3130, 3130, 0.002, "Aluminium", "3.130"},  // below CT: CL = CT
        {"cl", "7.25", 7250, 3130, 0.002, "Aluminium", "7.250"},
        {"width", "0.001", 6320, 3130, 1e-5, "Aluminium", "0.01"},
        {"width", "3.5", 6320, 3130, 0.0035, "Aluminium", "3.50"},
        {"name", "", 6320, 3130, 0.002, "Unknown Material", "Unknown Material"},
        {"name", "Steel [a,b]", 6320, 3130, 0.002, "Steel [a,b]", "Steel [a,b]"},
    };
    for (const TCase& k : cases) {
        // A new dialog and setup for each case: CL and CT limit each other, so a value left from
        // one case would change the outcome of the next.
        TfmDispersionSetup d;
        TPlateWaveSetup s = Aluminium();
        const std::string f = k.Field;
        TScopedDialogRunner runner([&](TScaledDialogForm& form) {
            auto& w = static_cast<TfmDispersionSetup&>(form);
            QLineEdit* e = f == "ct" ? w.EdCT() : f == "cl" ? w.EdCL() : f == "width" ? w.EdWidth() : w.EdName();
            Enter(e, QString::fromLatin1(k.Text));
            // The exit handler is called by hand, since setting a text moves no focus. It corrects
            // the value and rewrites the text, which is why the shown text is compared right after
            // it.
            w.EdExit(e);
            EXPECT_EQ(e->text(), QString::fromLatin1(k.Shown)) << f << " " << k.Text;
            return int(mrOk);
        });
        ASSERT_TRUE(d.Execute(s));
        EXPECT_NEAR(s.CL, k.CL, 1e-9) << f << " " << k.Text;
        EXPECT_NEAR(s.CT, k.CT, 1e-9) << f << " " << k.Text;
        EXPECT_NEAR(s.Thickness, k.Thickness, 1e-15) << f << " " << k.Text;
        EXPECT_EQ(s.Name, QString::fromLatin1(k.Name));
    }
}

// Refused input and Cancel in one run: "6.3.2" raises one message and the field returns to 6.320,
// then changed choices are dropped by Cancel, so the caller's setup keeps its CL and Header.
TEST(DispersionSetupDialog, BadNumberKeepsValueAndCancelKeepsSetup)
{
    TScopedLocale c(QLocale::c());
    // Must exist before the bad number is entered, because it records the message that the field's
    // exit raises.
    TScriptedPrompt prompt;
    TfmDispersionSetup d;
    TPlateWaveSetup s = Aluminium();
    TScopedDialogRunner runner([](TScaledDialogForm& form) {
        auto& w = static_cast<TfmDispersionSetup&>(form);
        EXPECT_EQ(w.BtnOK()->text(), QStringLiteral("&Start"));
        EXPECT_EQ(w.EdCL()->text(), QStringLiteral("6.320"));
        EXPECT_EQ(w.EdWidth()->text(), QStringLiteral("2.00"));
        Enter(w.EdCL(), QStringLiteral("6.3.2"));
        w.EdExit(w.EdCL());
        EXPECT_EQ(w.EdCL()->text(), QStringLiteral("6.320"));
        w.ChkHeader()->setChecked(true);
        w.CobModes()->setCurrentIndex(2);
        // The dialog's own setup follows the choice at once; index 2 stands for the S family
        // alone, index 0 for both.
        EXPECT_EQ(w.Setup().Modes, PWModeBit(pwModeS));
        return int(mrCancel);
    });
    EXPECT_FALSE(d.Execute(s));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, QStringLiteral("'6.3.2' is not a valid floating point value"));
    EXPECT_EQ(s.CL, 6320);
    EXPECT_FALSE(s.Header);
}

TEST(DispersionSetupDialog, EmptyModesOpenAsBothAndStartStoresIt)
{
    TScopedLocale de(QLocale(QLocale::German, QLocale::Germany));
    TfmDispersionSetup d;
    TPlateWaveSetup s = Aluminium();
    // No family bit is set: the dialog opens on index 0, and accepting it writes both bits back.
    s.Modes = 0;
    TScopedDialogRunner runner([](TScaledDialogForm& form) {
        auto& w = static_cast<TfmDispersionSetup&>(form);
        EXPECT_EQ(w.CobModes()->currentIndex(), 0);
        EXPECT_EQ(w.EdCT()->text(), QStringLiteral("3,130"));
        w.show();
        // The click can only run the exit of a field that has the focus, so the window is shown
        // and the field focused first. "3,5" then arrives as 3500 m/s.
        w.EdCT()->setFocus();
        Enter(w.EdCT(), QStringLiteral("3,5"));
        w.BtnOK()->click();  // runs the focused field's exit first
        w.hide();
        // Hands back what the click itself set instead of a fixed mrOk, so Execute succeeds only
        // if the button really accepted the dialog.
        return w.ModalResult();
    });
    ASSERT_TRUE(d.Execute(s));
    EXPECT_EQ(s.Modes, PWModeBit(pwModeA) | PWModeBit(pwModeS));
    EXPECT_EQ(s.CT, 3500);
}

// The skipped section leaves no gap: the third material of the file becomes entry 1, in the setups
// and in the list alike.
TEST_F(DefaultsFile, InvalidMiddleSectionIsSkipped)
{
    TScopedLocale de(QLocale(QLocale::German, QLocale::Germany));
    TfmDispersionDefaults d(nullptr, Write(kThreeMaterials));
    ASSERT_EQ(d.DefaultSetups().size(), 2u);
    EXPECT_EQ(d.DefaultSetups()[0].Name, QStringLiteral("Aluminium"));
    EXPECT_EQ(d.DefaultSetups()[1].Name, QStringLiteral("Steel, mild"));  // "a,b" stays one text
    EXPECT_EQ(d.DefaultSetups()[1].CL, 5920.5);                          // "." in a comma locale
    ASSERT_EQ(d.LvDefaults()->topLevelItemCount(), 2);
    EXPECT_EQ(d.LvDefaults()->topLevelItem(1)->text(1), QStringLiteral("5920"));  // "%0.0f": halves to even
    EXPECT_EQ(d.LvDefaults()->topLevelItem(1)->text(2), QStringLiteral("3220"));
}

// Section and key names match in either case, and a value that does not parse yields the caller's
// default, here -1. The unclosed "[B" opens no section B, so the lookup of q falls back to "none".
TEST(DispersionIni, ReaderRules)
{
    TScopedLocale de(QLocale(QLocale::German, QLocale::Germany));
    const TDispIniFile ini = TDispIniFile::FromText(
        "; comment\n[A]\nx = 1,5\ny=1.25\nz=1.000,5\nn=12\nn=13\nbad=abc\ns=50% a,b\n[B\nq=1\n");
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("a"), QStringLiteral("X"), -1), 1.5);  // locale separator too
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("A"), QStringLiteral("y"), -1), 1.25);
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("A"), QStringLiteral("z"), -1), -1);  // no group separators
    EXPECT_EQ(ini.ReadFloat(QStringLiteral("A"), QStringLiteral("bad"), -1), -1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("n"), -1), 12);  // the first one counts
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("bad"), -1), -1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("s"), {}), QStringLiteral("50% a,b"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("q"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_FALSE(TDispIniFile(QStringLiteral("/nonexistent/dispersion.ini")).Loaded());
}

// Section 10001 stands before 10000 in the text, yet only 10000 is taken: the section number
// decides, not the place in the file.
TEST_F(DefaultsFile, HugeCountIsCappedAndMissingFileReported)
{
    // a count of 2^31 - 1 reads at most 10,000 sections
    TfmDispersionDefaults huge(nullptr, Write("[Header]\nMaterialCount=2147483647\n[Material10001]\nMaterial=Late\n"
                                              "CL=6000\nCT=3000\n[Material10000]\nMaterial=Last\nCL=6000\nCT=3000\n"));
    ASSERT_EQ(huge.DefaultSetups().size(), 1u);
    EXPECT_EQ(huge.DefaultSetups()[0].Name, QStringLiteral("Last"));

    // Installed before the dialog is constructed, so a message from the constructor would be
    // counted as well as one from Execute.
    TScriptedPrompt prompt;
    const QString missing = FDir.filePath(QStringLiteral("none.ini"));
    TfmDispersionDefaults d(nullptr, missing);
    TPlateWaveSetup s = Aluminium();
    EXPECT_FALSE(d.Execute(s));
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text,
              QStringLiteral("Invalid or missing default setup up file %1\nNo default settings available.").arg(missing));
    EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(s.Thickness, 0.002);
}

// CL 5920.45 and CT 3220.05 both lie 0.05 from the steel entry, so it is preselected, at index 1
// because the invalid section is skipped. Picking another entry replaces the whole setup,
// including a thickness of 0.001 m and Header switched on.
TEST_F(DefaultsFile, MatchingEntryIsSelectedAndPickingResetsTheThickness)
{
    TfmDispersionDefaults d(nullptr, Write(kThreeMaterials));
    TPlateWaveSetup s = Aluminium();
    s.CL = 5920.45;  // within 0.1 m/s of the steel entry
    s.CT = 3220.05;
    TScopedDialogRunner runner([](TScaledDialogForm& form) {
        auto& w = static_cast<TfmDispersionDefaults&>(form);
        EXPECT_EQ(w.FindDefaultIndex(), 1);
        EXPECT_EQ(w.LvDefaults()->indexOfTopLevelItem(w.LvDefaults()->currentItem()), 1);
        // a click on the aluminium entry takes it
        w.LvDefaults()->setCurrentItem(w.LvDefaults()->topLevelItem(0));
        return int(mrOk);
    });
    ASSERT_TRUE(d.Execute(s));
    EXPECT_EQ(s.Name, QStringLiteral("Aluminium"));
    EXPECT_EQ(s.CL, 6320);
    EXPECT_EQ(s.Thickness, 0.001);
    EXPECT_TRUE(s.Header);

    // no entry within 0.1 m/s: the first one is selected
    s.CL = 5920.6;
    // 5920.6 is already 0.1 away from 5920.5 and no longer matches, although CT agrees exactly:
    // both velocities have to fit.
    s.CT = 3220;
    TScopedDialogRunner first([](TScaledDialogForm& form) {
        auto& w = static_cast<TfmDispersionDefaults&>(form);
        EXPECT_EQ(w.FindDefaultIndex(), -1);
        EXPECT_EQ(w.LvDefaults()->indexOfTopLevelItem(w.LvDefaults()->currentItem()), 0);
        return int(mrCancel);
    });
    EXPECT_FALSE(d.Execute(s));
}

// The material dialog opens from within the setup dialog, so the same runner is entered twice,
// once inside the other.
TEST_F(DefaultsFile, SetupDialogPicksADefault)
{
    const QString file = Write(kThreeMaterials);
    TfmDispersionSetup d(nullptr, file);
    TPlateWaveSetup s = Aluminium();
    s.Thickness = 0.005;
    TScopedDialogRunner runner([](TScaledDialogForm& form) {
        // Tells the inner call from the outer one by the type of the form; the inner one picks
        // steel and returns to BtnDefaultClick.
        if (auto* defaults = qobject_cast<TfmDispersionDefaults*>(&form)) {
            defaults->LvDefaults()->setCurrentItem(defaults->LvDefaults()->topLevelItem(1));
            return int(mrOk);
        }
        auto& w = static_cast<TfmDispersionSetup&>(form);
        w.BtnDefaultClick();
        EXPECT_EQ(w.EdWidth()->text(), QStringLiteral("1.00"));
        EXPECT_EQ(w.EdName()->text(), QStringLiteral("Steel, mild"));
        return int(mrOk);
    });
    ASSERT_TRUE(d.Execute(s));
    EXPECT_EQ(s.CL, 5920.5);
    // The 0.005 m set before is gone: a picked material brings its own thickness, shown as 1.00
    // mm.
    EXPECT_EQ(s.Thickness, 0.001);
}

// Checks the order as well as the names, since the list shows the materials in the order of the
// file.
TEST(DispersionIni, ShippedFileListsTheMaterials)
{
    TScopedLocale c(QLocale::c());
    TfmDispersionDefaults d(nullptr, QStringLiteral(TORVIK_SOURCE_DIR "/dispersion/dispersion.ini"));
    ASSERT_EQ(d.DefaultSetups().size(), 8u);
    QStringList names;
    for (const TPlateWaveSetup& s : d.DefaultSetups())
        names << s.Name;
    EXPECT_EQ(names, (QStringList{"Aluminium", "Steel", "Stainless steel", "Copper", "Brass", "Titanium", "Glass",
                                  "Acrylic"}));
}
