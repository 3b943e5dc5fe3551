/*
 * Runs a modal prompt for one text or one number, and measures how wide a window must be for its
 * title. The number form wraps the text form: its check is called from the OK click while the
 * dialog is still open, so a refused number can be corrected in place. The caller's value is
 * written after an accepted OK and otherwise stays as it was.
 */
#include "dispersion/ui/fmwait.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <limits>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"

TGenericInputForm::TGenericInputForm(QWidget* AOwner, const QString& ACaption, const QString& APrompt,
                                     const QString& Value, uint32_t KeyFlags)
    : TScaledDialogForm(AOwner), FCaption(ACaption)
{
    setWindowTitle(ACaption);
    // the prompt's key (one the buttons do not use) focuses the field
    FLbPrompt = new QLabel(WithMnemonics({BtnOK()->text(), BtnCancel()->text(), APrompt}).last(), this);
    FLbPrompt->adjustSize();
    FLbPrompt->move(S(8), S(23));
    FEdit = new QLineEdit(this);
    FLbPrompt->setBuddy(FEdit);
    FEdit->setMaxLength(255);
    FEdit->setText(Value);
    FEdit->selectAll();
    FEdit->setFocus();
    if (KeyFlags)
        InstallEditKeyFilter(FEdit, KeyFlags);
    // The prompt must have its final size by now, because the edit is placed 20 scaled pixels to
    // the right of it.
    FEdit->setGeometry(FLbPrompt->geometry().right() + 1 + S(20), S(20), S(80), S(22));
    // Removes the button's former connections, so OkClick alone decides whether the dialog closes.
    disconnect(BtnOK(), nullptr, nullptr, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, &TGenericInputForm::OkClick);
    BtnOK()->setDefault(true);
    Arrange();
}

void TGenericInputForm::SetEditWidth(int AWidth)
{
    FEdit->resize(AWidth, FEdit->height());
    Arrange();
}

// At scale 1 the two buttons need 2 * 98 + 8 = 204, which outweighs the 196. The height follows
// the edit's bottom edge.
void TGenericInputForm::Arrange()
{
    const int captionWidth = TitleFitWidth(this, FCaption);
    // at least 196 and room for the two buttons of the dialog kit
    const int w = std::max({FEdit->geometry().right() + 1 + S(8), S(196), 2 * S(98) + S(8), captionWidth});
    SetClientSize(w, FEdit->geometry().bottom() + 1 + S(41));
}

// Pending edit handling is settled first, then the validator is asked. Either one can stop the
// closing, and a refused text is handed to RefuseEdit.
void TGenericInputForm::OkClick()
{
    if (!CommitFocusedEdit())
        return;
    if (OnValidateInput && !OnValidateInput(FEdit->text())) {
        RefuseEdit(FEdit);
        return;
    }
    SetModalResult(mrOk);
}

bool GenericInputQuery(const QString& ACaption, const QString& APrompt, QString& Value,
                       const TValidateInputEvent& OnValidate, uint32_t KeyFlags)
{
    TGenericInputForm form(nullptr, ACaption, APrompt, Value, KeyFlags);
    form.OnValidateInput = OnValidate;
    if (form.ShowModal() != mrOk)
        return false;
    Value = form.Edit()->text();
    return true;
}

bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const char* AFormat, float& Value,
                       bool AllowNegative)
{
    // The widest double range leaves the float limit in the check below as the effective bound.
    return GenericInputFloat(ACaption, APrompt, AFormat, Value, AllowNegative, -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::max(), QString(), QString());
}

bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const char* AFormat, float& Value,
                       bool AllowNegative, double Min, double Max, const QString& What, const QString& Unit)
{
    QString text = FormatFloatLocal(AFormat, Value);
    const uint32_t flags = kfDigits | kfFloat | (AllowNegative ? kfMinus : 0u);
    // a number outside the range (or beyond a float's) is named with the
    // range, and the dialog stays open for another
    auto accept = [&](const QString& Text) {
        double v = 0;
        if (!EditTextToFloat(Text, v))
            return false;
        // The float limit applies even when Min and Max are wider: 1e39 would fit the unlimited
        // form's range but is refused here, so the cast at the end cannot overflow.
        if (v >= Min && v <= Max && std::fabs(v) <= std::numeric_limits<float>::max())
            return true;
        const QString lo = FormatFloatLocal(AFormat, Min), hi = FormatFloatLocal(AFormat, Max);
        // An empty Unit leaves two spaces in the middle of the sentence, which the replace folds
        // into one.
        MessageDlg(QStringLiteral("%1 of %2 %3 lies outside the range of %4 to %5 %3.")
                       .arg(What.isEmpty() ? QStringLiteral("The number") : What, FormatFloatLocal("%g", v), Unit,
                            lo, hi)
                       .replace(QStringLiteral("  "), QStringLiteral(" ")),
                   TMsgDlgType::mtError, mbOK);
        return false;
    };
    if (!GenericInputQuery(ACaption, APrompt, text, accept, flags))
        return false;
    // The text was accepted before, but it is converted again because the check hands back a yes
    // or no and not its number.
    double v = Value;
    if (!EditTextToFloat(text, v))
        return false;
    Value = float(v);
    return true;
}

int TitleFitWidth(const QWidget* Window, const QString& Title)
{
    QFont bold = Window->font();
    bold.setBold(true);
    // the title in bold with a tenth to spare, and about 120 pixels at 96 dpi
    // for the icon and the close buttons
    const int dpi = std::max(96, Window->logicalDpiX());
    // A title 200 pixels wide needs 220 + 120 = 340 at 96 dpi; at 144 dpi the fixed part grows to
    // 180. Multiplying before dividing keeps the integer arithmetic from losing the fraction.
    return QFontMetrics(bold).horizontalAdvance(Title) * 11 / 10 + 120 * dpi / 96;
}
