// Pieces of the wavelet program's frame: the colour-depth warning, the
// support mail and the logo of the empty frame.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrlQuery>

#include "base/ui/dialog_scopes.h"
#include "base/ui/helpintf.h"
#include "base/ui/scripted_prompt.h"
#include "base/ui/vvinfo.h"
#include "diagram/picture_checks.h"
#include "scoped_opener.h"
#include "wavelet/fmnumcol.h"
#include "wavelet/fmvmdi.h"
#include "wavelet/sendmail.h"

// The runner's handler stands in for the user: it gets the dialog, checks it and closes it with
// mrOk. Since it adds one label per dialog, the size of labels tells how often the warning
// appeared.
TEST(ColorDepth, WarnsBelowTheMinimumUntilSilencedForTheRun)
{
    // The silenced state outlives a single call, so it is cleared here and again after the dialog
    // checks; a value left by another test would suppress the first warning.
    SetColorWarningSilenced(false);
    std::vector<QString> labels;
    bool tick = false;
    TScopedDialogRunner runner([&](TScaledDialogForm& f) {
        auto& d = dynamic_cast<TfmNumColors&>(f);
        labels.push_back(d.Label1()->text());
        EXPECT_EQ(d.windowTitle(), "Color Warning");
        EXPECT_TRUE(d.Memo1()->isReadOnly());
        EXPECT_TRUE(d.Memo1()->toPlainText().startsWith("Warning: Not enough colors\n\n"));
        EXPECT_EQ(d.ChkNoWarning()->text(), "&Do not show this warning anymore.");
        // tick is captured by reference, so setting it between two calls changes what the next
        // dialog's handler does.
        d.ChkNoWarning()->setChecked(tick);
        return int(mrOk);
    });
    // enough colours: no dialog
    EXPECT_TRUE(CheckColorDepth(int64_t(65536), 65536));
    EXPECT_TRUE(CheckColorDepth(int64_t(16777216), 65536));
    EXPECT_TRUE(labels.empty());
    // 256 colours: the warning, again and again until the box is ticked
    EXPECT_FALSE(CheckColorDepth(int64_t(256), 65536));
    EXPECT_FALSE(CheckColorDepth(int64_t(256), 65536));
    tick = true;
    // The box is ticked while this third dialog is open, so the dialog still counts; silence
    // begins with the next call.
    EXPECT_FALSE(CheckColorDepth(int64_t(256), 65536));
    EXPECT_TRUE(ColorWarningSilenced());
    EXPECT_FALSE(CheckColorDepth(int64_t(256), 65536));   // still false, silently
    // Four calls with 256 colours give three dialogs: two unticked, one ticked, and none for the
    // silenced call.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], "Current number of colors: 256, recommended: 65536");
    SetColorWarningSilenced(false);

    // the screen of the tests has 24 or 32 bits per pixel
    QImage screenLike(4, 4, QImage::Format_RGB32);
    // Silencing was lifted just before, so the unchanged count of 3 shows that the image's 32-bit
    // depth passed, not that a warning was suppressed.
    EXPECT_TRUE(CheckColorDepth(&screenLike, 65536));
    EXPECT_EQ(labels.size(), 3u);
}

TEST(SupportMail, ComposesThroughTheDesktopWithTheBody)
{
    // The first mail gives no product name of its own, so this one must turn up as its subject.
    SetProductName(QStringLiteral("Wavelet"));
    {
        TScopedOpener opener(true);
        TScriptedPrompt prompt;
        EXPECT_TRUE(SendSupportMail(nullptr, "support@example.org", QString()));
        ASSERT_EQ(opener.Urls.size(), 1u);
        const QUrl& u = opener.Urls[0];
        EXPECT_EQ(u.scheme(), "mailto");
        EXPECT_EQ(u.path(), "support@example.org");
        const QUrlQuery q(u);
        EXPECT_EQ(q.queryItemValue("subject", QUrl::FullyDecoded), "Wavelet");
        const QString body = q.queryItemValue("body", QUrl::FullyDecoded);
        const QStringList lines = body.split("\r\n");
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[0], "Product: " + GetProductVersionText("Wavelet"));
        EXPECT_TRUE(lines[1].startsWith("Operating System: "));
        EXPECT_TRUE(lines[2].startsWith("Memory: "));
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "<Replace this text with your comment.>");
        // every reserved character of the body is percent-encoded
        const QByteArray encoded = u.toEncoded();
        // The decoded checks above can't show how the address was written, so the raw form is
        // tested: two CRLF pairs in a row make the blank line, "<" becomes %3C and a space %20.
        EXPECT_TRUE(encoded.contains("%0D%0A%0D%0A%3CReplace%20this%20text"));
        EXPECT_TRUE(prompt.Requests.empty());
    }
    {
        // a given product name is the subject; no mail program: one warning
        TScopedOpener opener(false);
        TScriptedPrompt prompt;
        // An unencoded "&" would end the subject item early, and the query would yield only "Other
        // ".
        EXPECT_FALSE(SendSupportMail(nullptr, "support@example.org", "Other & Co"));
        ASSERT_EQ(opener.Urls.size(), 1u);
        EXPECT_EQ(QUrlQuery(opener.Urls[0]).queryItemValue("subject", QUrl::FullyDecoded), "Other & Co");
        ASSERT_EQ(prompt.Requests.size(), 1u);
        EXPECT_EQ(prompt.Requests[0].Text, "Couldn't open e-mail client.");
        EXPECT_EQ(prompt.Requests[0].Type, TMsgDlgType::mtWarning);
        // without ShowErrors nothing is shown
        EXPECT_FALSE(SendMail("a@b.c", "s", "b", false));
        // Still the one request from the call before: the failed SendMail added none.
        EXPECT_EQ(prompt.Requests.size(), 1u);
    }
}

TEST(FrameLogo, SitsCentredInTheClientArea)
{
    // Half of the space left over: (800 - 160) / 2 = 320 and (600 - 160) / 2 = 220.
    EXPECT_EQ(TLogoMdiArea::LogoPosition({800, 600}, {160, 160}), QPoint(320, 220));
    // An odd remainder is rounded down: 641 / 2 gives 320 and 441 / 2 gives 220.
    EXPECT_EQ(TLogoMdiArea::LogoPosition({801, 601}, {160, 160}), QPoint(320, 220));
    // An area smaller than the logo gives a negative position, (100 - 160) / 2 = -30, so the logo
    // is cut equally on both sides instead of sticking to the corner.
    EXPECT_EQ(TLogoMdiArea::LogoPosition({100, 100}, {160, 160}), QPoint(-30, -30));
}

TEST(FramePictures, ColorWarningAndTheEmptyFrame)
{
    // The dialog is built directly here, without CheckColorDepth, so its label has to be filled by
    // hand.
    TfmNumColors d;
    d.Label1()->setText(QStringLiteral("Current number of colors: 256, recommended: 65536"));
    d.show();
    QCoreApplication::processEvents();
    // everything inside the window, the button at the bottom right
    const QRect all(QPoint(0, 0), d.size());
    // The search also finds nested children, whose positions are relative to their own parents;
    // mapTo brings them into the dialog's coordinates before the comparison.
    for (QWidget* c : d.findChildren<QWidget*>())
        if (c->isVisibleTo(&d)) {
            EXPECT_TRUE(all.contains(QRect(c->mapTo(&d, QPoint(0, 0)), c->size()))) << c->metaObject()->className();
        }
    EXPECT_GT(d.BtnOK()->x(), d.width() / 2);
    QImage img(d.size(), QImage::Format_RGB32);
    d.render(&img);
    EXPECT_TRUE(img.save(OutPath(QStringLiteral("wavelet_colorwarning.png"))));

    // the logo centred on the empty frame
    TVMDIForm frame;
    frame.resize(900, 650);
    frame.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(frame.LogoArea()->Logo().isNull());
    QImage shot(frame.size(), QImage::Format_RGB32);
    frame.render(&shot);
    EXPECT_TRUE(shot.save(OutPath(QStringLiteral("wavelet_emptyframe.png"))));
    const QWidget* vp = frame.LogoArea()->viewport();
    // The picture covers the whole frame, so the viewport's centre has to be converted to the
    // frame's coordinates before a pixel is read.
    const QPoint centre = vp->mapTo(&frame, QPoint(vp->width() / 2, vp->height() / 2));
    const QColor c = shot.pixelColor(centre + QPoint(0, 40));   // below the burst, on the tile
    EXPECT_EQ(c, QColor(128, 0, 0));
}
