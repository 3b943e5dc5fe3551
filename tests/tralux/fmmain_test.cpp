// The import form driven as a user would: browse (through the injectable
// file choice) to two text files, import them, then to a FAMOS file; the
// edits' limits; a file that cannot be read; the form as a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>

#include "base/regedit.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/statpan.h"
#include "diagram/picture_checks.h"
#include "storage/libflac.h"
#include "storage/trgenopn.h"
#include "tralux/core/dktinpdev.h"
#include "tralux/ui/fmmain.h"
#include "tralux/ui/fmwaveform.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"
#include "traluxfix.h"

namespace {

class ImportForm : public TTraluxTest {
protected:
    void SetUp() override
    {
        TTraluxTest::SetUp();
        SetLibFlacDisabled(true);
        // The five import values at their defaults (earlier forms wrote theirs).
        WriteAppFloat(QString(), QStringLiteral("Scale"), 1.0f);
        WriteAppInteger(QString(), QStringLiteral("Scale10"), 0);
        WriteAppInteger(QString(), QStringLiteral("Pretrigger"), 0);
        WriteAppFloat(QString(), QStringLiteral("Threshold"), 0.1f);
        WriteAppInteger(QString(), QStringLiteral("RangeIndex"), 2);
    }
    void TearDown() override
    {
        SetLibFlacDisabled(false);
        TTraluxTest::TearDown();
    }
    // The form's open dialog answers with these files.
    void Choose(TMainForm& form, const QStringList& files, int filter)
    {
        form.SetFileChooser([files, filter](QWidget*, TMainForm::TFileChoice& c) {
            c.Files = files;
            c.FilterIndex = filter;
            return true;
        });
        form.BtnBrowseBtnClick();
    }
    static void Leave(QLineEdit* e, const QString& text)
    {
        e->setText(text);
        emit e->editingFinished();
    }
    TScriptedPrompt FPrompt;
};

QByteArray Famos()
{
    QByteArray data;
    for (float v : {0.25f, -0.5f, 1.0f}) {
        char b[4];
        std::memcpy(b, &v, 4);
        data += QByteArray(b, 4);
    }
    return "|CF,2,1,1;\r\n|CD,2,  30,  1E-6, 1, s, 0, 0, 0;\r\n|CS,1,        23,         1," + data + ";\r\n";
}

TEST_F(ImportForm, TwoTextFilesThenAFamosFile)
{
    const QString a = Write("a.txt", "1e-6\n3\n1.5\n-2\n0.25\n");
    const QString b = Write("b.txt", "2e-6\n2\n5\n6\n");
    const QString c = Write("c.dsf", Famos());
    TMainForm form;
    QStringList shown;
    form.SetResultViewer([&shown](const QString& f) { shown << f; });
    EXPECT_FALSE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.StatusPanel()->Caption(), QStringLiteral("Click on 'Browse' to select import file"));

    Choose(form, {a, b}, 1);
    EXPECT_TRUE(form.FileValid());
    EXPECT_EQ(form.BrowseButton()->LbCaption(), a + " (+1 more)");
    EXPECT_TRUE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.StatusPanel()->Caption(), QStringLiteral("Click on \"Create\" to write TRA-file."));
    ASSERT_EQ(form.FileList()->topLevelItemCount(), 5);
    EXPECT_EQ(form.FileList()->headerItem()->text(2), QStringLiteral("Converted to"));
    EXPECT_EQ(form.FileList()->topLevelItem(2)->text(2), QStringLiteral("Sample     1:  1.5"));
    form.resize(form.size());
    form.grab().save(OutPath(QStringLiteral("tralux_form.png")));

    form.ChkThreshold()->setChecked(true);
    EXPECT_FALSE(form.EdPretrigger()->isEnabled());
    form.BtnStart()->click();
    EXPECT_EQ(shown, (QStringList{FDir.filePath("a.tradb"), FDir.filePath("b.tradb")}));

    Choose(form, {c}, 2);
    ASSERT_TRUE(form.FileValid());
    EXPECT_EQ(form.BrowseButton()->LbCaption(), c);
    EXPECT_EQ(form.FileList()->topLevelItem(2)->text(1), QStringLiteral("3 samples"));
    form.BtnStart()->click();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.last(), FDir.filePath("c.tradb"));
    EXPECT_EQ(form.StatusPanel()->Caption(), FDir.filePath("c.tradb") + " completed.");
    EXPECT_TRUE(FPrompt.Requests.empty());

    for (const char* name : {"a.tradb", "b.tradb", "c.tradb"}) {
        bool exists = false;
        std::unique_ptr<TTRBasicFile> f = OpenTRFile(FDir.filePath(name), exists);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->SetsOnFile(), 1) << name;
    }
    bool exists = false;
    std::unique_ptr<TTRBasicFile> f = OpenTRFile(FDir.filePath("c.tradb"), exists);
    float mv[3];
    ASSERT_TRUE(f->SeekAndReadSingle(1, 0, 3, mv));
    EXPECT_NEAR(mv[0], 0.25, 0.002);
    EXPECT_NEAR(mv[2], 1.0, 0.002);
    EXPECT_EQ(f->SampleRate(), 1000000);
    EXPECT_EQ(f->PreTriggerSamples(), 0);   // |0.25| >= 0.1 at once
}

TEST_F(ImportForm, EditsKeepTheirLimits)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    Choose(form, {a}, 1);
    Leave(form.EdPretrigger(), "99999");
    EXPECT_EQ(form.Settings().Pretrigger, 8192);
    EXPECT_EQ(form.EdPretrigger()->text(), QStringLiteral("8192"));
    Leave(form.EdPretrigger(), "-9000");
    EXPECT_EQ(form.Settings().Pretrigger, -8192);
    Leave(form.EdScale10(), "25");
    EXPECT_EQ(form.Settings().Scale10, 20);
    Leave(form.EdThreshold(), "5000");
    EXPECT_FLOAT_EQ(form.Settings().Threshold, 1000);
    Leave(form.EdScale(), "0");
    EXPECT_FLOAT_EQ(form.Settings().Scale, 1e-6f);
    EXPECT_TRUE(FPrompt.Requests.empty());
    Leave(form.EdScale10(), "x");
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(form.Settings().Scale10, 20);   // kept
    form.CobRange()->setCurrentIndex(4);
    emit form.CobRange()->activated(4);
    EXPECT_EQ(form.Settings().RangeIndex, 4);
}

TEST_F(ImportForm, LooksForItsOwnHelp)
{
    TMainForm form;
    EXPECT_EQ(HelpFile(), ProgramHelpFolder(QStringLiteral("tralux")));
}

TEST_F(ImportForm, AFileThatCannotBeReadKeepsTheImportDisabled)
{
    const QString bad = Write("bad.txt", "1e-6\n2,5\n1\n2\n");
    TMainForm form;
    Choose(form, {bad}, 1);
    EXPECT_FALSE(form.FileValid());
    EXPECT_FALSE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.FileName(), QStringLiteral("<none>"));
    ASSERT_EQ(FPrompt.Requests.size(), 2u);
    EXPECT_EQ(FPrompt.Requests[0].Text, QStringLiteral("Invalid input in line 1 : \"2,5\""));
    EXPECT_EQ(FPrompt.Requests[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(FPrompt.Requests[1].Text, bad + " has unknown file format.");
    EXPECT_EQ(FPrompt.Requests[1].Type, TMsgDlgType::mtError);
}

} // namespace

// The result window: set 1 of the last file of a batch, reused for the next
// import, gone when closed and made again at the top left.
TEST_F(ImportForm, ResultWindowShowsSetOneOfTheLastFile)
{
    const QString a = Write("a.txt", "1e-6\n3\n1.5\n-2\n0.25\n");
    const QString b = Write("b.txt", "2e-6\n2\n5\n6\n");
    const QString c = Write("c.dsf", Famos());
    TMainForm form;
    Choose(form, {a, b}, 1);
    form.BtnStart()->click();
    Choose(form, {c}, 2);
    EXPECT_EQ(form.WaveForm(), nullptr) << "choosing new files closes the window";
    QCoreApplication::processEvents();
    form.BtnStart()->click();
    TfmWaveForm* w = form.WaveForm();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Waveform");
    EXPECT_EQ(w->Container()->FileName(), FDir.filePath("c.tradb"));
    EXPECT_EQ(w->Container()->TRDiagram()->SetNo(), 1);
    EXPECT_EQ(w->height(), 300);
    EXPECT_EQ(w->frameGeometry().topLeft(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    w->grab().save(OutPath(QStringLiteral("tralux_result_window.png")));
    w->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.WaveForm(), nullptr);
    FPrompt.Answers = {mrYes};  // the file is there: replace it
    form.BtnStart()->click();
    ASSERT_NE(form.WaveForm(), nullptr) << "a new window for the next import";
    EXPECT_TRUE(form.WaveForm()->isVisible());
}
