/*
 * Compares the number of colours of a device with a required minimum and warns when there are too
 * few. The CheckColorDepth overload for a paint device only fetches the count and passes it on;
 * the other one decides and runs the dialog. The file-wide flag noWarning links the parts: the
 * dialog's check box sets it, and later checks then skip the dialog but still return false.
 */
#include "wavelet/fmnumcol.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "base/ui/hdctools.h"

namespace {

bool noWarning = false;

// The advice, adapted from the original set-up hints to the desktops of
// this system.
const char* const MemoLines[] = {
    "Warning: Not enough colors",
    "",
    "This program requires a higher color resolution than currently ",
    "configured in your computer setup.",
    "The program will run with the current settings but the diagrams might ",
    "not ",
    "show all information.",
    "",
    "To modify the display settings open the display settings of your ",
    "desktop (or the configuration of the X server).",
    "There, choose a color depth of at least 16 bits per pixel ",
    "(65536 colors) ",
    "for the screen and start the program again; ",
    "24 bits per pixel are best.",
};

}  // namespace

TfmNumColors::TfmNumColors(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Color Warning"));
    FLabel1 = new QLabel(this);
    QFont bold = font();
    bold.setBold(true);
    FLabel1->setFont(bold);
    FLabel1->setAlignment(Qt::AlignCenter);
    FMemo1 = new QPlainTextEdit(this);
    FMemo1->setReadOnly(true);
    FMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = FMemo1->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    FMemo1->setPalette(pal);
    // a line ending in a blank goes on in the next one: one paragraph each,
    // wrapped by the memo
    QString text;
    // An empty entry adds only a line break and so leaves a blank line between paragraphs;
    // trimmed() below removes the break after the last entry.
    for (const char* l : MemoLines) {
        const QString line = QString::fromLatin1(l);
        text += line;
        if (!line.endsWith(QLatin1Char(' ')))
            text += QLatin1Char('\n');
    }
    FMemo1->setPlainText(text.trimmed());
    FChkNoWarning = new QCheckBox(QStringLiteral("&Do not show this warning anymore."), this);
    BtnOK()->setText(QStringLiteral("&OK"));
    BtnCancel()->hide();
    SetClientSize(S(450), S(358));
    FLabel1->setGeometry(S(8), S(8), S(434), S(20));
    FMemo1->setGeometry(S(8), S(34), S(434), S(250));
    FChkNoWarning->setGeometry(S(8), S(292), S(434), S(20));
}

// The button is moved after the inherited handler has run, so this position is the one that stays.
void TfmNumColors::resizeEvent(QResizeEvent* e)
{
    TScaledDialogForm::resizeEvent(e);
    // the one button sits where Cancel would
    BtnOK()->move(width() - S(98), height() - S(33));
}

bool TfmNumColors::Execute(int32_t NumColors, int32_t MinColors)
{
    FLabel1->setText(QStringLiteral("Current number of colors: %1, recommended: %2").arg(NumColors).arg(MinColors));
    ShowModal();
    // The result of ShowModal is ignored, so a ticked box counts however the dialog was closed. An
    // unticked box leaves the flag as it was.
    if (FChkNoWarning->isChecked())
        noWarning = true;
    return true;
}

bool CheckColorDepth(int64_t DeviceColors, int64_t MinColors)
{
    // Equal counts are enough: 65536 against 65536 passes, 256 against 65536 warns. The comparison
    // is done in 64 bits because a count such as 2^32 does not fit the int32_t the dialog takes.
    if (DeviceColors >= MinColors)
        return true;
    if (!noWarning) {
        TfmNumColors dlg;
        dlg.Execute(int32_t(DeviceColors), int32_t(MinColors));
    }
    return false;
}

bool CheckColorDepth(const QPaintDevice* DC, int64_t MinColors)
{
    return CheckColorDepth(GetDeviceColors(DC), MinColors);
}

bool ColorWarningSilenced() { return noWarning; }

void SetColorWarningSilenced(bool Value) { noWarning = Value; }
