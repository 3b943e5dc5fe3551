// The main window's menus without a file window and with one, at ratio 1
// and 2, for a look by eye; "Layout..." of the Pages menu is drawn disabled
// until a file window opens.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "scaled_rerun.h"
#include "wavelet/main.h"

namespace {

// Each menu of the bar, shown as the user opens it, saved as
// wavelet_menu_<menu>_<state>_<ratio>.png; the row of Layout... returned.
QImage MenuPictures(TMainForm& Form, const QString& State)
{
    QImage layoutRow;
    const QString ratio = RunningScaled() ? QStringLiteral("200") : QStringLiteral("100");
    for (QAction* m : Form.menuBar()->actions()) {
        QMenu* menu = m->menu();
        if (!menu || !m->isEnabled())
            continue;
        menu->popup(Form.mapToGlobal(Form.menuBar()->actionGeometry(m).bottomLeft()));
        QCoreApplication::processEvents();
        const QImage picture = menu->grab().toImage();
        picture.save(OutPath(QStringLiteral("wavelet_menu_%1_%2_%3.png")
                                 .arg(m->text().remove(QLatin1Char('&')), State, ratio)));
        if (menu->actions().contains(Form.ActPagesLayout)) {
            const QRect row = menu->actionGeometry(Form.ActPagesLayout);
            const qreal r = picture.devicePixelRatio();
            layoutRow = picture.copy(QRect(row.topLeft() * r, row.size() * r));
        }
        menu->hide();
        QCoreApplication::processEvents();
    }
    return layoutRow;
}

void CheckMenus()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("burst.tradb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORVIK_TEST_DATA "/../../samples/burst.tradb"), file));
    TScriptedPrompt prompt;
    TMainForm form;
    form.resize(1000, 700);
    form.show();
    form.UpdateActions();
    const QImage without = MenuPictures(form, QStringLiteral("nofile"));
    ASSERT_TRUE(form.OpenFile(file));
    const QImage with = MenuPictures(form, QStringLiteral("file"));
    ASSERT_FALSE(without.isNull());
    ASSERT_EQ(without.size(), with.size());
    EXPECT_NE(without, with) << "Layout... looks the same disabled and enabled";
}

}  // namespace

TEST(MenusPicture, AtRatio1)
{
    if (RunningScaled())
        GTEST_SKIP() << "the unscaled start's case";
    CheckMenus();
}

TEST(MenusPicture, AtRatio2Child)
{
    SKIP_UNLESS_SCALED();
    CheckMenus();
}

TEST(MenusPicture, AtRatio2) { RunScaled(QStringLiteral("MenusPicture.AtRatio2Child"), 1); }
