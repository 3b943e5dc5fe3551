// The long operations of the tralux program in the table of
// tests/long_operations.h: the import of a large text file and of a large
// FAMOS file, over an earlier output of the same name, and of a large FAMOS
// file to its result shown in the result window. The import runs on
// a thread of its own; a cancel, at fixed moments and in the middle of each
// stage, leaves the earlier output as it was and no partial file beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/ui/scripted_prompt.h"
#include "base/ui/statpan.h"
#include "long_operations.h"
#include "process_io.h"
#include "storage/libflac.h"
#include "tralux/core/importjob.h"
#include "tralux/ui/fmmain.h"
#include "tralux/ui/fmwaveform.h"
#include "trview/trcntn.h"
#include "trview/trdiag.h"
#include "traluxfix.h"

namespace {

class ImportLongOperations : public TImportFormTest {
protected:
    // The row of an import of Input, which replaces "<input>.tradb" (an
    // earlier output, asked about and answered Yes).
    // RawBytes: the size of the input's samples as stored (2 bytes each).
    void RunImport(const std::string& Name, const QString& Input, int Filter, const std::vector<int>& CancelAt,
                   int64_t RawBytes)
    {
        const QString output = FDir.filePath(QFileInfo(Input).completeBaseName() + QStringLiteral(".tradb"));
        const QByteArray former("former output");
        TScriptedPrompt prompt(mrYes);
        TMainForm form;
        form.show();
        form.SetResultViewer([](const QString&) {});
        form.SetFileChooser([Input, Filter](QWidget*, TMainForm::TFileChoice& c) {
            c.Files = {Input};
            c.FilterIndex = Filter;
            return true;
        });
        form.BtnBrowseBtnClick();
        QStringList before = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        before << QFileInfo(output).fileName();
        before.sort();
        bool started = false, refused = false;
        TLongOperation op;
        op.Name = Name;
        op.Prepare = [&] {
            QFile f(output);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(former);
        };
        op.Start = [&] {
            started = true;
            refused = false;
            form.BtnStart()->click();
        };
        op.Ended = [&] { return started && !form.Importing(); };
        // Cancel as the user does: the start button, which reads "Cancel"
        // while a cancel can act. The form takes the cancel (its status says
        // "Cancelling ..."); one made as the new output is being put in place
        // lets it complete, and none is taken once it is in place (the
        // button is disabled): that import ends complete.
        op.Cancel = [&] {
            if (form.Importing() && form.BtnStart()->isEnabled())
                form.BtnStart()->click();
            refused = form.StatusPanel()->Caption() != QStringLiteral("Cancelling ...");
        };
        auto read = [&] {
            QFile f(output);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        op.Completed = [&] {
            return read() != former && ReadBack(output).size() > 1000000 &&
                   form.StatusPanel()->Caption().endsWith(QStringLiteral(" completed."));
        };
        // the earlier output byte for byte, and no other file beside it
        op.CancelLeft = [&] {
            if (refused)
                return op.Completed();
            const QStringList now = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            return read() == former && now == before;
        };
        op.CancelAt = CancelAt;
        // The import's stages are its status texts (reading, the conversion,
        // the write, the read-back, the rename): each is also cancelled in its
        // middle; the completed import is not.
        // the bytes read and written after a cancel: the read of the input,
        // the conversion, the write of the set and its read-back each stop
        // within a few blocks, never at their end (each is as long as the
        // samples at least)
        op.WorkDone = [] {
            const TProcessIo io = ProcessIo();
            return io.Read + io.Written;
        };
        op.WorkAfterCancel = std::min<int64_t>(RawBytes, QFileInfo(Input).size()) / 2;
        op.Stage = [&] { return form.StatusPanel()->Caption().toStdString(); };
        // each status of the import thread, handed to the GUI thread while
        // the import waits, so that a cancel made there is made in that stage
        op.WatchStages = [&form](std::function<void(const std::string&)> Observer) -> std::shared_ptr<void> {
            TMainForm::SetWorkerStatusObserver([&form, Observer](const QString& Status) {
                QMetaObject::invokeMethod(
                    &form, [&Observer, Status] { Observer(Status.toStdString()); }, Qt::BlockingQueuedConnection);
            });
            return std::shared_ptr<void>(nullptr, [](void*) { TMainForm::SetWorkerStatusObserver({}); });
        };
        // the read of the input, the new file begun, its sets written, its
        // close (with the read-back), the rename, the end
        op.Stages = {("Reading " + QFileInfo(Input).fileName() + " ...").toStdString(),
                     ("Creating TR-File " + output + " ...").toStdString(),
                     "Initializing TR-File...",
                     "Writing Data ...",
                     "Closing file ...",
                     ReplacingStatusText(output).toStdString(),
                     (output + " completed.").toStdString()};
        op.StageCancellable = [&](const std::string& AStage) {
            const QString stage = QString::fromStdString(AStage);
            return !stage.endsWith(QStringLiteral(" completed."));
        };
        RunLongOperation(op);
    }
};

}  // namespace

TEST_F(ImportLongOperations, TextFile)
{
    // 8 M samples as text lines (about 65 MB)
    std::string text("1e-6\n8000000\n");
    text.reserve(70 * 1000 * 1000);
    char line[32];
    for (int64_t i = 0; i < 8000000; ++i) {
        std::snprintf(line, sizeof line, "%.3f\n", double(i * 7919 % 20001 - 10000) * 0.001);
        text += line;
    }
    const QString input = Write("long.txt", QByteArray::fromStdString(text));
    RunImport("import of a text file of 8 M samples", input, 1, {30, 150, 400, 700}, 2 * 8000000);
}

TEST_F(ImportLongOperations, FamosFile)
{
    // 32 M single-precision samples (128 MB)
    std::vector<float> v(32000000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(int(i * 7919 % 20001) - 10000) * 0.001f;
    const QString input = Write("long.dat", BlankSeparatedFamos(FloatBytes(v)));
    RunImport("import of a FAMOS file of 32 M samples", input, 2, {30, 150, 400, 700}, 2 * 32000000);
}

// The import of 80 M samples (a FAMOS file of 320 MB) with FLAC, to its end
// and the result window showing the set: no stage after the write (the read
// of the set for the window, its decoding and drawing: seconds for a set of
// that size) holds the GUI thread, and the button reads Cancel only while
// the import runs.
TEST_F(ImportLongOperations, LargeFileToItsShownResult)
{
    // (the set is stored compressed, as the program stores it)
    SetLibFlacDisabled(false);
    if (!LoadLibFlac())
        GTEST_SKIP() << "libFLAC is not installed";
    QString input;
    {
        std::vector<float> v(80000000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(int(i * 7919 % 20001) - 10000) * 0.001f;
        input = Write("shown.dat", BlankSeparatedFamos(FloatBytes(v)));
    }
    const QString output = FDir.filePath(QStringLiteral("shown.tradb"));
    TScriptedPrompt prompt(mrYes);
    TMainForm form;
    form.show();
    form.SetFileChooser([input](QWidget*, TMainForm::TFileChoice& c) {
        c.Files = {input};
        c.FilterIndex = 2;
        return true;
    });
    form.BtnBrowseBtnClick();
    bool started = false, drawn = false;
    TLongOperation op;
    op.Name = "import of a FAMOS file of 80 M samples, its result shown";
    op.Prepare = [&] { QFile::remove(output); };
    op.Start = [&] {
        started = true;
        drawn = false;
        form.BtnStart()->click();
    };
    // ended once the window has drawn the set (its drawing in the run)
    op.Ended = [&] {
        if (!started || form.Importing() || form.PreviewLoading() || !form.WaveForm())
            return false;
        if (!drawn) {
            form.WaveForm()->grab();
            drawn = true;
        }
        return true;
    };
    op.Cancel = [&] { form.BtnStart()->click(); };
    op.CancelLeft = [&] { return !QFileInfo::exists(output); };
    op.Completed = [&] {
        TfmWaveForm* w = form.WaveForm();
        return w && w->Container()->FileName() == output && w->Container()->TRDiagram()->HasData() &&
               form.BtnStart()->text() == QStringLiteral("&Create TRA-file") &&
               form.StatusPanel()->Caption().endsWith(QStringLiteral(" completed."));
    };
    op.RunToEnd = true;
    RunLongOperation(op);
}
