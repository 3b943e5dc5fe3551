#pragma once
// The "Go to Set or Index" dialog: asks for a transient-record index of the
// open file and checks that a set with that index exists before it closes.
#include <cstdint>

#include "base/ui/fmdialog.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class TTRBasicFile;

class TfmEditTRSetNo : public TScaledDialogForm {
    Q_OBJECT
public:
    explicit TfmEditTRSetNo(QWidget* AOwner = nullptr);

    // Runs the dialog for the index alone on ATRFile (the current set
    // ASetNo, whose header is read; AIndex shown first). ANewIndex gets the
    // index entered. True when closed with OK, which needs a set with that
    // index; false without a file.
    static bool cExecuteIndexOnly(TTRBasicFile* ATRFile, int32_t ASetNo, int32_t AIndex, int32_t& ANewIndex,
                                  QWidget* AOwner = nullptr);

    // Prepares the form for the index alone, as cExecuteIndexOnly does.
    void PrepareIndexOnly(TTRBasicFile* ATRFile, int32_t ASetNo, int32_t AIndex);

    int32_t Index() const { return FIndex; }
    int32_t NewSetNo() const { return FNewSetNo; }
    int32_t FirstIndex() const { return FFirstIndex; }
    int32_t LastIndex() const { return FLastIndex; }
    QLineEdit* EdIndex() const { return FEdIndex; }
    QLabel* LbMinMaxIndex() const { return FLbMinMaxIndex; }
    QRadioButton* RadTRIdx() const { return FRadTRIdx; }

private:
    void FillIndex();
    void IndexLeft();
    void OKClick();

    QWidget* FOwner = nullptr;
    TTRBasicFile* FTRFile = nullptr;
    int32_t FSetNo = 0;
    int32_t FIndex = 0;
    int32_t FFirstIndex = 0;
    int32_t FLastIndex = 0;
    int32_t FSetsOnFile = 0;
    int32_t FNewSetNo = 0;
    QRadioButton* FRadTRIdx = nullptr;
    QLineEdit* FEdIndex = nullptr;
    QLabel* FLbMinMaxIndex = nullptr;
};
