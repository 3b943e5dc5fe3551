// The status panel and the group button: sizes, shortened texts, and what
// they paint.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include "base/ui/statpan.h"

// The width loses 5, is rounded down to a multiple of 30 and is then raised to the minimum if it
// is smaller.
TEST(GroupButtonWidth, RoundsDownToThirtyWithAMinimumOf90)
{
    EXPECT_EQ(GroupButtonWidth(100, 16, 1.0), 90);    // (116 - 5) div 30 x 30 = 90
    // 200 - 5 = 195 holds six steps of 30, so 180; below, 154 - 5 = 149 holds four, so 120.
    EXPECT_EQ(GroupButtonWidth(200, 0, 1.0), 180);
    EXPECT_EQ(GroupButtonWidth(154, 0, 1.0), 120);
    // 35 holds a single step, and the minimum of 90 replaces the 30. With the factor 1.5 the
    // minimum grows along: 90 x 1.5 = 135.
    EXPECT_EQ(GroupButtonWidth(40, 0, 1.0), 90);
    EXPECT_EQ(GroupButtonWidth(40, 0, 1.5), 135);
}

TEST(CutTextToWidth, CutsFromTheEndWithDots)
{
    QLabel label;
    label.setFont(QFont("DejaVu Sans", 9));
    // The metrics use the label's own font, so the width taken from them below can be compared
    // with the text in the label.
    const QFontMetrics fm(label.font());
    // Not even one letter with dots fits into 1 pixel. The first character stays all the same, so
    // a text that is not empty never shrinks to bare dots.
    CutTextToWidth(&label, "measurement", 1);
    EXPECT_EQ(label.text(), "m...");
    CutTextToWidth(&label, "", 1);
    EXPECT_EQ(label.text(), "");
    CutTextToWidth(&label, "short", 1000);
    EXPECT_EQ(label.text(), "short");
    // The limit is exactly as wide as the expected result, so a text that just fills the space
    // counts as fitting.
    const int w = fm.horizontalAdvance("measu...");
    CutTextToWidth(&label, "measurement", w);
    EXPECT_EQ(label.text(), "measu...");
    CutTextToWidth(nullptr, "x", 5);   // nothing without a label
}

TEST(FitPathToWidth, ShortensFoldersFirst)
{
    const QFont font("DejaVu Sans", 9);
    const QFontMetrics fm(font);
    const QString path = "/home/engineer/projects/plate-2026/run-14/measurement.tradb";
    // Without metrics nothing can be measured, and the path comes back whole although 10 is far
    // too narrow. A text without folders stays whole too, since there is nothing to leave out.
    EXPECT_EQ(FitPathToWidth(nullptr, path, 10), path);
    EXPECT_EQ(FitPathToWidth(&fm, "no folders at all", 10), "no folders at all");
    EXPECT_EQ(FitPathToWidth(&fm, path, 10000), path);
    // One pixel less than the form with /home needs, so that folder has to go as well and only the
    // ellipsis and the file name remain.
    const QString fitted = FitPathToWidth(&fm, path, fm.horizontalAdvance("/home/\u2026/measurement.tradb") - 1);
    EXPECT_TRUE(fitted.endsWith("/measurement.tradb")) << fitted.toStdString();
    EXPECT_EQ(fitted, "/\u2026/measurement.tradb");
    // Folders are left out from the innermost outward, as one ellipsis.
    EXPECT_EQ(FitPathToWidth(&fm, path, fm.horizontalAdvance("/home/engineer/\u2026/measurement.tradb")),
              "/home/engineer/\u2026/measurement.tradb");
    EXPECT_LE(fm.horizontalAdvance(fitted), fm.horizontalAdvance("/home/\u2026/measurement.tradb") - 1);
}

TEST(GroupButton, LabelIsShortenedToTheSpaceLeftOfTheButton)
{
    QWidget host;
    host.setFont(QFont("DejaVu Sans", 9));
    // The host is the parent and deletes the box, so the test must not delete it.
    auto* box = new TGroupButton(&host);
    box->setTitle("Source file");
    box->SetBtnCaption("&Open...");
    box->SetBitBtnStyle(bbsOpen);
    box->setGeometry(8, 8, 300, 60);
    host.resize(316, 80);
    host.show();
    const QString path = "/home/engineer/projects/plate-2026/run-14/measurement.tradb";
    box->SetLbCaption(path);
    // The caption keeps the full path; only the text in the label is shortened. Code that needs
    // the path must therefore read LbCaption, not the label.
    EXPECT_EQ(box->LbCaption(), path);
    const QString shown = box->Label()->text();
    EXPECT_NE(shown, path);
    EXPECT_TRUE(shown.endsWith("/measurement.tradb")) << shown.toStdString();
    EXPECT_LE(QFontMetrics(box->Label()->font()).horizontalAdvance(shown), box->LabelMaxWidth());
    EXPECT_EQ(box->Button()->width(), 90);
    // Both sides use QRect::right(), which is the last pixel inside, so the difference of 4 is the
    // real margin.
    EXPECT_EQ(box->Button()->geometry().right(), box->contentsRect().right() - 4);
    EXPECT_LE(box->Label()->geometry().right(), box->Button()->x());

    // The switch acts at once on the caption already set, without another SetLbCaption.
    box->SetCanCut(false);   // no path rule: only the tail is cut
    EXPECT_TRUE(box->Label()->text().startsWith("/home/engineer/proj")) << box->Label()->text().toStdString();
    EXPECT_TRUE(box->Label()->text().endsWith("..."));

    int clicks = 0;
    QObject::connect(box, &TGroupButton::BtnClick, [&clicks] { ++clicks; });
    box->Button()->click();
    EXPECT_EQ(clicks, 1);
    box->SetEnabled(false);
    EXPECT_FALSE(box->Enabled());
}

TEST(PanelStatus, HeightFollowsTheFontAndHoldsOneLine)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* panel = new TPanelStatus(&host);
    layout->addWidget(panel);
    layout->addStretch();
    host.setFont(QFont("DejaVu Sans", 9));
    // The tags check that file names or messages with angle brackets appear as typed: the label
    // has to be plain text, not rich text.
    panel->SetCaption("Reading <b>x.txt</b>");
    host.resize(400, 120);
    host.show();
    EXPECT_EQ(panel->Header(), "Status:");
    EXPECT_EQ(panel->StatusLabel()->textFormat(), Qt::PlainText);
    const int small = panel->sizeHint().height();
    EXPECT_GE(panel->StatusLabel()->height(), QFontMetrics(panel->font()).height());

    // Only the host's font changes. The panel has to pick it up as an inherited font and grow by
    // itself, by more than 8 pixels between 9 and 18 points.
    host.setFont(QFont("DejaVu Sans", 18));
    const int large = panel->sizeHint().height();
    EXPECT_GT(large, small + 8);
    EXPECT_GE(panel->StatusLabel()->height(), QFontMetrics(QFont("DejaVu Sans", 18)).height());

    panel->SetHeaderWidth(120);
    // The status field starts after a margin of 4 and the header's 120, counted from the left of
    // the contents rectangle.
    EXPECT_EQ(panel->StatusPanel()->x(), panel->contentsRect().left() + 4 + 120);

    panel->SetTextColor(Qt::red);
    host.setFont(QFont("DejaVu Sans", 10));
    EXPECT_EQ(panel->TextColor(), QColor(Qt::red));   // kept through the font change
}

TEST(StatPanWidgets, RenderStatusPanelAndGroupButton)
{
    QWidget host;
    host.setFont(QFont("DejaVu Sans", 9));
    auto* layout = new QVBoxLayout(&host);
    auto* box = new TGroupButton(&host);
    box->setTitle("Source file");
    box->SetBtnCaption("&Open...");
    box->SetBitBtnStyle(bbsOpen);
    layout->addWidget(box);
    auto* panel = new TPanelStatus(&host);
    layout->addWidget(panel);
    host.resize(420, 140);
    host.show();
    box->SetLbCaption("/home/engineer/projects/plate-2026/run-14/measurement.tradb");
    panel->SetCaption("Imported 1 waveform into run-14.tradb");
    const QImage img = host.grab().toImage();
    ASSERT_FALSE(img.isNull());
    // The picture is written only when the variable names a folder, so a normal run leaves no file
    // behind.
    if (!qEnvironmentVariableIsEmpty("TORVIK_PNG_DIR"))
        img.save(qEnvironmentVariable("TORVIK_PNG_DIR") + "/statpan.png");
    // The button and the status text lie inside the window.
    EXPECT_TRUE(host.rect().contains(box->mapTo(&host, box->Button()->geometry().bottomRight())));
    // The corner is given in the panel's coordinates and must be mapped to the host before the
    // comparison. The bottom right corner is the one that leaves the window first when the layout
    // runs out of room.
    EXPECT_TRUE(host.rect().contains(panel->mapTo(&host, panel->StatusPanel()->geometry().bottomRight())));
}
