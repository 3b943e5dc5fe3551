// Every file writer of the diagram library over one table of accidents: a
// link at the file's name to a private file, a link that appears while the
// writer draws, an existing file that the user did or did not agree to
// replace, and a write that fails on the way (a file-size limit). The
// private file and a file the user kept never change; a link is replaced,
// never written through. Each image format to a full disk names its reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <functional>

#include "base/ui/scripted_prompt.h"
#include "diagram/fmoptjpg.h"
#include "diagram/fmprevw.h"
#include "full_disk.h"

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A writer: writes Name (replacing a file there only with Replace) and
// answers whether it wrote; While runs while it draws (the preview's
// writers), or just before the call (the others: their drawing is done).
struct TWriter {
    const char* Label;
    QString Name;
    std::function<bool(const QString& Name, bool Replace, const std::function<void()>& While)> Write;
    // The bytes are what this writer writes.
    std::function<bool(const QByteArray&)> IsOwn;
};

bool IsImage(const QByteArray& b, const char* format)
{
    QImage img;
    return img.loadFromData(b, format) && img.width() > 0;
}

class OutputSafety : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPrivate = Path(QStringLiteral("private notes.txt"));
        ASSERT_TRUE(WriteAll(FPrivate, "the user's private notes"));
        FBitmap.SetImage(QImage(40, 30, QImage::Format_RGB32));
        FBitmap.Image().fill(Qt::darkCyan);
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setResolution(600);
        FPrinter.setPageSize(QPageSize(QPageSize::A4));
        FDialog.Printer = &FPrinter;
        // The page images of the hidden mode: small PNG files.
        TBitmapSizeInfo size;
        size.Width = 60;
        size.Height = 40;
        ASSERT_TRUE(SaveBitmapSizeInfo(size));
        TSaveOptionsImage png;
        png.SelectedType = TValidImageFormat::vifPNG;
        ASSERT_TRUE(SaveImageSaveOptions(png));
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    bool SaveImage(TValidImageFormat f, const QString& name, bool replace, const std::function<void()>& While)
    {
        TSaveOptionsImage o;
        o.SelectedType = f;
        While();
        try {
            return FBitmap.SaveAsImage(name, o, replace);
        } catch (const EImageFileExists& e) {
            EXPECT_EQ(e.FileName, name);
            return false;
        }
    }
    bool Preview(TAutoPrintMode mode, const QString& name, bool replace, const std::function<void()>& While)
    {
        FDialog.ReplaceAutoFiles = replace;
        bool ok = true;
        const bool done = FDialog.Execute(
            [&](TPreviewDialog* Sender, TTargetInfo&) {
                if (Sender && Sender->PrintPages())
                    Sender->PrintPages()->MaxPage = 1;
                While();
            },
            false, mode, name);
        // The hidden modes answer true whatever happened; a failure shows
        // a box.
        ok = done && FPrompt.Requests.empty();
        FPrompt.Requests.clear();
        return ok;
    }

    std::vector<TWriter> Writers()
    {
        using namespace std::placeholders;
        return {
            {"bmp", Path("a.bmp"),
             [this](const QString& n, bool r, const std::function<void()>& w) {
                 return SaveImage(TValidImageFormat::vifBMP, n, r, w);
             },
             [](const QByteArray& b) { return IsImage(b, "BMP"); }},
            {"jpg", Path("b.jpg"),
             [this](const QString& n, bool r, const std::function<void()>& w) {
                 return SaveImage(TValidImageFormat::vifJPG, n, r, w);
             },
             [](const QByteArray& b) { return IsImage(b, "JPG"); }},
            {"png", Path("c.png"),
             [this](const QString& n, bool r, const std::function<void()>& w) {
                 return SaveImage(TValidImageFormat::vifPNG, n, r, w);
             },
             [](const QByteArray& b) { return IsImage(b, "PNG"); }},
            {"page image", Path("page.png"),
             [this](const QString& n, bool r, const std::function<void()>& w) { return Preview(apmJPGHide, n, r, w); },
             [](const QByteArray& b) { return IsImage(b, "PNG"); }},
            {"pdf", Path("doc.pdf"),
             [this](const QString& n, bool r, const std::function<void()>& w) { return Preview(apmPDFHide, n, r, w); },
             [](const QByteArray& b) { return b.startsWith("%PDF-") && b.contains("%%EOF"); }},
        };
    }

    // The folder holds exactly these names (no temporary file is left).
    void ExpectFolder(QStringList names)
    {
        names << QFileInfo(FPrivate).fileName();
        names.sort();
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name), names);
    }

    QTemporaryDir FDir;
    QString FPrivate;
    TBitmapRes FBitmap;
    QPrinter FPrinter{QPrinter::HighResolution};
    TPreviewDialog FDialog;
    TScriptedPrompt FPrompt;
};

const std::function<void()> Nothing = [] {};

}  // namespace

// A name the user chose (and agreed to replace) that is a link to a private
// file: the link is replaced by the new file; the private file is unchanged.
TEST_F(OutputSafety, ALinkAtTheNameIsReplacedNeverFollowed)
{
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Label);
        ASSERT_TRUE(QFile::link(FPrivate, w.Name));
        EXPECT_TRUE(w.Write(w.Name, true, Nothing));
        EXPECT_FALSE(QFileInfo(w.Name).isSymLink());
        EXPECT_TRUE(w.IsOwn(ReadAll(w.Name)));
        EXPECT_EQ(ReadAll(FPrivate), "the user's private notes");
        ExpectFolder({QFileInfo(w.Name).fileName()});
        QFile::remove(w.Name);
    }
}

// A link that takes a free name while the writer is at work: without the
// user's agreement it is left as it is (nothing is written through it or
// replaces it); with the agreement the link itself is replaced.
TEST_F(OutputSafety, ALinkThatAppearsWhileWritingIsNeverWrittenThrough)
{
    for (const TWriter& w : Writers()) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.Label << (replace ? " agreed" : " not agreed"));
            const auto plant = [&] {
                if (!QFileInfo(w.Name).isSymLink()) {
                    ASSERT_TRUE(QFile::link(FPrivate, w.Name));
                }
            };
            EXPECT_EQ(w.Write(w.Name, replace, plant), replace);
            EXPECT_EQ(QFileInfo(w.Name).isSymLink(), !replace);
            EXPECT_EQ(ReadAll(FPrivate), "the user's private notes");
            if (replace) {
                EXPECT_TRUE(w.IsOwn(ReadAll(w.Name)));
            }
            ExpectFolder({QFileInfo(w.Name).fileName()});
            QFile::remove(w.Name);
        }
    }
}

// An existing file is replaced only on agreement.
TEST_F(OutputSafety, AnExistingFileIsReplacedOnlyOnAgreement)
{
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Label);
        ASSERT_TRUE(WriteAll(w.Name, "the user's own file"));
        EXPECT_FALSE(w.Write(w.Name, false, Nothing));
        EXPECT_EQ(ReadAll(w.Name), "the user's own file");
        ExpectFolder({QFileInfo(w.Name).fileName()});
        EXPECT_TRUE(w.Write(w.Name, true, Nothing));
        EXPECT_TRUE(w.IsOwn(ReadAll(w.Name)));
        QFile::remove(w.Name);
    }
}

// A write that fails on the way (the file-size limit of the process) leaves
// the old file byte for byte and no temporary file behind.
TEST_F(OutputSafety, AFailedWriteLeavesTheOldFileAsItWas)
{
    QByteArray old(3000, 'x');
    old.prepend("the user's own file ");
    struct rlimit former {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
    const sighandler_t formerSignal = ::signal(SIGXFSZ, SIG_IGN);
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Label);
        ASSERT_TRUE(WriteAll(w.Name, old));
        struct rlimit small = former;
        small.rlim_cur = 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = w.Write(w.Name, true, Nothing);
        ::setrlimit(RLIMIT_FSIZE, &former);
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadAll(w.Name), old);
        ExpectFolder({QFileInfo(w.Name).fileName()});
        QFile::remove(w.Name);
    }
    ::signal(SIGXFSZ, formerSignal);
}

// A name the user chose in a save dialog: the file the dialog asked about is
// replaced without another question; a file of another name (the format's
// extension, a page number) only when the user agrees to the question.
TEST_F(OutputSafety, AUsersNameReplacesOnlyWhatTheDialogOrTheQuestionAgreed)
{
    struct Case {
        const char* Label;
        const char* Confirmed;  // the dialog's choice
        int Answer;             // to the question, if one comes
        bool Asked, Saved;
    } const cases[] = {
        {"the dialog's file", "pic.png", mrNone, false, true},
        {"another extension, replace", "pic.txt", mrYes, true, true},
        {"another extension, cancel", "pic.txt", mrCancel, true, false},
        {"no dialog, cancel", "", mrCancel, true, false},
    };
    TSaveOptionsImage png;
    png.SelectedType = TValidImageFormat::vifPNG;
    const QString name = Path("pic.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(WriteAll(name, "the user's own file"));
        FPrompt.Requests.clear();
        FPrompt.Answers = {c.Answer};
        bool declined = true;
        const QString confirmed = *c.Confirmed ? Path(QString::fromLatin1(c.Confirmed)) : QString();
        EXPECT_EQ(SaveImageAsking(FBitmap, Path("pic.txt"), png, confirmed, declined), c.Saved);
        EXPECT_EQ(declined, c.Asked && !c.Saved);
        ASSERT_EQ(FPrompt.Requests.size(), c.Asked ? 1u : 0u);
        if (c.Asked) {
            EXPECT_EQ(FPrompt.Requests[0].Text, name + " exists already.\n\nReplace it?");
            EXPECT_EQ(FPrompt.Requests[0].Buttons, uint32_t(mbYes | mbCancel));
            ASSERT_EQ(FPrompt.Requests[0].Captions.size(), 1u);
            EXPECT_EQ(FPrompt.Requests[0].Captions[0].second, "&Replace");
        }
        if (c.Saved)
            EXPECT_TRUE(IsImage(ReadAll(name), "PNG"));
        else
            EXPECT_EQ(ReadAll(name), "the user's own file");
        ExpectFolder({"pic.png"});
    }
}

// The file of the printer (the print dialog's print-to-file, whose own
// question agreed to replace it): a link there is replaced, never followed,
// and a failed write leaves the old file.
TEST_F(OutputSafety, ThePrintersFileReplacesALinkAndAFailureKeepsTheOldFile)
{
    const QString name = Path("printed.pdf");
    FPrinter.setOutputFileName(name);
    const auto print = [&] { return Preview(apmPrintHide, QString(), false, Nothing); };
    ASSERT_TRUE(QFile::link(FPrivate, name));
    EXPECT_TRUE(print());
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    const QByteArray pdf = ReadAll(name);
    EXPECT_TRUE(pdf.startsWith("%PDF-") && pdf.contains("%%EOF"));
    EXPECT_EQ(ReadAll(FPrivate), "the user's private notes");
    EXPECT_EQ(FPrinter.outputFileName(), name);

    struct rlimit former {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
    const sighandler_t formerSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = former;
    small.rlim_cur = 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = print();
    ::setrlimit(RLIMIT_FSIZE, &former);
    ::signal(SIGXFSZ, formerSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(name), pdf);
    ExpectFolder({"printed.pdf"});
}

// Every image format written to a full disk fails with the system's reason
// (a write taken in part, then refused, included), and leaves no file.
TEST_F(OutputSafety, AFullDiskIsNamedAsTheReason)
{
    fulldisk::TFullFolder full;
    if (!full.Ready())
        GTEST_SKIP() << full.Why();
    TBitmapRes big;
    big.SetImage(QImage(600, 400, QImage::Format_RGB32));
    // noise, so that no format compresses it below the free space
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            big.Image().setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    for (const TValidImageFormat f : {TValidImageFormat::vifBMP, TValidImageFormat::vifJPG, TValidImageFormat::vifPNG}) {
        SCOPED_TRACE(int(f));
        TSaveOptionsImage o;
        o.SelectedType = f;
        QString reason;
        EXPECT_FALSE(big.SaveAsImage(full.FilePath(QStringLiteral("image")), o, true, &reason));
        EXPECT_EQ(reason.toStdString(), "No space left on device");
        EXPECT_TRUE(QDir(full.Path()).entryList(QDir::Files).isEmpty());
    }
}
