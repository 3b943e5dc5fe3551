// The import dialog of dispersion curves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QKeyEvent>

#include "base/ui/dialog_scopes.h"
#include "base/ui/prompt.h"
#include "base/ui/scripted_prompt.h"
#include "diagram/picture_checks.h"
#include "wavelet/fmimpdsp.h"

namespace {

using TRunner = TScopedDialogRunner;

// A typed key: press and release sent to the widget.
void Type(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

TPlateWaveSetup Steel()
{
    TPlateWaveSetup s;
    s.Name = QStringLiteral("Steel, mild");
    s.CL = 5960;
    s.CT = 3235;
    s.Thickness = 0.0025;
    return s;
}

}  // namespace

TEST(ImportDispersion, ShowsThePlateAndReturnsTheEditedValues)
{
    TfmImportDispersion dlg;
    float distance = 10, time = 12.25f;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmImportDispersion&>(f);
        EXPECT_EQ(d.LbMaterial()->text(), "Steel, mild");
        EXPECT_EQ(d.LbThickness()->text(), "2.5");
        EXPECT_EQ(d.EdDistance()->text(), "10.0");
        EXPECT_EQ(d.EdTime()->text(), "12.3") << "one decimal, half up";
        d.EdDistance()->setText(QStringLiteral("abc"));
        d.EdExit(d.EdDistance());
        EXPECT_EQ(d.EdDistance()->text(), "10.0") << "no number keeps the value";
        d.EdTime()->setText(QStringLiteral("-3.5"));
        d.EdExit(d.EdTime());
        return int(mrOk);
    });
    ASSERT_TRUE(dlg.Execute(Steel(), distance, time));
    EXPECT_EQ(distance, 10.0f);
    EXPECT_EQ(time, -3.5f);

    TRunner cancel([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmImportDispersion&>(f);
        d.EdDistance()->setText(QStringLiteral("99"));
        d.EdExit(d.EdDistance());
        return int(mrCancel);
    });
    EXPECT_FALSE(dlg.Execute(Steel(), distance, time));
    EXPECT_EQ(distance, 10.0f);
}

// A material name from a curve file is shown as it stands, never as markup.
TEST(ImportDispersion, TheMaterialNameIsPlainText)
{
    TfmImportDispersion dlg;
    float distance = 60, time = 0;
    TPlateWaveSetup s = Steel();
    s.Name = QStringLiteral("<b>Steel</b>");
    TRunner runner([](TScaledDialogForm& f) {
        QLabel* l = static_cast<TfmImportDispersion&>(f).LbMaterial();
        EXPECT_EQ(l->text(), "<b>Steel</b>");
        // the tags take room of their own: a bold "Steel" alone is narrower
        EXPECT_GE(l->sizeHint().width(), l->fontMetrics().horizontalAdvance(l->text()));
        return int(mrCancel);
    });
    dlg.Execute(s, distance, time);
}

// Enter while typing closes the dialog with OK and keeps what was typed.
TEST(ImportDispersion, EnterInAnEditTakesTheTypedValue)
{
    TfmImportDispersion dlg;
    float distance = 60, time = 0;
    TRunner runner([](TScaledDialogForm& f) {
        auto& d = static_cast<TfmImportDispersion&>(f);
        f.show();
        d.EdDistance()->setFocus();
        d.EdDistance()->selectAll();
        for (QChar c : QStringLiteral("125"))
            Type(d.EdDistance(), Qt::Key_0 + (c.unicode() - '0'), QString(c));
        Type(d.EdDistance(), Qt::Key_Return, QStringLiteral("\r"));
        const int r = d.ModalResult();
        f.hide();
        return r;
    });
    ASSERT_TRUE(dlg.Execute(Steel(), distance, time));
    EXPECT_EQ(distance, 125.0f);
}

// A source behind the sensor would draw the curves before the trigger: a
// negative distance is refused with a message, and OK keeps the dialog open
// until the distance is one.
TEST(ImportDispersion, ANegativeDistanceIsRefused)
{
    TScriptedPrompt prompt;
    TfmImportDispersion dlg;
    float distance = 60, time = 0;
    int results = 0;
    TRunner runner([&](TScaledDialogForm& f) {
        auto& d = static_cast<TfmImportDispersion&>(f);
        d.EdDistance()->setText(QStringLiteral("-50"));
        EXPECT_FALSE(d.EdExit(d.EdDistance()));
        EXPECT_EQ(d.EdDistance()->text(), "60.0");
        EXPECT_EQ(d.Distance(), 60.0f);
        d.EdDistance()->setText(QStringLiteral("-0.5"));
        d.BtnOK()->click();
        results += d.ModalResult() == mrOk;
        EXPECT_EQ(d.Distance(), 60.0f);
        d.EdDistance()->setText(QStringLiteral("0"));
        EXPECT_TRUE(d.EdExit(d.EdDistance()));
        EXPECT_EQ(d.Distance(), 0.0f) << "0 mm is a distance";
        return int(mrCancel);
    });
    EXPECT_FALSE(dlg.Execute(Steel(), distance, time));
    EXPECT_EQ(results, 0) << "OK does not close with a negative distance";
    EXPECT_EQ(distance, 60.0f);
    // the refusal's message; OK then holds while the refused field is not
    // edited again
    ASSERT_GE(prompt.Requests.size(), 1u);
    for (const TPromptRequest& r : prompt.Requests)
        EXPECT_EQ(r.Text, SWvNegativeDistance);
}

TEST(ImportDispersion, Picture)
{
    TfmImportDispersion dlg;
    float distance = 60, time = 4.5f;
    TRunner runner([](TScaledDialogForm& f) {
        f.show();
        EXPECT_TRUE(f.grab().toImage().save(OutPath(QStringLiteral("wavelet_import_dispersion.png"))));
        f.hide();
        return int(mrCancel);
    });
    dlg.Execute(Steel(), distance, time);
}
