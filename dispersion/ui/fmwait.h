#pragma once
// A one-line input dialog: a prompt, an edit field, OK and Cancel.
#include <QString>
#include <cstdint>
#include <functional>

#include "base/ui/fmdialog.h"

class QLabel;
class QLineEdit;

// Whether a text may close the dialog with OK.
using TValidateInputEvent = std::function<bool(const QString& Text)>;

class TGenericInputForm : public TScaledDialogForm {
    Q_OBJECT
public:
    // KeyFlags: the key filter of the edit (kf* flags of the dialog kit; 0
    // for none).
    TGenericInputForm(QWidget* AOwner, const QString& ACaption, const QString& APrompt, const QString& Value,
                      uint32_t KeyFlags = 0);
    void SetEditWidth(int AWidth);
    TValidateInputEvent OnValidateInput;
    QLineEdit* Edit() const { return FEdit; }
    QLabel* Prompt() const { return FLbPrompt; }
    // OK: closes with OK when the text is accepted.
    void OkClick();

private:
    void Arrange();
    QString FCaption;
    QLabel* FLbPrompt = nullptr;
    QLineEdit* FEdit = nullptr;
};

// Modal input of one text; true on OK with Value set.
bool GenericInputQuery(const QString& ACaption, const QString& APrompt, QString& Value,
                       const TValidateInputEvent& OnValidate = {}, uint32_t KeyFlags = 0);
// Modal input of one number shown with AFormat ("%0.5g"); decimal numbers
// only (negative ones when allowed). A text that is no number gives the
// conversion error and false.
bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const char* AFormat, float& Value,
                       bool AllowNegative);
// The same, limited to Min .. Max: a number outside is refused with a
// message that names What (e.g. "The maximum frequency"), the range and
// Unit, and the dialog stays open.
bool GenericInputFloat(const QString& ACaption, const QString& APrompt, const char* AFormat, float& Value,
                       bool AllowNegative, double Min, double Max, const QString& What, const QString& Unit);
// The width a window needs to show its whole title in the title bar
// (the title in the bold face, the window's icon and buttons beside it).
int TitleFitWidth(const QWidget* Window, const QString& Title);
