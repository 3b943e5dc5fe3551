/*
 * Asks for a transient-record index and accepts it only when the open file has a set with that
 * index. cExecuteIndexOnly builds the dialog on the stack, lets PrepareIndexOnly load the range
 * and lay out the form, then runs it modally. FIndex holds the value in force: IndexLeft takes the
 * typed text into it and FillIndex writes it back, so the edit shows the limited number.
 */
#include "trview/fmediset.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "base/ui/prompt.h"
#include "base/ui/statpan.h"
#include "storage/trbasfil.h"
#include "trview/fmtrstng.h"

TfmEditTRSetNo::TfmEditTRSetNo(QWidget* AOwner) : TScaledDialogForm(AOwner), FOwner(AOwner)
{
    setWindowTitle(QStringLiteral("Go to Set or Index"));
    SetHelpJump(QStringLiteral("TRDiag_GotoSet"));
    FRadTRIdx = new QRadioButton(QStringLiteral("Go to TR-&Index:"), this);
    FEdIndex = new QLineEdit(this);
    // Digits only, so no sign can be typed; an empty text passes and is dealt with in IndexLeft.
    FEdIndex->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), FEdIndex));
    FLbMinMaxIndex = new QLabel(this);
    FLbMinMaxIndex->setTextFormat(Qt::PlainText);
    connect(FRadTRIdx, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            FEdIndex->setFocus();
    });
    ConnectEditExit(FEdIndex, this, [this] { IndexLeft(); });
    // OK closes only when a set with the index exists.
    disconnect(BtnOK(), &QPushButton::clicked, this, nullptr);
    connect(BtnOK(), &QPushButton::clicked, this, [this] { OKClick(); });
    setTabOrder(FRadTRIdx, FEdIndex);
    setTabOrder(FEdIndex, BtnOK());
}

void TfmEditTRSetNo::PrepareIndexOnly(TTRBasicFile* ATRFile, int32_t ASetNo, int32_t AIndex)
{
    FTRFile = ATRFile;
    FSetNo = ASetNo;
    FIndex = AIndex;
    // Without a file the range stays 0 to 0.
    FFirstIndex = FLastIndex = 0;
    FSetsOnFile = 0;
    if (FTRFile) {
        FSetsOnFile = FTRFile->SetsOnFile();
        FTRFile->GetTRAIRange(FFirstIndex, FLastIndex);
        FTRFile->ReadSetHeader(ASetNo);
    }
    FRadTRIdx->setChecked(true);
    // As many digits as the last index has: with 250 the user can type 999, which IndexLeft then
    // brings down to 250.
    FEdIndex->setMaxLength(std::max<int>(1, QString::number(std::max(FLastIndex, 0)).size()));

    // Only the index part: the radio button, the edit beside it, the range
    // below, and the buttons.
    const int top = S(8);
    FRadTRIdx->adjustSize();
    const int editW = S(90);
    const int rowH = std::max(FRadTRIdx->height(), FEdIndex->sizeHint().height());
    FRadTRIdx->move(S(8), top + (rowH - FRadTRIdx->height()) / 2);
    FEdIndex->setGeometry(S(8) + FRadTRIdx->width() + S(8), top, editW, rowH);
    // The label needs its text before it is measured, since a long range can widen the dialog.
    FillIndex();
    FLbMinMaxIndex->adjustSize();
    FLbMinMaxIndex->move(FEdIndex->x(), top + rowH + S(6));
    const int w = std::max({FEdIndex->geometry().right() + S(8), FLbMinMaxIndex->geometry().right() + S(8), S(300)});
    const int h = FLbMinMaxIndex->geometry().bottom() + S(12) + BtnOK()->height() + S(8);
    SetClientSize(w, h);
    setFixedSize(size());
}

void TfmEditTRSetNo::FillIndex()
{
    const QLocale loc;
    FLbMinMaxIndex->setText(QStringLiteral("Valid input range: %1 to %2")
                                .arg(loc.toString(qlonglong(FFirstIndex)), loc.toString(qlonglong(FLastIndex))));
    // The range is grouped as the locale wants, but the edit gets plain digits, the only form its
    // validator accepts.
    FLbMinMaxIndex->adjustSize();
    FEdIndex->setText(QString::number(FIndex));
}

void TfmEditTRSetNo::IndexLeft()
{
    // An empty or unreadable text keeps the index as it was.
    bool ok = false;
    // A number too large for 64 bits also fails here and leaves FIndex alone.
    const qlonglong v = FEdIndex->text().toLongLong(&ok);
    if (ok)
        FIndex = int32_t(std::clamp<qlonglong>(v, FFirstIndex, std::max(FFirstIndex, FLastIndex)));
    FillIndex();
}

void TfmEditTRSetNo::OKClick()
{
    if (!CommitFocusedEdit())
        return;
    // Takes in the text once more, so that the search uses what the edit shows.
    IndexLeft();
    int32_t setNo = 0;
    if (FTRFile && FTRFile->FindTRIndexSet(FIndex, setNo)) {
        // Set only on success; otherwise the dialog stays open for another try.
        FNewSetNo = setNo;
        SetModalResult(mrOk);
        return;
    }
    TPromptRequest r;
    r.Text = QStringLiteral("TR-Index %1 not found.").arg(QLocale().toString(qlonglong(FIndex)));
    r.Type = TMsgDlgType::mtInformation;
    r.Buttons = mbOK;
    ShowPrompt(r);
    RefuseEdit(FEdIndex);
    FEdIndex->setFocus();
}

bool TfmEditTRSetNo::cExecuteIndexOnly(TTRBasicFile* ATRFile, int32_t ASetNo, int32_t AIndex, int32_t& ANewIndex,
                                       QWidget* AOwner)
{
    if (!ATRFile)
        return false;
    TfmEditTRSetNo dlg(AOwner);
    dlg.PrepareIndexOnly(ATRFile, ASetNo, AIndex);
    PlaceDialogOverOwner(dlg, AOwner);
    dlg.FEdIndex->setFocus();
    const bool ok = dlg.ShowModal() == mrOk;
    // Written after Cancel too, and may then hold an index typed before it, so callers must test
    // the result first. Without a file it is left untouched.
    ANewIndex = dlg.FIndex;
    return ok;
}
