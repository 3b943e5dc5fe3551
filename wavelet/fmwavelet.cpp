/*
 * A modal dialog that edits a private copy of a transform setup record. Every input goes through
 * one exit handler, which parses the text, clamps it into the copy and then rewrites all fields
 * from the copy, so the display follows the record and not the typing. The caller's record is
 * overwritten only when the dialog closes with OK. The limits used for clamping have to be set
 * before the user can leave a field, which is why they are taken over ahead of showing the dialog.
 */
#include "wavelet/fmwavelet.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/genutils.h"
#include "base/mathutil.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

namespace {

// Lo wins when the limits cross.
int64_t ClampInt(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

// The buddy makes the letter after "&" in the text a shortcut that moves the focus to the edit.
// The label has no parent here; the layout it is added to gives it one.
QLabel* BuddyLabel(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

}  // namespace

TfmWaveletSetup::TfmWaveletSetup(QWidget* AOwner) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Transform Setup"));
    SetHelpJump(QStringLiteral("TrafoSetup"));

    // The edits come first because the groups below take their pointers. Only the offset accepts a
    // minus sign, as it may lie before sample 0.
    FEdOffset = NewEdit(kfDigits | kfMinus);
    FEdRange = NewEdit(kfDigits);
    FEdMaxFreq = NewEdit(kfDigits);
    FEdFreqRes = NewEdit(kfDigits | kfFloat);
    FEdWaveletSize = NewEdit(kfDigits);
    FEdNumDamping = NewEdit(kfDigits);
    FEdParDamp = NewEdit(kfDigits);
    FEdScaleFactor = NewEdit(kfDigits | kfFloat);

    // A group of labelled edits, the edits in one column at the right.
    const auto group = [this](const QString& title, std::initializer_list<std::pair<QString, QLineEdit*>> rows) {
        // Created without a parent: adding the group to a layout hands it to that layout's widget,
        // which then owns it together with its labels and edits.
        auto* g = new QGroupBox(title);
        auto* grid = new QGridLayout(g);
        grid->setColumnStretch(0, 1);
        int r = 0;
        for (const auto& [text, edit] : rows) {
            grid->addWidget(BuddyLabel(text, edit), r, 0);
            grid->addWidget(edit, r, 1);
            ++r;
        }
        return g;
    };

    auto* layout = new QVBoxLayout(this);
    // the buttons of the base dialog sit below the layout
    layout->setContentsMargins(S(8), S(8), S(8), S(41));
    layout->setSpacing(S(6));
    layout->addWidget(group(QStringLiteral("Time domain settings (samples):"),
                            {{QStringLiteral("O&ffset:"), FEdOffset}, {QStringLiteral("&Range:"), FEdRange}}));
    layout->addWidget(group(QStringLiteral("Frequency domain settings:"),
                            {{QStringLiteral("&Max. frequency [kHz] (default: 1000):"), FEdMaxFreq},
                             {QStringLiteral("Freq. resol&ution [kHz] (default: 10):"), FEdFreqRes}}));

    auto* typeLabel = new QLabel(QStringLiteral("Type of transform to be used:"));
    QFont bold = typeLabel->font();
    bold.setBold(true);
    typeLabel->setFont(bold);
    layout->addWidget(typeLabel);

    FPageControl = new QTabWidget;
    FPageControl->setDocumentMode(true);
    auto* pageWT = new QWidget;
    auto* pageWTLayout = new QVBoxLayout(pageWT);
    pageWTLayout->setContentsMargins(0, S(4), 0, 0);
    pageWTLayout->addWidget(group(QStringLiteral("Wavelet transform properties"),
                                  {{QStringLiteral("Wavelet &size [samples] (default: 200):"), FEdWaveletSize}}));
    pageWTLayout->addStretch(1);
    auto* pageCW = new QWidget;
    auto* pageCWLayout = new QVBoxLayout(pageCW);
    pageCWLayout->setContentsMargins(0, S(4), 0, 0);
    pageCWLayout->addWidget(group(QStringLiteral("Choi-Williams transform properties"),
                                  {{QStringLiteral("No. of &terms in damping summation (default: 112):"), FEdNumDamping},
                                   {QStringLiteral("&Exponential damping parameter (default: 20):"), FEdParDamp}}));
    pageCWLayout->addStretch(1);
    FPageControl->addTab(pageWT, QStringLiteral("&1: Wavelet transform"));
    FPageControl->addTab(pageCW, QStringLiteral("&2: Choi-Williams transform"));
    layout->addWidget(FPageControl);

    layout->addWidget(group(QStringLiteral("Output coefficient scaling:"),
                            {{QStringLiteral("Coefficient sc&ale factor (default: 1):"), FEdScaleFactor}}));
    layout->addStretch(1);

    // Connected after both pages are in, because adding the first tab already emits currentChanged
    // and would run the handler on a half-built dialog.
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { EdExit(FPageControl); });
    // OK first runs the exit handler of the field being edited.
    disconnect(BtnOK(), &QPushButton::clicked, this, nullptr);
    // The dialog closes with mrOk only if the pending edit was accepted; otherwise it stays open.
    connect(BtnOK(), &QPushButton::clicked, this, [this] {
        if (BtnOKClick())
            SetModalResult(mrOk);
    });

    setTabOrder(FEdScaleFactor, BtnOK());
    setTabOrder(BtnOK(), BtnCancel());
    setTabOrder(BtnCancel(), BtnHelp());

    // The layout is activated before the dialog is shown so that its size hint is valid here. The
    // hint includes the margins, and so the strip kept for the buttons.
    layout->activate();
    const QSize hint = layout->totalSizeHint();
    SetClientSize(std::max(S(435), hint.width()), hint.height());
    FillControls();
}

QLineEdit* TfmWaveletSetup::NewEdit(uint32_t KeyFlags)
{
    auto* e = new QLineEdit;
    e->setFixedWidth(S(90));
    InstallEditKeyFilter(e, KeyFlags);
    ConnectEditExit(e, this, [this, e] { EdExit(e); });
    return e;
}

// Works on FSetup, so any result other than mrOk leaves ASetup untouched. Incoming values are not
// clamped here; a limit takes effect when a field is edited.
bool TfmWaveletSetup::Execute(TTransformSetupRecord& ASetup)
{
    FSetup = ASetup;
    FMinFreqHz = MinFreqHz;
    FMaxFreqHz = MaxFreqHz;
    FMinRange = MinRange;
    FMaxRange = MaxRange;
    FillControls();
    FEdOffset->setFocus();
    if (ShowModal() != mrOk)
        return false;
    ASetup = FSetup;
    return true;
}

// Writes the whole record to the controls. setText also clears each edit's modified flag, which
// EdExit relies on to skip untouched fields.
void TfmWaveletSetup::FillControls()
{
    // Selecting the page below can emit currentChanged; the flag stops EdExit from storing the
    // page and calling back into this method.
    FFilling = true;
    const QLocale loc;
    const QChar dp = loc.decimalPoint().front();
    FPageControl->setCurrentIndex(FSetup.Transform == TTransformType::tft_CW ? 1 : 0);
    FEdOffset->setText(QString::number(FSetup.Offset));
    FEdRange->setText(QString::number(FSetup.Range));
    // Integer division drops the part below 1 kHz: 1234567 Hz shows as 1234.
    FEdMaxFreq->setText(QString::number(FSetup.MaxFreqHz / 1000));
    char buf[64];
    // Seven significant digits keep fractions of a kHz, so 12345 Hz gives 12.345; the point is
    // then replaced by the locale's separator.
    std::snprintf(buf, sizeof buf, "%0.7g", double(FSetup.WTFreqResHz) / 1000.0);
    FEdFreqRes->setText(QString::fromLatin1(buf).replace(QLatin1Char('.'), dp));
    FEdWaveletSize->setText(QString::number(FSetup.WTSizeSamples));
    FEdNumDamping->setText(QString::number(FSetup.CWNumDamp));
    FEdParDamp->setText(QString::number(FSetup.CWDampPar));
    FEdScaleFactor->setText(FloatToStrGeneral(FSetup.ScaleFactor, 7, 0, dp));
    FFilling = false;
}

// Common exit handler for the tabs and all edits, told apart by pointer.
void TfmWaveletSetup::EdExit(QObject* Sender)
{
    if (FFilling)
        return;
    if (Sender == FPageControl) {
        FSetup.Transform = FPageControl->currentIndex() == 1 ? TTransformType::tft_CW : TTransformType::tft_WT;
        FillControls();
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(Sender);
    // A field the user did not change keeps its value: its text shows the
    // value rounded (kHz), which must not replace the exact one.
    if (!edit || !edit->isModified())
        return;
    const QString text = edit->text();
    edit->setModified(false);  // an error box taking the focus must not run this again
    if (edit == FEdMaxFreq) {
        // Example: 20 kHz, if the limits allow it, stores 20000 Hz and cuts a step of 10000 Hz to
        // 20000 / 4 = 5000 Hz. So this field can change the resolution field too.
        if (int64_t iv = 0; EditTextToInt(text, iv)) {
            FSetup.MaxFreqHz = uint32_t(ClampInt(iv * 1000, FMinFreqHz, FMaxFreqHz));
            // the step keeps at least four frequencies below the maximum
            FSetup.WTFreqResHz = std::max(10u, std::min(FSetup.WTFreqResHz, FSetup.MaxFreqHz / 4));
        }
    } else if (edit == FEdFreqRes) {
        if (double fv = 0; EditTextToFloat(text, fv)) {
            // The limits are applied as doubles, before the conversion to an unsigned integer, so
            // a huge entry cannot overflow it. With a maximum of 1000000 Hz the step ends at
            // 250000 Hz; an entry of 0.004 kHz is 4 Hz and becomes 10 Hz.
            const double hi = double(FSetup.MaxFreqHz / 4);
            const double hz = std::max(10.0, std::min(RoundEvenF(fv * 1000.0), hi));
            FSetup.WTFreqResHz = uint32_t(hz);
        }
    } else if (edit == FEdWaveletSize) {
        if (int64_t iv = 0; EditTextToInt(text, iv))
            FSetup.WTSizeSamples = uint32_t(ClampInt(iv, 50, 1000));
    } else if (edit == FEdRange) {
        if (int64_t iv = 0; EditTextToInt(text, iv)) {
            // An odd range is lowered to the even number below, 1001 to 1000, before the limits
            // are applied; a value that meets a limit takes the limit as it is.
            int64_t r = iv;
            if (r % 2 != 0)
                r -= 1;
            FSetup.Range = uint32_t(ClampInt(r, FMinRange, FMaxRange));
        }
    } else if (edit == FEdOffset) {
        // The offset may reach the maximum range in either direction. The limit is widened to a
        // signed 64-bit value before it is negated.
        if (int64_t iv = 0; EditTextToInt(text, iv))
            FSetup.Offset = int32_t(ClampInt(iv, -int64_t(FMaxRange), FMaxRange));
    } else if (edit == FEdScaleFactor) {
        // The lower bound keeps the factor above zero: an entry of 0 becomes 0.001.
        if (double fv = 0; EditTextToFloat(text, fv))
            FSetup.ScaleFactor = float(std::max(0.001, std::min(fv, 1e12)));
    } else if (edit == FEdNumDamping) {
        if (int64_t iv = 0; EditTextToInt(text, iv))
            FSetup.CWNumDamp = int32_t(ClampInt(iv, 1, 1000));
    } else if (edit == FEdParDamp) {
        if (int64_t iv = 0; EditTextToInt(text, iv))
            FSetup.CWDampPar = int32_t(ClampInt(iv, 1, 1000));
    }
    // Shows what was really stored: a wavelet size of 5000 reappears as 1000, and text that could
    // not be read gives way to the previous value.
    FillControls();
}

bool TfmWaveletSetup::BtnOKClick()
{
    // (the focused field's value is taken, or refused, as it is left)
    return CommitFocusedEdit();
}
