/*
 * Asks for one line of text or one number in a modal dialog. The two free functions build the form
 * on the stack, run it and write the caller's value after OK alone, so a cancelled dialog leaves
 * it as it was. The number form goes through the text form: it formats the value, lets the user
 * edit it, and converts the text after the dialog has closed.
 */
#include "dispersion/ui/fmgeninput.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

#include "base/genutils.h"
#include "base/numfmt.h"
#include "base/ui/convedit.h"
#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

TGenericInputForm::TGenericInputForm(QWidget* AOwner, const QString& ACaption, const QString& APrompt,
                                     const QString& Value, uint32_t KeyFlags)
    : TScaledDialogForm(AOwner), FCaption(ACaption)
{
    setWindowTitle(ACaption);
    FLbPrompt = new QLabel(APrompt, this);
    FLbPrompt->setTextFormat(Qt::PlainText);
    FEdit = new QLineEdit(this);
    FEdit->setMaxLength(255);
    FEdit->setText(Value);
    FEdit->selectAll();
    if (KeyFlags)
        InstallEditKeyFilter(FEdit, KeyFlags);
    FLbPrompt->setBuddy(FEdit);
    FEdit->resize(S(80), FEdit->sizeHint().height());
    setTabOrder(FEdit, BtnOK());
    FEdit->setFocus();
    // The base dialog's own handling of OK must go first; otherwise the dialog could close before
    // OnValidateInput has been asked.
    disconnect(BtnOK(), &QPushButton::clicked, this, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, [this] {
        if (!OnValidateInput || OnValidateInput(FEdit->text()))
            SetModalResult(mrOk);
    });
    Arrange();
}

// Arrange has to follow, since the window's width depends on the edit's right edge.
void TGenericInputForm::SetEditWidth(int AWidth)
{
    FEdit->resize(AWidth, FEdit->height());
    Arrange();
}

void TGenericInputForm::Arrange()
{
    FLbPrompt->adjustSize();
    FLbPrompt->move(S(8), S(23));
    // QRect::right() is left + width - 1, hence the + 1. At scale 1 a prompt 100 wide ends at 107,
    // and the edit begins at 128.
    FEdit->move(FLbPrompt->geometry().right() + 1 + S(20), S(20));
    // the label's text is centred on the edit's line
    FLbPrompt->move(S(8), FEdit->y() + (FEdit->height() - FLbPrompt->height()) / 2);
    const int captionWidth = QFontMetrics(font()).horizontalAdvance(FCaption) + S(80);
    const int w = std::max({FEdit->geometry().right() + 1 + S(8), S(196), captionWidth});
    SetClientSize(w, FEdit->geometry().bottom() + 1 + S(41));
}

bool GenericInputQuery(const QString& ACaption, const QString& APrompt, QString& Value,
                       TValidateInputEvent OnValidate, uint32_t KeyFlags)
{
    TGenericInputForm f(nullptr, ACaption, APrompt, Value, KeyFlags);
    f.OnValidateInput = std::move(OnValidate);
    if (f.ShowModal() != mrOk)
        return false;
    Value = f.Edit()->text();
    return true;
}

bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const QString& AFormat, float& Value,
                       bool AllowNegative)
{
    const QChar dp = QLocale().decimalPoint().front();
    // only "%0.Nf" / "%.Nf" is taken as a format: the text comes from the caller
    static const QRegularExpression fixed(QStringLiteral("^%0?\\.(\\d{1,2})f$"));
    // "%0.3f" gives 3 decimals; "%0.5g" does not match and takes the general form with 7 digits.
    const QRegularExpressionMatch m = fixed.match(AFormat);
    QString text = m.hasMatch() ? FormatFixed(Value, 15, m.captured(1).toInt(), dp) : FloatToStrGeneral(Value, 7, 0, dp);
    const uint32_t flags = AllowNegative ? (kfDigits | kfMinus | kfFloat) : (kfDigits | kfFloat);
    if (!GenericInputQuery(ACaption, APrompt, text, nullptr, flags))
        return false;
    // The conversion comes after the dialog has closed, so a text that is no number ends the call
    // and does not reopen the dialog.
    const auto v = EditTextToFloat(text);
    if (!v)
        return false;
    // Keeps the number within a float's range before the cast: 1e40 becomes 3.4e38.
    Value = float(std::clamp(*v, -3.4e38, 3.4e38));
    return true;
}
