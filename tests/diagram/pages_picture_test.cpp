// Pictures of the comment editing dialogs, the page tab dialog and the layout
// chooser, written beside the test program for a look; the widgets are
// checked to lie inside their parents.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "base/ui/fmtabfrm.h"
#include "base/ui/prompt.h"
#include "diagram/fieldev.h"
#include "diagram/fmcommnt.h"
#include "diagram/fmlayout.h"
#include "diagram/fmpagtab.h"
#include "diagram/gbcommnt.h"
#include "picture_checks.h"

namespace {

class TDialogScript {
public:
    explicit TDialogScript(std::function<int(TScaledDialogForm&)> run) { FOld = SetDialogRunner(std::move(run)); }
    ~TDialogScript() { SetDialogRunner(FOld); }

private:
    TDialogRunner FOld;
};

// Every visible child widget lies inside its parent.
void ExpectInside(const QWidget& top)
{
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&top) || w->isWindow() || !w->parentWidget())
            continue;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << w->metaObject()->className() << " " << w->objectName().toStdString() << " at (" << w->x() << ", "
            << w->y() << ", " << w->width() << " x " << w->height() << ") in "
            << w->parentWidget()->metaObject()->className();
    }
}

}  // namespace

TEST(CommentPicture, PageCommentDialog)
{
    TFieldEvaluator ev;
    THugeComment c;
    c.SetCaption(QStringLiteral("Plate 3, sensor 2 =[Date]"));
    c.SetCaptionVisible(true);
    c.SetText(QStringLiteral("Pencil-lead breaks at 100 mm distance.\nThreshold 40 dB, gain 34 dB."));
    c.SetCommentVisible(true);
    TDialogScript script([](TScaledDialogForm& d) {
        d.show();
        ExpectInside(d);
        auto& dlg = dynamic_cast<TfmCommentML&>(d);
        EXPECT_LT(dlg.PnCommentTools()->geometry().bottom(), dlg.BtnOK()->y());
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("comment_dialog.png"))));
        return int(mrCancel);
    });
    TfmCommentML dlg;
    dlg.Execute(c, QStringLiteral("Page Caption and Comment"), QString(), QString(),
                QStringLiteral("PageTab_CaptionComment"), &ev);
}

TEST(CommentPicture, PageTabDialog)
{
    TTabForm form;
    for (const char* n : {"Waveform", "Wavelet", "3-D view"})
        form.AddPage(new QWidget, QString::fromLatin1(n), -1);
    TDialogScript script([](TScaledDialogForm& d) {
        d.show();
        ExpectInside(d);
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("page_tabs_dialog.png"))));
        return int(mrCancel);
    });
    TfmPageTabs::cExecute(&form);
}

TEST(CommentPicture, LayoutChooser)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("layout.ini"));
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ScreenLayoutsHeader]\nVersion=0100\n[ScreenLayouts4]\n"
                "Layout01=01050004\nLayout02=01020004\nLayout03=01070004\n"
                "Layout04=02040102 01030003\nLayout05=03010202 01020002 01020002\n");
    }
    TDialogScript script([](TScaledDialogForm& d) {
        d.show();
        ExpectInside(d);
        auto& dlg = dynamic_cast<TfmPageLayout&>(d);
        EXPECT_EQ(dlg.LvLayouts()->count(), 6);
        // Two columns of thumbnails side by side.
        const QRect r0 = dlg.LvLayouts()->visualItemRect(dlg.LvLayouts()->item(0));
        const QRect r1 = dlg.LvLayouts()->visualItemRect(dlg.LvLayouts()->item(1));
        EXPECT_EQ(r0.top(), r1.top());
        EXPECT_GT(r1.left(), r0.right());
        EXPECT_TRUE(d.grab().save(OutPath(QStringLiteral("layout_chooser.png"))));
        return int(mrCancel);
    });
    TfmPageLayout dlg;
    dlg.SetLayoutFileName(name);
    TArrangeCodeRawArray codes;
    dlg.Execute(4, QStringLiteral("01020004"), codes);
}
