// The import form driven as a user would: browse (through the injectable
// file choice) to two text files, import them, then to a FAMOS file chosen
// under the text filter; the edits' limits; a file that cannot be read; an
// import cancelled while the form stays live; the result window beside the
// form; the form as a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QApplication>
#include <QFileDialog>
#include <QClipboard>
#include <QShortcut>
#include <QTableWidget>
#include <QDir>
#include <QRegularExpression>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <mutex>

#include "base/regedit.h"
#include "base/ui/helpintf.h"
#include "base/ui/prompt.h"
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
#include "refused_value.h"
#include "scaled_rerun.h"
#include "traluxfix.h"
#include "mnemonic_walk.h"

namespace {

class ImportForm : public TImportFormTest {
protected:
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
    // Runs the open dialog and types Typed into its file name field once
    // the dialog lists its folder, as a user would; the dialog's answer.
    static bool OpenTyping(TMainForm::TFileChoice& choice, const QString& Typed)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&Typed, &poll] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* view = dlg ? dlg->findChild<QAbstractItemView*>(QStringLiteral("listView")) : nullptr;
            auto* edit = dlg ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!view || !edit || view->model()->rowCount(view->rootIndex()) < 1)
                return;
            poll.stop();
            QApplication::setActiveWindow(dlg);   // the user types into the field
            edit->setFocus();
            edit->setText(Typed);
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        });
        poll.start(10);
        return TMainForm::RunOpenDialog(nullptr, choice);
    }
    // Presses "Create TRA-file" and waits until the import thread is done.
    static void Import(TMainForm& form)
    {
        form.BtnStart()->click();
        WaitIdle(form);
    }
    static void WaitIdle(TMainForm& form)
    {
        if (form.Importing()) {
            QEventLoop loop;
            QObject::connect(&form, &TMainForm::ImportFinished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);   // a hung import fails below
            loop.exec();
        }
        ASSERT_FALSE(form.Importing());
    }
    // Waits until the result window shows what the import wrote (it reads
    // the file on a thread of its own).
    static void WaitPreview(TMainForm& form)
    {
        if (form.PreviewLoading()) {
            QEventLoop loop;
            QObject::connect(&form, &TMainForm::PreviewShown, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ASSERT_FALSE(form.PreviewLoading());
    }
    static void Leave(QLineEdit* e, const QString& text)
    {
        e->setText(text);
        emit e->editingFinished();
    }
    // Imports a batch with a completed file with notes, a refused one and a
    // failed one, then a file with a threshold never reached, and checks
    // that every note stands whole in the results list, as shown and at
    // the narrowest window; Picture names the saved pictures.
    void CheckResultNotes(const char* Picture);
    // Escape and Exit during a rename (Picture: the saved picture's name).
    void CheckCancelByKeysDuringTheRename(const char* Picture);
    TScriptedPrompt FPrompt;

public:
    QString WriteFile(const QString& name, const QByteArray& bytes) { return Write(name.toUtf8().constData(), bytes); }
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
    Import(form);
    EXPECT_EQ(shown, (QStringList{FDir.filePath("a.tradb"), FDir.filePath("b.tradb")}));

    // The content tells a FAMOS file, whatever the dialog's filter said.
    Choose(form, {c}, 1);
    ASSERT_TRUE(form.FileValid());
    EXPECT_EQ(form.BrowseButton()->LbCaption(), c);
    EXPECT_EQ(form.FileList()->topLevelItem(2)->text(1), QStringLiteral("3 samples"));
    EXPECT_EQ(form.FileList()->columnCount(), 2) << "no \"Converted to\" of the text file";
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.FileList()->columnWidth(0) + form.FileList()->columnWidth(1), form.FileList()->viewport()->width())
        << "short values: the parameters fill the list";
    Import(form);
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

// The dark pixels of a widget's picture: the columns from the first to the
// last that hold one (0 when none).
int InkWidth(QWidget* w)
{
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int first = img.width(), last = -1;
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last < first ? 0 : last - first + 1;
}

// A value beyond its field's range is limited, shown whole in the field and
// named in a message over the form with the field's range; the longest
// value of every field fits it (its picture holds as much text as the
// same text in a wide field).
void CheckClampedFields(TMainForm& form, TScriptedPrompt& prompt)
{
    struct Case {
        QLineEdit* edit;
        const char* typed;
        QString shown;
        QString message;   // empty: none
    } cases[] = {
        {form.EdPretrigger(), "10000", "8192", "The pretrigger offset must lie between -8192 and 8192 samples; 8192 is used."},
        {form.EdPretrigger(), "-9000", "-8192", "The pretrigger offset must lie between -8192 and 8192 samples; -8192 is used."},
        {form.EdPretrigger(), "-8192", "-8192", ""},
        {form.EdThreshold(), "5000", "1000", "The threshold must lie between 1e-06 and 1000 mV; 1000 is used."},
        {form.EdThreshold(), "-5", "5", ""},
        {form.EdThreshold(), "0.0001234567", "0.0001234567", ""},
        {form.EdScale(), "0", "1e-06", "The scaling factor must lie between 1e-06 and 1000000 mV/unit; 1e-06 is used."},
        {form.EdScale(), "1e40", "1000000", "The scaling factor must lie between 1e-06 and 1000000 mV/unit; 1000000 is used."},
        {form.EdScale(), "8.888888e-06", "8.888888e-06", ""},
        {form.EdScale10(), "25", "20", "The power of ten must lie between -20 and 20; 20 is used."},
        {form.EdScale10(), "-20", "-20", ""},
    };
    for (const Case& c : cases) {
        prompt.Requests.clear();
        // the message comes once the field shows the value used
        QString shownAtMessage;
        prompt.OnShow = [&](const TPromptRequest&) { shownAtMessage = c.edit->text(); };
        c.edit->setText(QString::fromLatin1(c.typed));
        emit c.edit->editingFinished();
        EXPECT_EQ(c.edit->text(), c.shown) << c.typed;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompt.Requests.empty()) << c.typed;
        } else {
            ASSERT_EQ(prompt.Requests.size(), 1u) << c.typed;
            EXPECT_EQ(prompt.Requests[0].Text, c.message);
            EXPECT_EQ(prompt.Requests[0].Parent, &form) << c.typed;
            EXPECT_EQ(shownAtMessage, c.shown) << c.typed;
        }
        QLineEdit wide;
        wide.setFont(c.edit->font());
        wide.resize(800, c.edit->height());
        wide.setText(c.shown);
        EXPECT_EQ(InkWidth(c.edit), InkWidth(&wide)) << c.typed << ": the field shows part of " << c.shown.toStdString();
    }
    prompt.OnShow = {};
    EXPECT_EQ(form.Settings().Pretrigger, -8192);
    EXPECT_FLOAT_EQ(form.Settings().Scale, 8.888888e-06f);
    EXPECT_EQ(form.Settings().Scale10, -20);
    prompt.Requests.clear();
    form.EdScale10()->setText("x");
    emit form.EdScale10()->editingFinished();
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Parent, &form);
    EXPECT_EQ(form.Settings().Scale10, -20);   // kept
    form.grab().save(OutPath(RunningScaled() ? QStringLiteral("tralux_form_fields_200.png")
                                              : QStringLiteral("tralux_form_fields.png")));
}

TEST_F(ImportForm, EditsShowTheValueUsedAndSaySo)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.show();
    Choose(form, {a}, 1);
    CheckClampedFields(form, FPrompt);
    form.CobRange()->setCurrentIndex(4);
    emit form.CobRange()->activated(4);
    EXPECT_EQ(form.Settings().RangeIndex, 4);
}

TEST_F(ImportForm, EditsAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.show();
    Choose(form, {a}, 1);
    CheckClampedFields(form, FPrompt);
}

TEST_F(ImportForm, LooksForItsOwnHelp)
{
    TMainForm form;
    EXPECT_EQ(HelpFile(), ProgramHelpFolder(QStringLiteral("tralux")));
}

TEST_F(ImportForm, AFileThatCannotBeReadKeepsTheImportDisabled)
{
    const QString bad = Write("bad.txt", "1e-6\n2,5\n1\n2\n");
    const QString good = Write("good.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {good}, 1);
    Import(form);
    ASSERT_EQ(form.StatusPanel()->Caption(), FDir.filePath("good.tradb") + " completed.");
    // The status line says what became of this file, not of the one before;
    // the boxes stand on the form.
    Choose(form, {bad}, 1);
    EXPECT_EQ(form.StatusPanel()->Caption(), "bad.txt cannot be imported.");
    for (const TPromptRequest& r : FPrompt.Requests)
        EXPECT_EQ(r.Parent, &form) << r.Text.toStdString();
    EXPECT_FALSE(form.FileValid());
    EXPECT_FALSE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.FileName(), QStringLiteral("<none>"));
    // One failure, one box: the file and the reader's reason.
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Text, bad + " cannot be imported: Invalid input in line 2 : \"2,5\"");
    EXPECT_EQ(FPrompt.Requests[0].Type, TMsgDlgType::mtError);
}

// A press of Cancel is never lost, and none is taken once nothing is left
// to stop: a replacing batch (Yes to All) is cancelled with the button in a
// run of its own at every status its run to the end showed, the import
// waiting there until the press is made. A press before a file's rename
// leaves that file's output and every later one byte for byte; a press
// during the rename (or after it) lets that file complete and stops the
// batch there. Once the batch's last file is in place the button reads
// "Create TRA-file" and is disabled, and the last status is the outcome,
// never "Cancelling ...". For a batch of one file and of three.
TEST_F(ImportForm, ACancelInEveryStageEndsTheBatchAfterAtMostTheFileBeingRenamed)
{
    const QByteArray former("former output");
    for (const int count : {1, 3}) {
        QStringList inputs, outputs;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1.txt").arg(QChar('a' + i));
            inputs << Write(name.toUtf8().constData(), "1e-6\n3\n1\n2\n3\n");
            outputs << FDir.filePath(QStringLiteral("%1.tradb").arg(QChar('a' + i)));
        }
        auto prepare = [&] {
            for (const QString& o : outputs) {
                QFile f(o);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(former);
            }
        };
        TMainForm form;
        form.show();
        form.SetResultViewer([](const QString&) {});
        Choose(form, inputs, 1);
        // Each status of the import thread is handed to the GUI thread while
        // the import waits (At: the statuses so far, counted from 1).
        int seen = 0;
        std::function<void(const QString&, int)> at;
        TMainForm::SetWorkerStatusObserver([&form, &seen, &at](const QString& status) {
            QMetaObject::invokeMethod(
                &form, [&, status] { at(status, ++seen); }, Qt::BlockingQueuedConnection);
        });
        // the run to the end: its statuses in order
        QStringList statuses;
        at = [&](const QString& status, int) { statuses << status; };
        prepare();
        FPrompt.Answers = {mrYesToAll};
        seen = 0;
        Import(form);
        ASSERT_FALSE(statuses.isEmpty());
        for (const QString& o : outputs)
            ASSERT_EQ(ReadBack(o).size(), 3u) << o.toStdString();
        // for each status: the file it belongs to, and whether that file's
        // rename had begun
        std::vector<int> fileOf;
        std::vector<bool> renaming;
        int file = -1;
        bool renamed = false;
        for (const QString& s : statuses) {
            if (s.startsWith(QStringLiteral("Reading "))) {
                ++file;
                renamed = false;
            }
            if (file >= 0 && s == ReplacingStatusText(outputs[file]))
                renamed = true;
            fileOf.push_back(std::max(file, 0));
            renaming.push_back(renamed);
        }
        ASSERT_EQ(file, count - 1) << statuses.join(" | ").toStdString();
        for (int k = 1; k <= int(statuses.size()); ++k) {
            const QString stage = statuses[k - 1];
            SCOPED_TRACE(QStringLiteral("%1 files, cancel at \"%2\" (%3)").arg(count).arg(stage).arg(k).toStdString());
            prepare();
            FPrompt.Answers = {mrYesToAll};
            // the batch's last file in place: nothing left to cancel
            const bool over = fileOf[k - 1] == count - 1 && renaming[k - 1] && stage != ReplacingStatusText(outputs.last());
            bool pressed = false;
            at = [&](const QString& status, int n) {
                if (n != k)
                    return;
                EXPECT_EQ(status, stage);
                QCoreApplication::processEvents();   // (the form's own queued updates first)
                QPushButton* button = form.BtnStart();
                if (over) {
                    EXPECT_EQ(button->text(), QStringLiteral("&Create TRA-file"));
                    EXPECT_FALSE(button->isEnabled());
                    if (count == 1)
                        form.grab().save(OutPath(QStringLiteral("tralux_form_import_ending.png")));
                } else {
                    EXPECT_EQ(button->text(), QStringLiteral("&Cancel"));
                    EXPECT_TRUE(button->isEnabled());
                }
                pressed = button->isEnabled();
                button->click();
                // (Escape too: refused as the button is, once nothing is left)
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&form, &esc);
            };
            seen = 0;
            Import(form);
            EXPECT_EQ(pressed, !over);
            // the files before the one of the press are complete, that one
            // only when its rename had begun, the later ones untouched
            QStringList completed;
            for (int i = 0; i < count; ++i) {
                const bool done = i < fileOf[k - 1] || (i == fileOf[k - 1] && renaming[k - 1]);
                QFile f(outputs[i]);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                if (done) {
                    EXPECT_NE(f.readAll(), former) << outputs[i].toStdString();
                    EXPECT_EQ(ReadBack(outputs[i]).size(), 3u) << outputs[i].toStdString();
                    completed << QFileInfo(inputs[i]).fileName();
                } else {
                    EXPECT_EQ(f.readAll(), former) << outputs[i].toStdString();
                }
                ASSERT_TRUE(form.ResultList()->item(i, 1));
                EXPECT_EQ(form.ResultList()->item(i, 1)->text(), done ? "completed" : "cancelled")
                    << outputs[i].toStdString();
            }
            QStringList files = QDir(FDir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_EQ(files.size(), 2 * count) << files.join(' ').toStdString();
            // the last status tells the outcome
            const QString last = form.StatusPanel()->Caption();
            EXPECT_FALSE(last.startsWith(QStringLiteral("Cancelling"))) << last.toStdString();
            if (count == 1)
                EXPECT_EQ(last, outputs[0] + (completed.isEmpty() ? " cancelled." : " completed."));
            else
                EXPECT_TRUE(last.startsWith(QStringLiteral("%1 of %2 files completed.").arg(completed.size()).arg(count)))
                    << last.toStdString();
            EXPECT_EQ(form.BtnStart()->text(), QStringLiteral("&Create TRA-file"));
            EXPECT_TRUE(form.BtnStart()->isEnabled());
        }
        TMainForm::SetWorkerStatusObserver({});
    }
}

// A Cancel during a rename by Escape or Exit is kept as the button's is:
// the file completes, the batch stops after it and says so (Exit then
// closes the window); the status meanwhile says that the file being renamed
// is put in place first.
TEST_F(ImportForm, EscapeOrExitDuringTheRenameStopsTheBatchAfterIt)
{
    CheckCancelByKeysDuringTheRename("tralux_form_replacing");
}

TEST_F(ImportForm, EscapeOrExitDuringTheRenameAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    CheckCancelByKeysDuringTheRename("tralux_form_replacing_200");
}

void ImportForm::CheckCancelByKeysDuringTheRename(const char* Picture)
{
    const QString a = Write("a.txt", "1e-6\n3\n1\n2\n3\n");
    const QString b = Write("b.txt", "1e-6\n2\n5\n6\n");
    const QString outA = FDir.filePath("a.tradb"), outB = FDir.filePath("b.tradb");
    for (const bool exitKey : {false, true}) {
        SCOPED_TRACE(exitKey ? "Exit" : "Escape");
        Write("a.tradb", "former output");
        QFile::remove(outB);
        TMainForm form;
        form.show();
        form.SetResultViewer([](const QString&) {});
        Choose(form, {a, b}, 1);
        QString during;
        TMainForm::SetWorkerStatusObserver([&](const QString& status) {
            if (status != ReplacingStatusText(outA))
                return;
            QMetaObject::invokeMethod(
                &form,
                [&] {
                    QCoreApplication::processEvents();
                    EXPECT_TRUE(form.BtnStart()->isEnabled());
                    if (exitKey) {
                        form.close();
                    } else {
                        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(&form, &esc);
                    }
                    during = form.StatusPanel()->Caption();
                    EXPECT_FALSE(form.BtnStart()->isEnabled()) << "cancelled once";
                    form.grab().save(OutPath(QString::fromLatin1(Picture) + (exitKey ? "_exit.png" : ".png")));
                },
                Qt::BlockingQueuedConnection);
        });
        FPrompt.Answers = {mrYes};
        Import(form);
        TMainForm::SetWorkerStatusObserver({});
        EXPECT_EQ(during, QStringLiteral("Cancelling once the file being renamed is in place ..."));
        EXPECT_EQ(ReadBack(outA).size(), 3u);
        EXPECT_FALSE(QFileInfo::exists(outB));
        EXPECT_EQ(form.StatusPanel()->Caption(), QStringLiteral("1 of 2 files completed. Not completed: b.txt (cancelled)."));
        EXPECT_EQ(form.isVisible(), !exitKey);
    }
}

// Exit during an import closes the window once the import has ended, and
// leaves no result window: a file the import completed meanwhile (its last
// file in place, or the one being renamed as Exit was pressed), read on a
// thread of its own, never brings the result window up after the main
// window has gone (it would keep the program running without it). For
// Exit pressed at each stage of a batch of one file.
TEST_F(ImportForm, ExitDuringAnImportLeavesNoResultWindow)
{
    const QString a = Write("a.txt", "1e-6\n3\n1\n2\n3\n");
    const QString out = FDir.filePath("a.tradb");
    // the result windows that show a file or wait to show one
    const auto shown = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfmWaveForm*>(w))
                n += f->isVisible() || f->ShowPending();
        return n;
    };
    for (const QString& stage : {ReplacingStatusText(out), out + " completed."}) {
        SCOPED_TRACE(stage.toStdString());
        const int before = shown();
        Write("a.tradb", "former output");
        TMainForm form;
        form.show();
        Choose(form, {a}, 1);
        TMainForm::SetWorkerStatusObserver([&](const QString& status) {
            if (status == stage)
                QMetaObject::invokeMethod(&form, [&] { form.close(); }, Qt::BlockingQueuedConnection);
        });
        FPrompt.Answers = {mrYes};
        Import(form);
        TMainForm::SetWorkerStatusObserver({});
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ReadBack(out).size(), 3u) << "the file completed";
        // (the file the import wrote has been read, or its read dropped)
        while (form.PreviewLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), before);
    }
}

TEST_F(ImportForm, CancelWhileTheFormStaysLive)
{
    const QString a = Write("a.txt", "1e-6\n3\n1\n2\n3\n");
    const QString b = Write("b.txt", "1e-6\n2\n5\n6\n");
    Write("a.tradb", "former output");
    TMainForm form;
    form.show();
    QStringList shown;
    form.SetResultViewer([&shown](const QString& f) { shown << f; });
    Choose(form, {a, b}, 1);
    // The overwrite question comes while the import thread waits for it:
    // the form is live, shows how far the reading is, and takes the cancel.
    bool asked = false;
    FPrompt.OnShow = [&](const TPromptRequest&) {
        asked = true;
        EXPECT_TRUE(form.Importing());
        EXPECT_TRUE(form.ProgressBar()->isVisible());
        EXPECT_EQ(form.ProgressBar()->value(), 1000);
        EXPECT_EQ(form.BtnStart()->text(), QStringLiteral("&Cancel"));
        EXPECT_FALSE(form.EdScale()->isEnabled());
        EXPECT_FALSE(form.BrowseButton()->isEnabled());
        form.grab().save(OutPath(QStringLiteral("tralux_form_importing.png")));
        form.BtnStart()->click();
        EXPECT_FALSE(form.BtnStart()->isEnabled()) << "cancelled once";
    };
    FPrompt.Answers = {mrYes};
    Import(form);
    EXPECT_TRUE(asked);
    EXPECT_EQ(form.StatusPanel()->Caption(),
              QStringLiteral("0 of 2 files completed. Not completed: a.txt (cancelled), b.txt (cancelled)."));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(QFile::exists(FDir.filePath("b.tradb")));
    QFile f(FDir.filePath("a.tradb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("former output"));
    EXPECT_EQ(form.BtnStart()->text(), QStringLiteral("&Create TRA-file"));
    EXPECT_TRUE(form.BtnStart()->isEnabled());
    EXPECT_TRUE(form.EdScale()->isEnabled());
    EXPECT_FALSE(form.ProgressBar()->isVisible());
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
}

// A new import shows its own status from the click on: the import before
// it ended "completed.", and the thread's first text comes through the event
// loop, late on a busy machine. A Cancel at once ends it while it reads:
// less than the file is read after the click, and the earlier output stays.
TEST_F(ImportForm, ANewImportNeverShowsTheOutcomeOfTheOneBefore)
{
    // 4 M samples (16 MB, two parts of the reader)
    std::vector<float> v(4000000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(int(i % 2001) - 1000) * 0.001f;
    const QByteArray famos = BlankSeparatedFamos(FloatBytes(v));
    v = {};
    const QString in = Write("long.dat", famos);
    TMainForm form;
    form.show();
    form.SetResultViewer([](const QString&) {});
    Choose(form, {in}, 2);
    Import(form);
    const QString out = FDir.filePath("long.tradb");
    ASSERT_EQ(form.StatusPanel()->Caption(), out + " completed.");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();

    auto bytesRead = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (io.open(QIODevice::ReadOnly))
            for (const QByteArray& line : io.readAll().split('\n'))
                if (line.startsWith("rchar:"))
                    return line.mid(6).trimmed().toLongLong();
        return -1LL;
    };
    FPrompt.Answers = {mrYes};   // (the overwrite question, should it come first)
    const qint64 readBefore = bytesRead();
    form.BtnStart()->click();
    EXPECT_EQ(form.StatusPanel()->Caption(), QStringLiteral("Reading long.dat ..."));
    ASSERT_TRUE(form.BtnStart()->isEnabled());
    form.BtnStart()->click();
    WaitIdle(form);
    const qint64 readAfter = bytesRead();
    EXPECT_EQ(form.StatusPanel()->Caption(), out + " cancelled.");
    if (readBefore >= 0) {
        EXPECT_LT(readAfter - readBefore, famos.size()) << "bytes read after the click";
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
}

TEST_F(ImportForm, FamosParametersAreReadable)
{
    // A long comment entry and the reason a file with other samples is
    // refused.
    QByteArray famos = BlankSeparatedFamos(FloatBytes({0.5f, 1.0f}));
    famos.replace("|CK,1,3,1,1;", "|CK,1,3,1,1;|CB,1,  90,1,  5,Acoustic emission burst, plate test 12, channel 1, "
                                   "sensor on the weld seam;");
    const QString ok = Write("ok.dat", famos);
    const QString int16 = Write("int16.dat", BlankSeparatedFamos(QByteArray(4, '\0'), "2,  4,  16"));
    TMainForm form;
    form.show();
    Choose(form, {ok}, 2);
    ASSERT_TRUE(form.FileValid());
    // (the list shows its scroll bar one queued event after its layout)
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTreeWidget* list = form.FileList();
    EXPECT_GE(list->columnWidth(1), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(1));
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible()) << "the long value scrolls into view";
    form.grab().save(OutPath(QStringLiteral("tralux_form_famos.png")));

    Choose(form, {int16}, 2);
    EXPECT_FALSE(form.FileValid());
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Text, int16 + " cannot be imported: 16-bit integer samples are not supported.");
}

TEST(ResultWindowPlace, BesideTheMainWindowNeverOverItsTitleBar)
{
    const QMargins frame(1, 24, 1, 1);   // a title bar of 24 pixels
    struct Case {
        const char* name;
        QRect screen;
        QRect main;   // frame of the main window
        QRect expected;
        QRect buttons = QRect();   // the main window's row of buttons, kept free
    } cases[] = {
        {"most room below", QRect(0, 0, 1920, 1080), QRect(701, 300, 519, 479), QRect(0, 787, 1920, 293)},
        {"room to the right", QRect(0, 0, 1920, 600), QRect(600, 60, 519, 479),
         QRect(QPoint(1127, 60), QPoint(1919, 538))},
        {"room to the left", QRect(0, 0, 1920, 600), QRect(1300, 60, 519, 479),
         QRect(QPoint(0, 60), QPoint(1291, 538))},
        {"room below", QRect(0, 0, 1280, 1024), QRect(380, 20, 519, 479), QRect(0, 507, 1280, 325)},
        {"a task bar on the left", QRect(60, 0, 1220, 1024), QRect(380, 20, 519, 479), QRect(60, 507, 1220, 325)},
        {"little room below", QRect(0, 0, 1024, 768), QRect(252, 144, 519, 479), QRect(0, 631, 1024, 137)},
        {"no room: the bottom of the screen", QRect(0, 0, 800, 600), QRect(140, 60, 519, 479),
         QRect(QPoint(0, 275), QPoint(799, 599))},
        {"no room, little screen: below the title bar", QRect(0, 0, 800, 300), QRect(140, 0, 519, 479),
         QRect(QPoint(0, 32), QPoint(799, 299))},
        {"no room, the buttons at the bottom: above them", QRect(0, 0, 800, 600), QRect(140, 60, 519, 479),
         QRect(QPoint(0, 167), QPoint(799, 491)), QRect(QPoint(140, 500), QPoint(658, 530))},
        {"no room, room below the buttons", QRect(0, 0, 800, 600), QRect(140, 60, 519, 479),
         QRect(QPoint(0, 339), QPoint(799, 599)), QRect(QPoint(140, 300), QPoint(658, 330))},
        {"buttons clear of the bottom of the screen", QRect(0, 0, 800, 600), QRect(140, 60, 519, 479),
         QRect(QPoint(0, 275), QPoint(799, 599)), QRect(QPoint(140, 230), QPoint(658, 260))},
    };
    for (const Case& c : cases) {
        const QRect r = TfmWaveForm::PlaceBeside(c.main, c.screen, frame, c.buttons);
        EXPECT_EQ(r, c.expected) << c.name;
        EXPECT_FALSE(r.intersects(c.buttons)) << c.name << ": over the main window's buttons";
        const QRect title(c.main.topLeft(), QSize(c.main.width(), frame.top()));
        EXPECT_FALSE(r.intersects(title)) << c.name;
        EXPECT_TRUE(c.screen.contains(r)) << c.name;
        if (r.top() > c.main.bottom() || r.left() > c.main.right() || r.right() < c.main.left()) {
            EXPECT_FALSE(r.intersects(c.main)) << c.name;
        }
    }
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
    Import(form);
    Choose(form, {c}, 2);
    EXPECT_EQ(form.WaveForm(), nullptr) << "choosing new files closes the window";
    QCoreApplication::processEvents();
    form.show();
    Import(form);
    WaitPreview(form);
    TfmWaveForm* w = form.WaveForm();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Waveform");
    EXPECT_EQ(w->Container()->FileName(), FDir.filePath("c.tradb"));
    EXPECT_EQ(w->Container()->TRDiagram()->SetNo(), 1);
    // A normal window of its own beside the form, the form's title bar free.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    const QRect title(form.frameGeometry().topLeft(), QSize(form.frameGeometry().width(), form.geometry().top() - form.frameGeometry().top() + 1));
    EXPECT_FALSE(w->frameGeometry().intersects(title));
    const QRect f = form.frameGeometry(), g = form.geometry();
    const QMargins margins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    EXPECT_EQ(w->frameGeometry(),
              TfmWaveForm::PlaceBeside(f, form.screen()->availableGeometry(), margins, form.ButtonRow()));
    EXPECT_FALSE(w->frameGeometry().intersects(form.ButtonRow())) << "the window covers the form's buttons";
    w->grab().save(OutPath(QStringLiteral("tralux_result_window.png")));
    w->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.WaveForm(), nullptr);
    FPrompt.Answers = {mrYes};  // the file is there: replace it
    Import(form);
    WaitPreview(form);
    ASSERT_NE(form.WaveForm(), nullptr) << "a new window for the next import";
    EXPECT_TRUE(form.WaveForm()->isVisible());
}


// The result window of a written file that cannot be read (a named pipe at
// the name of its journal) says why in its header, never that the file is
// invalid; the import itself completed.
TEST_F(ImportForm, ResultWindowOfAFileThatCannotBeReadSaysWhy)
{
    const QString a = Write("a.txt", "1e-6\n3\n1.5\n-2\n0.25\n");
    const QString out = FDir.filePath("a.tradb");
    ASSERT_EQ(::mkfifo(QFile::encodeName(out + "-journal").constData(), 0600), 0);
    TMainForm form;
    Choose(form, {a}, 1);
    form.show();
    Import(form);
    WaitPreview(form);
    EXPECT_TRUE(FPrompt.Requests.empty()) << FPrompt.Requests.front().Text.toStdString();
    TfmWaveForm* w = form.WaveForm();
    ASSERT_NE(w, nullptr);
    QString header;
    w->Container()->TRDiagram()->GetHeaderText(header);
    EXPECT_EQ(header, out + " cannot be opened. The journal " + out +
                          "-journal (of an unfinished write) is not played back: it is not a regular file. The "
                          "database is left as it is.");
    w->grab().save(OutPath(QStringLiteral("tralux_result_window_refused.png")));
}

namespace {

// The texts drawn in a cell of the list of results, in drawing order, after
// the cell was scrolled into view; each must lie inside the cell.
QString DrawnCellText(QTableWidget* list, int row, int column)
{
    QTableWidgetItem* item = list->item(row, column);
    list->scrollToItem(item, QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const QRect cell = list->visualItemRect(item);
    EXPECT_TRUE(list->viewport()->rect().contains(cell))
        << "row " << row << " (" << cell.height() << " high) is seen whole in a list of " << list->viewport()->height();
    TRecordingPaintDevice dev(list->viewport()->width(), list->viewport()->height());
    list->viewport()->render(&dev);
    QString drawn;
    for (const TRecordedPrimitive& p : dev.OfKind(TRecordedPrimitive::Text)) {
        const QRectF box = RecordedTextBox(p);
        if (!cell.contains(box.center().toPoint()))
            continue;
        EXPECT_TRUE(QRectF(cell).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            << "\"" << p.text.toStdString() << "\" leaves its cell";
        drawn += p.text;
    }
    return drawn;
}

QString WithoutSpaces(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// A batch of a file with two notes, one the form cannot read and one whose
// output cannot be made: the list of results holds each file's outcome and
// every note or reason, every one of them drawn whole, in a wide and in a
// narrow window; every box stood on the form.
} // namespace

void ImportForm::CheckResultNotes(const char* picture)
{
    const QString a = Write("a.txt", "1e-6\n5\n1\n2\n");
    const QString bad = Write("bad.txt", "hello\n");
    const QString c = Write("c.txt", "1e-6\n2\n5\n6\n");
    ASSERT_TRUE(QDir(FDir.path()).mkdir("c.tradb"));
    TMainForm form;
    form.show();
    form.SetResultViewer([](const QString&) {});
    Choose(form, {a, bad, c}, 1);
    ASSERT_TRUE(form.FileValid());
    Leave(form.EdPretrigger(), "10000");
    Import(form);
    for (const TPromptRequest& r : FPrompt.Requests)
        EXPECT_EQ(r.Parent, &form) << r.Text.toStdString();

    QTableWidget* list = form.ResultList();
    ASSERT_EQ(list->rowCount(), 3);
    const QString cOut = ImportOutputName(c);
    const QString expected[3][3] = {
        {"a.txt", "short, padded with zeros",
         "2 of the 5 samples came from the file; the rest are 0.\n"
         "The pretrigger offset of 8192 samples is longer than the record; 5 was used."},
        {"bad.txt", "refused",
         bad + " cannot be imported: It holds only 1 line; a text file gives the sample interval, the sample count "
               "and then each sample on a line of its own."},
        {"c.txt", "failed", cOut + " could not be written.\nIs a directory"},
    };
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(list->item(r, col)->text(), expected[r][col]) << r << " " << col;
    EXPECT_EQ(form.StatusPanel()->Caption(), "0 of 3 files completed. 1 short (fewer samples than the header gives, "
                                             "padded with zeros). Not completed: bad.txt (refused), c.txt (failed).");

    // (a window of the same size in logical pixels at both ratios, taller
    // than the test screen of ratio 2)
    form.resize(std::max(form.width(), 560), 680);
    for (int width : {0, 1}) {
        // as first shown, then as narrow as the window goes
        if (width == 1)
            form.resize(form.minimumSizeHint().width(), form.height());
        QCoreApplication::processEvents();
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(WithoutSpaces(DrawnCellText(list, r, col)), WithoutSpaces(expected[r][col]))
                    << "row " << r << ", column " << col << (width ? ", narrow" : ", as shown");
        list->scrollToTop();
        form.grab().save(OutPath(QString::fromLatin1(picture) + (width ? "_narrow.png" : ".png")));
    }
    // Ctrl+C copies the rows as text
    list->selectAll();
    QShortcut* copy = list->findChild<QShortcut*>();
    ASSERT_NE(copy, nullptr);
    emit copy->activated();
    QString copied;
    for (const auto& row : expected)
        copied += row[0] + "\t" + row[1] + "\t" + QString(row[2]).replace('\n', ' ') + "\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    // long notes wrap: the first row is more than one line high
    EXPECT_GT(list->rowHeight(0), 2 * list->fontMetrics().height());
    EXPECT_EQ(list->item(1, 0)->toolTip(), bad);

    // A threshold that is never reached and an interval stored rounded
    // (1.5 ns as 2 ns): both notes whole, the status line only the file's
    // state.
    const QString d = QFileInfo(a).absolutePath() + "/d.txt";
    {
        QFile f(d);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1.5e-9\n3\n1\n-3\n2\n");
    }
    Choose(form, {d}, 1);
    ASSERT_TRUE(form.FileValid());
    form.ChkThreshold()->setChecked(true);
    Leave(form.EdThreshold(), "1000");
    Import(form);
    ASSERT_EQ(list->rowCount(), 1);
    const QString dNotes = "The sample interval of 1.5 ns is stored as 2 ns.\n"
                           "The threshold of 1000 mV was never reached (the signal's peak is 3 mV); the pretrigger "
                           "offset is 0.";
    EXPECT_EQ(list->item(0, 1)->text(), "completed");
    EXPECT_EQ(list->item(0, 2)->text(), dNotes);
    EXPECT_EQ(form.StatusPanel()->Caption(), ImportOutputName(d) + " completed.");
    for (int width : {0, 1}) {
        form.resize(width ? form.minimumSizeHint().width() : 560, form.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(WithoutSpaces(DrawnCellText(list, 0, 2)).toStdString(), WithoutSpaces(dNotes).toStdString())
            << (width ? "narrow" : "as shown");
        form.grab().save(OutPath(QString::fromLatin1(picture) + (width ? "_threshold_narrow.png" : "_threshold.png")));
    }
}

// Real-shaped inputs beyond the range of 100 mV at 1 mV/unit: a FAMOS file
// whose every sample is cut, a text file cut in part and a clean one. The
// batch runs without a box; each row says what was cut, and the status
// line counts the clipped files.
TEST_F(ImportForm, ClippedFilesAreListedWithWhatWasCut)
{
    const QString all = Write("all.dat", BlankSeparatedFamos(FloatBytes({150, -300, 1000, 250})));
    const QString part = Write("part.txt", "1e-6\n4\n50\n120\n-20\n-100.5\n");
    const QString clean = Write("clean.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {all, part, clean}, 2);
    Import(form);
    EXPECT_TRUE(FPrompt.Requests.empty()) << FPrompt.Requests.front().Text.toStdString();
    QTableWidget* list = form.ResultList();
    ASSERT_EQ(list->rowCount(), 3);
    const QString limits = "cut to -100 mV or 99.9969 mV";
    const QString rows[3][3] = {
        {"all.dat", "fully clipped",
         "Every sample (all 4) lies beyond the measurement range of +/- 100 mV and was " + limits +
             ": the stored waveform holds nothing of the signal."},
        {"part.txt", "completed, clipped",
         "2 of the 4 samples lie beyond the measurement range of +/- 100 mV and were " + limits + "."},
        {"clean.txt", "completed", ""},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(list->item(r, c)->text(), rows[r][c]) << r << " " << c;
    EXPECT_EQ(form.StatusPanel()->Caption(),
              "2 of 3 files completed, 1 of them clipped. 1 fully clipped (nothing of the signal is left).");

    // Alone, the file keeps its box, which says the same.
    Choose(form, {part}, 1);
    FPrompt.Answers = {mrYes};   // (replace the output)
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 2u);
    EXPECT_EQ(FPrompt.Requests[1].Type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(FPrompt.Requests[1].Text.contains(rows[1][2])) << FPrompt.Requests[1].Text.toStdString();
    EXPECT_EQ(form.StatusPanel()->Caption(), ImportOutputName(part) + " completed, clipped.");
}

// Of several chosen files, one that cannot be read is listed as refused
// without a box, and the others stay importable; the summary counts it.
TEST_F(ImportForm, ARefusedFileOfASelectionBlocksNoOther)
{
    const QString comma = Write("comma.txt", "1e-6\n3\n0,5\n1\n2\n");
    QStringList files{comma};
    for (const char* name : {"g1.txt", "g2.txt", "g3.txt", "g4.txt"})
        files << Write(name, "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, files, 1);
    EXPECT_TRUE(FPrompt.Requests.empty());
    ASSERT_TRUE(form.FileValid());
    EXPECT_TRUE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.BrowseButton()->LbCaption(), files[1] + " (+3 more)");
    const QString reason = comma + " cannot be imported: Invalid input in line 3 : \"0,5\"";
    QTableWidget* list = form.ResultList();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), "refused");
    EXPECT_EQ(list->item(0, 2)->text(), reason);

    Import(form);
    EXPECT_TRUE(FPrompt.Requests.empty());
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(list->item(0, 1)->text(), "refused");
    for (int r = 1; r < 5; ++r)
        EXPECT_EQ(list->item(r, 1)->text(), "completed") << r;
    for (const char* name : {"g1.tradb", "g2.tradb", "g3.tradb", "g4.tradb"})
        EXPECT_TRUE(QFileInfo(FDir.filePath(name)).size() > 0) << name;
    EXPECT_EQ(form.StatusPanel()->Caption(), "4 of 5 files completed. Not completed: comma.txt (refused).");

    // None readable: nothing to import, each listed.
    Choose(form, {comma, Write("one.txt", "1 2 3 4\n")}, 1);
    EXPECT_FALSE(form.FileValid());
    EXPECT_FALSE(form.BtnStart()->isEnabled());
    EXPECT_EQ(form.StatusPanel()->Caption(), "None of the 2 files can be imported.");
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(1, 2)->text(), FDir.filePath("one.txt") +
                                            " cannot be imported: All its values stand on one line; a text file gives "
                                            "the sample interval, the sample count and then each sample on a line of "
                                            "its own.");
    EXPECT_TRUE(FPrompt.Requests.empty());
}

// The summary of a long batch wraps in the status line, which shows three
// lines of it at most and scrolls the rest: the window keeps its size (it
// never grows wider or taller for it), its buttons stay on the screen and
// the results list keeps its rows; every line of the summary can be
// scrolled into view (Picture: the saved picture's name).
void CheckSummaryWhole(ImportForm& ATest, TScriptedPrompt& APrompt, const char* Picture)
{
    (void)APrompt;
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << ATest.WriteFile(QStringLiteral("a refused measurement of plate %1.txt").arg(i), "x\n");
    files << ATest.WriteFile(QStringLiteral("good.txt"), "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    form.show();
    QCoreApplication::processEvents();
    const int narrowest = form.minimumSizeHint().width();
    const QRect before = form.geometry();
    // the last file reads: the others are refused when the batch runs
    std::rotate(files.begin(), files.end() - 1, files.end());
    form.SetFileChooser([files](QWidget*, TMainForm::TFileChoice& c) {
        c.Files = files;
        return true;
    });
    form.BtnBrowseBtnClick();
    form.BtnStart()->click();
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::ImportFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (form.Importing())
        loop.exec();
    QCoreApplication::processEvents();
    const QString summary = form.StatusPanel()->Caption();
    ASSERT_TRUE(summary.startsWith("1 of 41 files completed. Not completed: ")) << summary.toStdString();
    EXPECT_EQ(form.minimumSizeHint().width(), narrowest);
    EXPECT_EQ(form.geometry(), before) << "the window keeps its place and size";
    const QRect screen = form.screen()->availableGeometry();
    // (the window as wide as the screen lets it be, at most)
    const int frame = form.frameGeometry().width() - form.width();
    for (int width : {0, 1}) {
        form.resize(width ? narrowest : std::min(std::max(form.width(), 560), screen.width() - frame), before.height());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const char* how = width ? "narrow" : "as shown";
        EXPECT_EQ(form.height(), before.height()) << how;
        // (on a screen that holds the window's least size: the test's own
        // screen at ratio 2, 400 points wide, is narrower than the smallest
        // screen the program is made for and its row of buttons)
        const bool holds = screen.width() >= form.minimumSizeHint().width() + frame &&
                           screen.height() >= form.minimumSizeHint().height();
        if (holds) {
            EXPECT_TRUE(screen.contains(form.frameGeometry())) << how << ": the window leaves the screen";
        }
        // (the controls above the row of buttons scroll where the screen is
        // smaller than they are, as the test's own screen at ratio 2 is)
        QScrollArea* controls = form.ControlsArea();
        const bool scrolled = controls->horizontalScrollBar()->isVisible() || controls->verticalScrollBar()->isVisible();
        for (QPushButton* b : form.findChildren<QPushButton*>()) {
            if (!b->isVisible() || b->window() != &form || (scrolled && controls->isAncestorOf(b)))
                continue;
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (holds) {
                EXPECT_TRUE(screen.contains(r)) << how << ": " << b->text().toStdString() << " leaves the screen";
            }
            EXPECT_TRUE(form.rect().contains(QRect(b->mapTo(&form, QPoint(0, 0)), b->size()))) << how;
        }
        // the results keep room for rows, the status line three lines
        const QFontMetrics fm(form.StatusPanel()->StatusLabel()->font());
        EXPECT_GE(form.ResultList()->viewport()->height(), 3 * fm.height()) << how;
        QScrollArea* area = form.StatusArea();
        EXPECT_LE(area->height(), form.StatusPanel()->height()) << how;
        EXPECT_LE(area->height(), 6 * fm.lineSpacing()) << how;
        // every line reachable: the panel as high as its wrapped text, and
        // the scroll bar's range covers it
        QLabel* text = form.StatusPanel()->StatusLabel();
        EXPECT_TRUE(text->wordWrap());
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << how;
        EXPECT_EQ(form.StatusPanel()->width(), area->viewport()->width()) << how;
        EXPECT_GE(area->verticalScrollBar()->maximum() + area->viewport()->height(), form.StatusPanel()->height())
            << how;
        EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << how;
        EXPECT_EQ(text->toolTip(), summary);
        form.grab().save(OutPath(QString::fromLatin1(Picture) + (width ? "_narrow.png" : ".png")));
    }
}

TEST_F(ImportForm, TheBatchSummaryIsReadableWhole)
{
    CheckSummaryWhole(*this, FPrompt, "tralux_summary");
}

TEST_F(ImportForm, TheBatchSummaryAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    CheckSummaryWhole(*this, FPrompt, "tralux_summary_200");
}

TEST_F(ImportForm, ResultListHoldsEveryNoteWhole)
{
    CheckResultNotes("tralux_results");
}

TEST_F(ImportForm, ResultListAtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    CheckResultNotes("tralux_results_200");
}

TEST(ImportFormScaled, FieldsAndResultsAtRatio2)
{
    RunScaled(QStringLiteral("ImportForm.EditsAtRatio2Child:ImportForm.ResultListAtRatio2Child:"
                             "ImportForm.TheBatchSummaryAtRatio2Child:ImportForm.EscapeOrExitDuringTheRenameAtRatio2Child"),
              4);
}

// While the database is made and written there is no measure of how far:
// the bar is busy, never a full bar that looks finished; once the file is
// written it stops (before the overflow warning), full.
TEST_F(ImportForm, TheBarStopsOnceTheDatabaseIsWritten)
{
    // 500 mV in the range of 100 mV: the overflow warning comes once the
    // file is written.
    const QString a = Write("a.txt", "1e-6\n2\n500\n2\n");
    TMainForm form;
    form.show();
    form.SetResultViewer([](const QString&) {});
    Choose(form, {a}, 1);
    int maximum = -1, value = -1;
    bool visible = false;
    FPrompt.OnShow = [&](const TPromptRequest& r) {
        if (r.Type != TMsgDlgType::mtWarning)
            return;
        maximum = form.ProgressBar()->maximum();
        value = form.ProgressBar()->value();
        visible = form.ProgressBar()->isVisible();
        form.grab().save(OutPath(QStringLiteral("tralux_form_writing.png")));
    };
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Parent, &form);
    EXPECT_TRUE(visible);
    EXPECT_EQ(maximum, 1000) << "no busy bar";
    EXPECT_EQ(value, 1000);
}

// Replacing a write-protected file is asked as such.
TEST_F(ImportForm, TheQuestionSaysTheOutputIsWriteProtected)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString out = Write("a.tradb", "former output");
    ASSERT_TRUE(QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {a}, 1);
    FPrompt.Answers = {mrNo};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Text, "The file \"" + out + "\" already exists and is write-protected.\n"
                                        "Do you want to replace it? The new file is write-protected too.");
    EXPECT_EQ(FPrompt.Requests[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(FPrompt.Requests[0].Parent, &form);
    ASSERT_TRUE(QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    FPrompt.Requests.clear();
    FPrompt.Answers = {mrNo};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Text, "The file \"" + out + "\" already exists.\nDo you want to replace it?");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("former output"));
}

// The open dialog takes every name typed into it, whatever its filter
// shows: several quoted names under "Text file" keep their FAMOS files.
TEST_F(ImportForm, TheOpenDialogTakesEveryTypedName)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString b = Write("b.dat", BlankSeparatedFamos(FloatBytes({0.5f, 1.0f})));
    const QString c = Write("c.dsf", BlankSeparatedFamos(FloatBytes({0.25f})));
    Write("run7.dat", BlankSeparatedFamos(FloatBytes({0.25f})));
    struct Case {
        const char* typed;
        QStringList files;
    } cases[] = {
        {"\"a.txt\" \"b.dat\" \"c.dsf\"", {a, b, c}},
        {"\"b.dat\" \"a.txt\"", {b, a}},
        {"b.dat", {b}},
        {"run7", {FDir.filePath("run7.dat")}},
    };
    for (const Case& k : cases) {
        TMainForm::TFileChoice choice;
        choice.InitialDir = FDir.path();
        choice.FilterIndex = 1;   // "Text file with header"
        // Typed once the dialog lists the folder (the text file its filter
        // shows), as a user would.
        ASSERT_TRUE(OpenTyping(choice, QString::fromLatin1(k.typed))) << k.typed;
        EXPECT_EQ(choice.Files, k.files) << k.typed << ": " << choice.Files.join(", ").toStdString();
    }
    EXPECT_EQ(TMainForm::TypedFileNames("\"a.txt\" \"gone.txt\" \"/x/y.dat\"", FDir.path()),
              (QStringList{a, FDir.filePath("gone.txt"), "/x/y.dat"}));
}

// Every Alt key the window shows acts: no two share one, and every button
// and labelled field has one, the label's key focusing its field.
// No import starts on a value a field refused (text that is no number),
// confirmed with Enter or with a click on "Create TRA-file": the focus goes
// back to the field.
TEST_F(ImportForm, NoImportStartsOnARefusedValue)
{
    const QString a = Write("a.txt", "1\n2\n1\n2\n");
    auto form = [this, a] {
        auto f = std::make_unique<TMainForm>();
        f->show();
        Choose(*f, {a}, 1);
        return std::unique_ptr<QWidget>(std::move(f));
    };
    auto start = [](QWidget* w) -> QAbstractButton* { return static_cast<TMainForm*>(w)->BtnStart(); };
    // an import started (running, or its file written)
    const QString folder = QFileInfo(a).path();
    auto started = [folder](QWidget* w) {
        return static_cast<TMainForm*>(w)->Importing() ||
               !QDir(folder).entryList({QStringLiteral("*.tradb"), QStringLiteral("*.tra")}, QDir::Files).isEmpty();
    };
    const TRefusedValueCase cases[] = {
        {"scaling factor", form, [](QWidget* w) { return static_cast<TMainForm*>(w)->EdScale(); },
         QStringLiteral("1e"), start, started},
        {"threshold", form, [](QWidget* w) { return static_cast<TMainForm*>(w)->EdThreshold(); },
         QStringLiteral("1e"), start, started},
        {"power of ten", form, [](QWidget* w) { return static_cast<TMainForm*>(w)->EdScale10(); },
         QStringLiteral("-"), start, started},
    };
    CheckRefusedValues(cases, std::size(cases));
}

TEST_F(ImportForm, EveryAltKeyActs)
{
    TMainForm form;
    form.show();
    const QStringList faults = WindowMnemonicFaults(&form, QStringLiteral("tralux"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// A press on the start button while it reads Cancel is that import's
// Cancel: should the import end before the release, the click starts no
// import the user did not ask for.
TEST_F(ImportForm, APressMadeAsCancelNeverStartsAnImport)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    form.show();
    Choose(form, {a}, 1);
    QPushButton* button = form.BtnStart();
    // the import waits as its file is renamed into place (the last moment a
    // Cancel can be made), until the press is made
    std::mutex m;
    std::condition_variable cv;
    bool written = false, pressed = false;
    TMainForm::SetWorkerStatusObserver([&](const QString& status) {
        if (status != ReplacingStatusText(FDir.filePath("a.tradb")))
            return;
        std::unique_lock lock(m);
        written = true;
        cv.notify_all();
        cv.wait(lock, [&] { return pressed; });
    });
    button->click();
    ASSERT_TRUE(form.Importing());
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::lock_guard lock(m);
        if (written && button->isEnabled())
            break;
    }
    EXPECT_EQ(button->text(), "&Cancel");
    const QPoint at = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    ASSERT_TRUE(button->isDown());
    {
        std::lock_guard lock(m);
        pressed = true;
        cv.notify_all();
    }
    WaitIdle(form);
    TMainForm::SetWorkerStatusObserver({});
    EXPECT_EQ(button->text(), "&Create TRA-file");
    ASSERT_TRUE(button->isEnabled());
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    EXPECT_FALSE(form.Importing()) << "the release of a Cancel started an import";
    EXPECT_TRUE(FPrompt.Requests.empty()) << "the release of a Cancel asked a question";
    // the next click is the user's own: it starts the import
    FPrompt.Answers = {mrNo};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_TRUE(FPrompt.Requests[0].Text.endsWith("Do you want to replace it?"));
}

// Files of a batch whose outputs are one file are found before the batch
// begins: one question, and none of them is imported (each would overwrite
// the other's output), each listed with why.
TEST_F(ImportForm, FilesSharingAnOutputAreRefusedOnOneQuestion)
{
    const QString dat = Write("dup.dat", BlankSeparatedFamos(FloatBytes({0.5f, 1.0f})));
    const QString txt = Write("dup.txt", "1e-6\n2\n1\n2\n");
    const QString other = Write("other.txt", "1e-6\n2\n3\n4\n");
    const QString out = FDir.filePath("dup.tradb");
    EXPECT_EQ(TMainForm::SharedOutputs({dat, other, txt}), std::vector<QStringList>{(QStringList{dat, txt})});
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {dat, other, txt}, 1);
    // No: nothing is imported
    FPrompt.Answers = {mrNo};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    const QString question = FPrompt.Requests[0].Text;
    EXPECT_EQ(question, "dup.dat, dup.txt would both be written to " + out +
                            ".\n\nThese 2 files are not imported, so that no file of the batch overwrites another's "
                            "output.\nImport the other file?");
    EXPECT_EQ(FPrompt.Requests[0].Buttons, uint32_t(mbYes | mbNo));
    {
        TPromptBox box(FPrompt.Requests[0], &form);
        box.show();
        box.grab().save(OutPath(QStringLiteral("tralux_shared_outputs.png")));
    }
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("other.tradb")));
    // Yes: the others are, the two are refused with their reason
    FPrompt.Requests.clear();
    FPrompt.Answers = {mrYes};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u) << "asked once, never again for the output";
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(QFileInfo(FDir.filePath("other.tradb")).size() > 0);
    QTableWidget* list = form.ResultList();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->item(0, 0)->text(), "dup.dat");
    EXPECT_EQ(list->item(0, 1)->text(), "refused");
    EXPECT_EQ(list->item(0, 2)->text(), "Its output " + out +
                                            " is also the output of dup.txt in this batch; none of them is imported, "
                                            "so that no file of the batch overwrites another's output.");
    EXPECT_EQ(list->item(1, 0)->text(), "dup.txt");
    EXPECT_EQ(list->item(1, 1)->text(), "refused");
    EXPECT_EQ(list->item(2, 1)->text(), "completed");
    EXPECT_EQ(form.StatusPanel()->Caption(),
              "1 of 3 files completed. Not completed: dup.dat (refused), dup.txt (refused).");
    // only such files: nothing to import, said once
    Choose(form, {dat, txt}, 1);
    FPrompt.Requests.clear();
    form.BtnStart()->click();
    EXPECT_FALSE(form.Importing());
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(FPrompt.Requests[0].Text.startsWith("dup.dat, dup.txt would both be written to " + out + ".\n\nNothing"));
}

// Outputs that collide are found by the file they would be: two inputs
// that reach one output through a link to its folder ("t/e.txt" and
// "L/e.TXT" with L a link to t) share it whether it exists yet or not (one
// question, both refused, the output never written); files refused for
// what they are (empty) share nothing and are not counted in a question.
TEST_F(ImportForm, OutputsAreFoundByTheFileTheyWouldBe)
{
    ASSERT_TRUE(QDir(FDir.path()).mkdir("t"));
    ASSERT_TRUE(QFile::link(FDir.filePath("t"), FDir.filePath("L")));
    const QString e = Write("t/e.txt", "1e-6\n2\n1\n2\n");
    const QString linked = Write("t/e.TXT", "1e-6\n2\n3\n4\n");
    const QString viaLink = FDir.filePath("L/e.TXT");
    const QString other = Write("t/other.txt", "1e-6\n2\n5\n6\n");
    const QString out = FDir.filePath("t/e.tradb");
    const struct {
        const char* Name;
        bool OutputExists;
    } cases[] = {{"a new output", false}, {"an output that exists", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(out);
        QFile::remove(FDir.filePath("t/other.tradb"));
        if (c.OutputExists)
            Write("t/e.tradb", "former output");
        EXPECT_EQ(TMainForm::SharedOutputs({e, other, viaLink}), std::vector<QStringList>{(QStringList{e, viaLink})});
        TMainForm form;
        form.SetResultViewer([](const QString&) {});
        Choose(form, {e, other, viaLink}, 1);
        FPrompt.Requests.clear();
        FPrompt.Answers = {mrYes};
        Import(form);
        ASSERT_EQ(FPrompt.Requests.size(), 1u) << "one question, never the replace question";
        EXPECT_TRUE(FPrompt.Requests[0].Text.startsWith("e.txt, e.TXT would both be written to " + out + "."))
            << FPrompt.Requests[0].Text.toStdString();
        EXPECT_EQ(form.StatusPanel()->Caption(), "1 of 3 files completed. Not completed: e.txt (refused), e.TXT (refused).");
        QFile f(out);
        if (c.OutputExists) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("former output"));
        } else {
            EXPECT_FALSE(f.exists());
        }
        EXPECT_EQ(ReadBack(FDir.filePath("t/other.tradb")).size(), 2u);
    }
    QFile::remove(linked);
    // Empty files that would share an output: refused as empty, no question
    const QString x = Write("t/x.txt", "");
    const QString xdat = Write("t/x.dat", "");
    EXPECT_TRUE(TMainForm::SharedOutputs({other, x, xdat}).empty());
    // one of two that reads: it is imported
    const QString y = Write("t/y.txt", "1e-6\n2\n1\n2\n");
    const QString ydat = Write("t/y.dat", "");
    EXPECT_TRUE(TMainForm::SharedOutputs({y, ydat}).empty());
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {other, x, xdat, y, ydat}, 1);
    FPrompt.Requests.clear();
    FPrompt.Answers = {mrYes};
    Import(form);
    for (const TPromptRequest& r : FPrompt.Requests)
        EXPECT_TRUE(r.Text.endsWith("Do you want to replace it?")) << r.Text.toStdString();
    EXPECT_EQ(form.StatusPanel()->Caption(),
              "2 of 5 files completed. Not completed: x.txt (refused), x.dat (refused), y.dat (refused).");
    ASSERT_EQ(form.ResultList()->rowCount(), 5);
    EXPECT_EQ(form.ResultList()->item(1, 2)->text(), x + " cannot be imported: The file is empty.");
    EXPECT_EQ(ReadBack(FDir.filePath("t/y.tradb")).size(), 2u);
}

// The replace question of a batch has Yes to All and No to All (one answer
// for every existing output), and says when the file is one this batch
// has just written under another name of it.
TEST_F(ImportForm, TheReplaceQuestionIsAnsweredOnceForTheBatch)
{
    QStringList files;
    for (const char* name : {"r1", "r2", "r3"}) {
        files << Write((std::string(name) + ".txt").c_str(), "1e-6\n2\n1\n2\n");
        Write((std::string(name) + ".tradb").c_str(), "former output");
    }
    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, files, 1);
    FPrompt.Answers = {mrNoToAll};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Buttons, uint32_t(mbYes | mbNo | mbYesToAll | mbNoToAll));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(form.ResultList()->item(r, 1)->text(), "skipped") << r;
    QFile f(FDir.filePath("r3.tradb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("former output"));
    FPrompt.Requests.clear();
    FPrompt.Answers = {mrYesToAll};
    Import(form);
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(form.ResultList()->item(r, 1)->text(), "completed") << r;

    // The same output through a link to the folder, made while the batch
    // runs (one there at the start is found before it: the outputs are the
    // same file): the names differ, the file is one, and the question says
    // that this batch wrote it.
    ASSERT_TRUE(QDir(FDir.path()).mkdir("real"));
    ASSERT_TRUE(QDir(FDir.path()).mkdir("alias"));
    const QString real = Write("real/dup.txt", "1e-6\n2\n1\n2\n");
    const QByteArray famos = BlankSeparatedFamos(FloatBytes({0.5f, 1.0f}));
    const QString alias = Write("alias/dup.dat", famos);
    TMainForm::SetWorkerStatusObserver([&](const QString& status) {
        if (status != FDir.filePath("real/dup.tradb") + " completed.")
            return;
        // (on the import thread, which waits meanwhile)
        QDir(FDir.path()).rename("alias", "alias.before");
        QFile::link(FDir.filePath("real"), FDir.filePath("alias"));
        Write("real/dup.dat", famos);
    });
    Choose(form, {real, alias}, 1);
    FPrompt.Requests.clear();
    FPrompt.Answers = {mrNo};
    Import(form);
    TMainForm::SetWorkerStatusObserver({});
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    const QString out = FDir.filePath("alias/dup.tradb");
    EXPECT_EQ(FPrompt.Requests[0].Text, "This batch wrote \"" + out + "\" from " + real + " a moment ago.\nThe file \"" +
                                            out + "\" already exists.\nDo you want to replace it?");
    {
        TPromptRequest asked = FPrompt.Requests[0];
        asked.Buttons = mbYes | mbNo | mbYesToAll | mbNoToAll;
        TPromptBox box(asked, &form);
        box.show();
        box.grab().save(OutPath(QStringLiteral("tralux_replace_question.png")));
    }
    EXPECT_EQ(form.ResultList()->item(1, 1)->text(), "skipped");
}

// Every chosen name gets a row with its outcome and reason: a named pipe,
// a link to nothing and a loop of links are never dropped, and choosing
// only such a file says why nothing can be imported.
TEST_F(ImportForm, EveryChosenNameIsListedWithItsReason)
{
    const QString a = Write("a.txt", "1e-6\n2\n1\n2\n");
    const QString pipe = FDir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString dangling = FDir.filePath("dangling.txt");
    ASSERT_TRUE(QFile::link(FDir.filePath("gone.txt"), dangling));
    const QString loop = FDir.filePath("loop.txt");
    ASSERT_TRUE(QFile::link(FDir.filePath("loop2.txt"), loop));
    ASSERT_TRUE(QFile::link(loop, FDir.filePath("loop2.txt")));

    // the open dialog keeps every name typed into it
    TMainForm::TFileChoice choice;
    choice.InitialDir = FDir.path();
    ASSERT_TRUE(OpenTyping(choice, QStringLiteral("\"a.txt\" \"pipe\" \"dangling.txt\" \"loop.txt\"")));
    EXPECT_EQ(choice.Files, (QStringList{a, pipe, dangling, loop}));

    TMainForm form;
    form.SetResultViewer([](const QString&) {});
    Choose(form, {pipe, dangling, loop, a}, 1);
    EXPECT_EQ(form.BrowseButton()->LbCaption(), a);
    QTableWidget* list = form.ResultList();
    ASSERT_EQ(list->rowCount(), 3);
    const QString reasons[] = {pipe + " cannot be imported: It is a named pipe, not a regular file.",
                               dangling + " cannot be imported: It is a link to " + FDir.filePath("gone.txt") +
                                   ", which does not exist.",
                               loop + " cannot be imported: It is a link in a loop of links that leads to no file."};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list->item(r, 1)->text(), "refused") << r;
        EXPECT_EQ(list->item(r, 2)->text(), reasons[r]) << r;
    }
    Import(form);
    EXPECT_EQ(form.StatusPanel()->Caption(),
              "1 of 4 files completed. Not completed: pipe (refused), dangling.txt (refused), loop.txt (refused).");

    // only a named pipe: one box and its row say why
    FPrompt.Requests.clear();
    Choose(form, {pipe}, 1);
    EXPECT_FALSE(form.BtnStart()->isEnabled());
    ASSERT_EQ(FPrompt.Requests.size(), 1u);
    EXPECT_EQ(FPrompt.Requests[0].Text, reasons[0]);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->text(), reasons[0]);
}
