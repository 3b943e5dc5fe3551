// The dispersion page's outputs lay themselves out on their own target
// alone: the plane legends (a share of their diagram's width) and the
// diagrams' margins for their labels come out the same in the first output
// of an opened file, in the next one and in one after the screen painted the
// window at another size, and the screen's picture is the same before and
// after them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "diagram/picture_checks.h"
#include "dispersion/ui/main.h"
#include "dispersion/ui/pgdisp.h"
#include "solver_fixture.h"

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

}  // namespace

TEST(DispersionOutputLayout, EveryOutputRestsOnItsOwnTarget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("al.tdc"));
    ASSERT_TRUE(SavePlateCurves(path, QStringLiteral("Aluminum"), 6420, 3040, 0.001));
    const struct {
        const char* name;
        TTargetDisplay kind;
        int ppi;
        QSize size;
    } outputs[] = {{"page image", tdBitmap, 150, {1500, 1000}},
                   {"preview", tdPreview, 70, {740, 520}},
                   {"paper", tdPreview, 600, {6400, 4500}}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        TMainForm form;
        form.resize(1000, 760);
        form.show();
        ASSERT_TRUE(form.OpenFile(path));
        const auto print = [&] {
            return PrintedImage(o.kind, o.ppi, o.size, [&](TTargetInfo& t) { form.Page()->Print(&t); });
        };
        const QImage first = print();
        EXPECT_TRUE(print() == first) << "the second output";
        Settle();
        const QImage screen = form.grab().toImage();
        EXPECT_TRUE(print() == first) << "after the screen's paint";
        Settle();
        EXPECT_TRUE(form.grab().toImage() == screen) << "the screen after the output";
        form.resize(700, 900);
        Settle();
        EXPECT_TRUE(print() == first) << "after a paint at another size";
    }
}
