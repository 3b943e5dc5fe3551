/*
 * Edits the view and FFT settings of a master diagram and an optional client diagram. Execute
 * collects the current values with ValuesOf, has ExecuteValues run the dialog on a copy, and
 * applies the result to the diagrams only after OK. While the dialog is open FValues is the one
 * state: EditLeft reads an edit into it, and FillEdits shows all of it again, limits included.
 * Offsets are stored from the start of the set but shown relative to the trigger, so PreTrigger is
 * subtracted for display and added back on entry.
 */
#include "trview/fmtrstng.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/mathutil.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "trview/wavediag.h"

// ------------------------------------------------------------ TTRViewSettings

void TTRViewSettings::ApplyOffset(int32_t& Offset, int32_t& Range, int64_t Value) const
{
    // A new offset has priority over the range, which is shortened first; the offset moves back
    // only when less than MinRange would remain. With 1000 samples, PreTrigger 200, MinRange 32
    // and range 300, the value 700 gives offset 900 and range 100, while 790 gives offset 968 and
    // range 32. The sums are done in 64 bits so that they cannot overflow.
    const int64_t s = Samples;
    int64_t o = std::max<int64_t>(Value + PreTrigger, 0);
    int64_t r = Range;
    if (o + r > s)
        r = s - o;
    if (r < MinRange)
        r = MinRange;
    if (o + r > s)
        o = s - r;
    // A set shorter than the minimum range would otherwise start the view
    // before the set.
    Offset = int32_t(std::max<int64_t>(o, 0));
    Range = int32_t(r);
}

void TTRViewSettings::ApplyRange(int32_t& Offset, int32_t& Range, int64_t Value) const
{
    // Here the range has priority and the offset gives way: with 1000 samples and offset 900, a
    // range of 300 moves the offset to 700, provided MaxRange allows 300.
    const int64_t s = Samples;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    int64_t r = std::clamp<int64_t>(Value, MinRange, std::max(MinRange, MaxRange));
    int64_t o = Offset;
    if (o + r > s)
        o = s - r;
    if (o < 0)
        o = 0;
    // Reached with the offset at 0 when the set is shorter than the range: 20 samples and MinRange
    // 32 end as offset 0 and range 20.
    if (o + r > s)
        r = s - o;
    Offset = int32_t(o);
    Range = int32_t(r);
}

void TTRViewSettings::SetMaxFreqKHz(double Value)
{
    // A NaN would pass through the clamp below and has no integer value.
    if (!std::isfinite(Value))
        return;
    // Limited to what 32 bits hold before rounding. At a sample rate of 200000, an entry of 150
    // kHz becomes 100000 Hz, half the rate, and 0.5 kHz becomes 1000 Hz.
    const double hz = std::clamp(Value * 1000.0, -2147483648.0, 2147483647.0);
    int32_t f = RoundEven32(hz);
    if (f < 1000)
        f = 1000;
    else if (f > SampleRate / 2)
        f = SampleRate / 2;
    FFTMaxFreq = f;
}

QStringList TTRViewSettings::FFTRangeItems() const
{
    QStringList items;
    // Powers of two from the first one not below MinRange up to MaxRange: 100 and 1000 give 128,
    // 256 and 512. The list is empty when no power lies between them. 64 bits keep the last
    // doubling from overflowing.
    int64_t p = 1;
    while (p < MinRange)
        p *= 2;
    for (; p <= MaxRange; p *= 2)
        items << QString::number(p);
    return items;
}

// ------------------------------------------------------------ placement

void PlaceDialogOverOwner(TScaledDialogForm& ADialog, QWidget* AOwner)
{
    const QSize sz = ADialog.frameGeometry().size();
    QRect r(QPoint(0, 0), sz);
    // An owner inside another window gets the dialog centred on it and held within the top and
    // bottom of that window. A top-level owner, or none, gets it centred on the screen instead.
    if (AOwner && AOwner->parentWidget()) {
        r.moveCenter(AOwner->mapToGlobal(AOwner->rect().center()));
        const QRect main = AOwner->window()->frameGeometry();
        const int gap = ADialog.S(4);
        if (r.top() < main.top() + gap)
            r.moveTop(main.top() + gap);
        // This test comes last and so wins: a dialog taller than the window reaches above its top,
        // not below its bottom.
        if (r.bottom() > main.bottom() - gap)
            r.moveBottom(main.bottom() - gap);
    } else {
        QScreen* screen = AOwner ? AOwner->screen() : QGuiApplication::primaryScreen();
        if (screen)
            r.moveCenter(screen->availableGeometry().center());
    }
    ADialog.move(r.topLeft());
}

// ------------------------------------------------------------ TfmEditTRSettings

namespace {

// The edit has no parent yet; it gets one when EditRows adds it to the layout of a group.
QLineEdit* NumberEdit(int MaxLength, uint32_t KeyFlags)
{
    auto* e = new QLineEdit;
    e->setMaxLength(MaxLength);
    InstallEditKeyFilter(e, KeyFlags);
    return e;
}

// A form layout of labelled edits; the labels' mnemonics go to the edits.
QFormLayout* EditRows(QGroupBox* AGroup, std::initializer_list<std::pair<QString, QWidget*>> ARows)
{
    auto* form = new QFormLayout(AGroup);
    for (const auto& [text, w] : ARows) {
        auto* l = new QLabel(text);
        // The buddy also marks the label as one of an edit row, which the constructor uses to
        // align the columns.
        l->setBuddy(w);
        form->addRow(l, w);
    }
    return form;
}

}  // namespace

TfmEditTRSettings::TfmEditTRSettings(QWidget* AOwner) : TScaledDialogForm(AOwner), FOwner(AOwner)
{
    setWindowTitle(QStringLiteral("TR-Display Settings"));
    SetHelpJump(QStringLiteral("TRDiag_Settings"));

    FPanel = new QWidget(this);
    auto* column = new QVBoxLayout(FPanel);
    column->setContentsMargins(S(8), S(8), S(8), S(0));
    column->setSpacing(S(6));

    FEdMasterOffset = NumberEdit(7, kfDigits | kfMinus);
    FEdMasterRange = NumberEdit(7, kfDigits);
    FEdClientOffset = NumberEdit(7, kfDigits | kfMinus);
    FEdClientRange = NumberEdit(7, kfDigits);
    FEdMaxFreq = NumberEdit(8, kfDigits | kfFloat);
    FCobFFTRange = new QComboBox;
    FCobWindow = new QComboBox;
    FChkWindow = new QCheckBox(QStringLiteral("Enable window function display"));
    // The window function display has nothing to switch in this program.
    FChkWindow->hide();

    FGrpMaster = new QGroupBox(QStringLiteral("Master display settings (samples):"), FPanel);
    EditRows(FGrpMaster, {{QStringLiteral("O&ffset:"), FEdMasterOffset}, {QStringLiteral("&Range:"), FEdMasterRange}});
    FGrpClient = new QGroupBox(QStringLiteral("Client display settings (samples):"), FPanel);
    EditRows(FGrpClient, {{QStringLiteral("Off&set:"), FEdClientOffset}, {QStringLiteral("Ra&nge:"), FEdClientRange}});
    FGrpFFT = new QGroupBox(QStringLiteral("FFT-settings:"), FPanel);
    // EditRows returns the layout, so that the check box can follow as a row without a label. It
    // also gets its parent this way, although it stays hidden.
    EditRows(FGrpFFT, {{QStringLiteral("Ma&x. frequency [kHz]:"), FEdMaxFreq},
                       {QStringLiteral("&Minimum FFT range:"), FCobFFTRange},
                       {QStringLiteral("&Window function:"), FCobWindow}})
        ->addRow(FChkWindow);
    FGrpFileInfo = new QGroupBox(QStringLiteral("Data set information:"), FPanel);
    FLbFileInfo = new QLabel;
    FLbFileInfo->setTextFormat(Qt::PlainText);
    FLbFileInfo->setWordWrap(true);
    FLbFileInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(FGrpFileInfo))->addWidget(FLbFileInfo);
    for (QGroupBox* g : {FGrpMaster, FGrpClient, FGrpFFT, FGrpFileInfo})
        column->addWidget(g);
    // One label column for all groups, so that the edits line up.
    int labelW = 0;
    // The information text has no buddy and is left out; its width would otherwise push the edits
    // aside.
    for (QLabel* l : FPanel->findChildren<QLabel*>())
        if (l->buddy())
            labelW = std::max(labelW, l->sizeHint().width());
    for (QLabel* l : FPanel->findChildren<QLabel*>())
        if (l->buddy())
            l->setMinimumWidth(labelW);
    for (QLineEdit* e : {FEdMasterOffset, FEdMasterRange, FEdClientOffset, FEdClientRange, FEdMaxFreq})
        ConnectEditExit(e, this, [this, e] { EditLeft(e); });
    // The activated signal comes from a choice by the user only, so FillEdits can set the current
    // item without writing back into FValues.
    connect(FCobFFTRange, &QComboBox::activated, this, [this](int i) {
        bool ok = false;
        const int v = FCobFFTRange->itemText(i).toInt(&ok);
        if (ok)
            FValues.FFTMinSamples = v;
    });
    connect(FCobWindow, &QComboBox::activated, this,
            [this](int i) { FValues.WindowType = TFFTWindowType(std::clamp(i, 0, 6)); });
    setTabOrder(FEdMaxFreq, FCobFFTRange);
    setTabOrder(FCobFFTRange, FCobWindow);
    setTabOrder(FCobWindow, BtnOK());
}

void TfmEditTRSettings::Prepare(const TTRViewSettings& AValues, bool AHasClient, bool AExtended, const QString& AInfo)
{
    // A working copy: the caller's values stay as they are until OK.
    FValues = AValues;
    FIsMaster = AHasClient;
    FLbFileInfo->setText(AInfo);
    FCobFFTRange->clear();
    // The items depend on the range limits of this set, so they are rebuilt each time, and before
    // FillEdits looks one up.
    FCobFFTRange->addItems(FValues.FFTRangeItems());
    FCobWindow->clear();
    // Added in the order of the enum values, since the position in the list is converted directly
    // to and from TFFTWindowType.
    for (int i = 0; i < 7; ++i)
        FCobWindow->addItem(FFTWindowName(TFFTWindowType(i)));
    FGrpClient->setVisible(AHasClient);
    FGrpMaster->setTitle(AHasClient ? QStringLiteral("Master display settings (samples):")
                                    : QStringLiteral("Display settings (samples):"));
    FCobWindow->setEnabled(AExtended);
    FChkWindow->setEnabled(AExtended);
    FillEdits();
    // The panel takes its natural height; the buttons sit 16 pixels below.
    const int panelW = std::max(S(340), FPanel->sizeHint().width());
    // The text wraps, so its width must be settled before a height can be asked for.
    FLbFileInfo->setMinimumWidth(panelW - S(40));
    FPanel->adjustSize();
    // A layout whose height does not depend on its width returns -1 here; the size hint serves
    // then.
    const int panelH = FPanel->layout()->heightForWidth(panelW) > 0 ? FPanel->layout()->heightForWidth(panelW)
                                                                     : FPanel->sizeHint().height();
    FPanel->setGeometry(0, 0, panelW, panelH);
    SetClientSize(panelW, panelH + S(12) + BtnOK()->height() + S(8));
    setFixedSize(size());
}

void TfmEditTRSettings::FillEdits()
{
    const QLocale loc;
    // With PreTrigger 200 a stored offset of 150 shows as -50, which is why the offset edits
    // accept a minus sign.
    FEdMasterOffset->setText(QString::number(int64_t(FValues.MasterOffset) - FValues.PreTrigger));
    FEdMasterRange->setText(QString::number(FValues.MasterRange));
    FEdClientOffset->setText(QString::number(int64_t(FValues.ClientOffset) - FValues.PreTrigger));
    FEdClientRange->setText(QString::number(FValues.ClientRange));
    // Hertz are shown as kHz with the decimal sign of the locale, but without group separators:
    // 12500 becomes 12.5 where a point is used.
    FEdMaxFreq->setText(loc.toString(FValues.FFTMaxFreq / 1000.0, 'g', 8).remove(loc.groupSeparator()));
    // A value that is not in the list leaves the box without a selection; FValues keeps it until
    // the user picks another.
    FCobFFTRange->setCurrentIndex(FCobFFTRange->findText(QString::number(FValues.FFTMinSamples)));
    FCobWindow->setCurrentIndex(int(FValues.WindowType));
}

void TfmEditTRSettings::EditLeft(QLineEdit* AEdit)
{
    bool ok = false;
    if (AEdit == FEdMaxFreq) {
        const QString t = AEdit->text().trimmed();
        double v = QLocale().toDouble(t, &ok);
        // A text the locale refuses gets a second try with a decimal point.
        if (!ok)
            v = QLocale::c().toDouble(t, &ok);
        if (ok)
            FValues.SetMaxFreqKHz(v);
    } else {
        const qlonglong v = AEdit->text().trimmed().toLongLong(&ok);
        if (ok) {
            // Brought into the 32-bit range before the conversion, which would otherwise cut off
            // high bits; the setters get the limited number.
            const int32_t c = int32_t(std::clamp<qlonglong>(v, -99999999, 99999999));
            if (AEdit == FEdMasterOffset)
                FValues.SetMasterOffset(c);
            else if (AEdit == FEdMasterRange)
                FValues.SetMasterRange(c);
            else if (AEdit == FEdClientOffset)
                FValues.SetClientOffset(c);
            else if (AEdit == FEdClientRange)
                FValues.SetClientRange(c);
        }
    }
    // Runs after a failed reading too, so that an empty or unreadable text is replaced by the
    // value still in force.
    FillEdits();
}

bool TfmEditTRSettings::ExecuteValues(TTRViewSettings& AValues, bool AHasClient, bool AExtended, const QString& AInfo)
{
    Prepare(AValues, AHasClient, AExtended, AInfo);
    PlaceDialogOverOwner(*this, FOwner);
    if (ShowModal() != mrOk)
        return false;
    // The edit that had the focus when OK was chosen counts as left.
    if (auto* e = qobject_cast<QLineEdit*>(focusWidget()))
        EditLeft(e);
    // Copied only now, so Cancel leaves AValues unchanged.
    AValues = FValues;
    return true;
}

TTRViewSettings TfmEditTRSettings::ValuesOf(const TCustomWaveDiagram& AMaster, const TCustomWaveDiagram* AClient)
{
    TTRViewSettings v;
    // The limits, the sample rate and the FFT settings are taken from the master alone; a client
    // adds just its own offset and range.
    v.Samples = AMaster.Samples();
    v.MinRange = AMaster.MinRange();
    // A maximum of 0 or less stands for the whole set.
    v.MaxRange = AMaster.MaxRange() > 0 ? AMaster.MaxRange() : AMaster.Samples();
    v.SampleRate = AMaster.SampleRate();
    v.PreTrigger = AMaster.PreTrigger();
    v.MasterOffset = AMaster.ViewOffset();
    v.MasterRange = AMaster.ViewRange();
    // Zero is not a usable choice in the list, so 32 is offered in its place.
    v.FFTMinSamples = AMaster.FFTMinSamples() == 0 ? 32 : AMaster.FFTMinSamples();
    v.FFTMaxFreq = AMaster.FFTMaxFreq();
    v.WindowType = AMaster.WindowType();
    if (AClient) {
        v.ClientOffset = AClient->ViewOffset();
        v.ClientRange = AClient->ViewRange();
    }
    return v;
}

bool TfmEditTRSettings::Execute(TCustomWaveDiagram* AMaster, TCustomWaveDiagram* AClient, bool AExtended)
{
    if (!AMaster)
        return false;
    QString info;
    AMaster->GetInfoText(false, info);
    TTRViewSettings v = ValuesOf(*AMaster, AClient);
    if (!ExecuteValues(v, AClient != nullptr, AExtended, info))
        return false;
    // Both diagrams get the same window type and FFT settings; only the view differs. SetView runs
    // before RememberView so that the new view is the current one by then.
    auto apply = [&v](TCustomWaveDiagram& d, int32_t AOffset, int32_t ARange) {
        d.SetView(AOffset, ARange);
        d.RememberView();
        d.SetWindowType(v.WindowType);
        d.SetFFTMinSamples(v.FFTMinSamples);
        d.SetFFTMaxFreq(v.FFTMaxFreq);
        d.ModifyAndInvalidate();
    };
    apply(*AMaster, v.MasterOffset, v.MasterRange);
    if (AClient)
        apply(*AClient, v.ClientOffset, v.ClientRange);
    return true;
}
