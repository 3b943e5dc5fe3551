#pragma once
// The one window of the wave-import program: choose text or FAMOS files,
// check what the first holds, set scaling, range and trigger, and write one
// ".tradb" per file through TImportJob.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "tralux/core/importjob.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TBtnHelp;
class TBtnInfo;
class TGroupButton;
class TMRUList;
class TPanelStatus;
class TfmWaveForm;

class TMainForm : public QWidget, private TImportFeedback {
    Q_OBJECT
public:
    // The open dialog: the chosen files (empty on cancel) and the filter
    // index (1 text, 2 FAMOS); in: the initial folder, file and filter.
    struct TFileChoice {
        QString InitialDir;
        QString FileName;
        int FilterIndex = 1;
        QStringList Files;
    };
    using TFileChooser = std::function<bool(QWidget* AParent, TFileChoice& AChoice)>;
    // Shows set 1 of a written file (the result window).
    using TResultViewer = std::function<void(const QString& AFileName)>;

    static constexpr const char* OpenFilter =
        "Text file with header (*.txt);;FAMOS / DASA Standard format (*.dat *.dsf)";

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Tests: replaces the open dialog and the result window.
    void SetFileChooser(TFileChooser AChooser) { FFileChooser = std::move(AChooser); }
    void SetResultViewer(TResultViewer AViewer) { FResultViewer = std::move(AViewer); }
    // The result window while it is open (the default viewer's).
    TfmWaveForm* WaveForm() const;

    void BtnBrowseBtnClick();
    void BtnStartClick();
    void UpdateMainControls();

    const QString& FileName() const { return FFileName; }
    bool FileValid() const { return FFileValid; }
    const TImportSettings& Settings() const { return FSettings; }
    TGroupButton* BrowseButton() const { return FBtnBrowse; }
    QTreeWidget* FileList() const { return FLvFileInfo; }
    QLineEdit* EdScale() const { return FEdScale; }
    QLineEdit* EdScale10() const { return FEdScale10; }
    QLineEdit* EdThreshold() const { return FEdThreshold; }
    QLineEdit* EdPretrigger() const { return FEdPretrigger; }
    QComboBox* CobRange() const { return FCobRange; }
    QCheckBox* ChkThreshold() const { return FChkThreshold; }
    QPushButton* BtnStart() const { return FBtnStart; }
    TPanelStatus* StatusPanel() const { return FPnStatus; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildControls();
    void EdExit(QLineEdit* AEdit);
    bool ChooseImportReader(const QString& AFileName);
    bool LoadFile(const QString& AFileName);
    void FillList(const TFileListRows& ARows);
    void SetStatus(const QString& AText);
    QString AppTitle() const;

    // TImportFeedback
    void Status(const QString& AText) override { SetStatus(AText); }
    void Error(const QString& AText) override;
    void Warning(const QString& AText) override;
    void Information(const QString& AText) override;
    TOverwriteAnswer ConfirmOverwrite(const QString& AFileName, bool ABatch) override;
    void ShowResult(const QString& AFileName) override;

    TGroupButton* FBtnBrowse = nullptr;
    QTreeWidget* FLvFileInfo = nullptr;
    QLineEdit* FEdScale = nullptr;
    QLineEdit* FEdScale10 = nullptr;
    QLineEdit* FEdThreshold = nullptr;
    QLineEdit* FEdPretrigger = nullptr;
    QComboBox* FCobRange = nullptr;
    QCheckBox* FChkThreshold = nullptr;
    TPanelStatus* FPnStatus = nullptr;
    TBtnHelp* FBtnHelp = nullptr;
    TBtnInfo* FBtnInfo = nullptr;
    QPushButton* FBtnStart = nullptr;
    QPushButton* FBtnExit = nullptr;

    QString FFileName;
    bool FFileValid = false;
    std::unique_ptr<TMRUList> FMRUList;
    std::unique_ptr<TAnyReader> FAnyReader;
    TImportSettings FSettings;
    TFileChoice FChoice;
    TFileChooser FFileChooser;
    TResultViewer FResultViewer;
    QPointer<TfmWaveForm> FWaveForm;
};
