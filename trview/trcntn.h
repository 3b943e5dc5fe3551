#pragma once
// The transient-record viewer placed on the programs' pages: a wave
// container whose diagram shows one set of a transient-record file. It
// steps through the sets (optionally only those of one assigned channel,
// bounded by a timeout), goes to a set or an index, shows the filter in its
// info line and the correlators in its legend, copies the file, set and
// sample data to the clipboard as text, saves and loads its settings as the
// "TRDiaContainer" block and copies another container. A master gives its
// client the same file and set.
#include <functional>
#include <memory>

#include "trview/wvcntn.h"

class TTRBasicFile;
class TTRDiagram;
class TTrDiaSetup;

class TTRDiagramContainer : public TSingleWaveContainer {
    Q_OBJECT
public:
    // Asked before the container removes itself; CanClose starts true.
    using TCloseQueryEvent = std::function<void(TTRDiagramContainer* Sender, bool& CanClose)>;

    explicit TTRDiagramContainer(QWidget* AOwner = nullptr);
    ~TTRDiagramContainer() override;

    bool DoHelp() override;
    // Copies another transient-record container (file, set, views,
    // settings, filter, correlators and the client).
    void Assign(const TTRDiagramContainer& Source);
    void DiagramChanged(bool ForceRefresh) override;
    void GotoSet(int32_t ASetNo);
    // False without a file, outside the file's index range, or when no set
    // has the index.
    bool GotoIndex(int32_t ATRIndex);
    bool GotoPrevSet(int32_t ATimeout) { return GotoPrevNextSet(false, ATimeout); }
    bool GotoNextSet(int32_t ATimeout) { return GotoPrevNextSet(true, ATimeout); }
    // One step, or with an assigned channel the steps up to the next set of
    // that channel (no longer than ATimeout ms); a step off the file keeps
    // the set shown before. The result is the last step's.
    bool GotoPrevNextSet(bool AFwd, int32_t ATimeout);
    void GotoFileAndSet(const QString& Value, int32_t ASetNo);
    bool ResetFile();
    void SaveTo(TTrDiaSetup& ASetup);
    bool Save(TFile& AFile) override;
    void LoadFrom(TTrDiaSetup& ASetup);
    bool Load(TFile& AFile) override;
    void UpdateControlUI() override;

    TCustomWaveDiagram* CreateWaveDiagram() override;
    void CreateClient() override;
    bool EditSettings(int32_t AInfo) override;
    void UpdateInfoText() override;
    void InitPopupMenu() override;
    void UpdateZoomItem() override;
    void DoCopyTxtClipbrd() override;
    void ClientDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) override;
    void ClientDragDrop(QObject* Sender, QObject* Source, int X, int Y) override;

    // The clipboard text: file info, set info, "Data: " with the amplitude
    // axis, then the data (the spectrum text for a client showing one).
    // Empty without a file.
    QStringList ClipboardText();
    // The delete item: asks, then OnCanClose, then frees the container
    // once control is back in the event loop.
    void DeleteClick();
    void GotoSetClick();
    void InfoClick();

    bool CanChangeSet() const;
    void SetCanChangeSet(bool Value);
    QString FileName() const;
    void SetFileName(const QString& Value);
    // The same with a file opened elsewhere (TTRDiagram::SetFile).
    void SetFile(std::unique_ptr<TTRBasicFile> AFile, const QString& Value, const QString& ARefusal = QString());
    int32_t AssignedChannel() const { return FAssignedChannel; }
    void SetAssignedChannel(int32_t v) { FAssignedChannel = v; }
    bool ForceInvalid() const;
    void SetForceInvalid(bool Value);
    TTRDiagram* TRDiagram() const { return FTRDiagram; }
    QAction* MitNextSet() const { return FMitNextSet; }
    QAction* MitPrevSet() const { return FMitPrevSet; }
    QAction* MitGotoSet() const { return FMitGotoSet; }
    QAction* MitInfo() const { return FMitInfo; }
    QAction* MitDelete() const { return FMitDelete; }

    TNotifyEvent OnSetChange;
    TCloseQueryEvent OnCanClose;

private:
    void SetChanged();
    void UpdateLegend();
    TTRDiagramContainer* Client() const;

    QAction* FMitNextSet = nullptr;
    QAction* FMitPrevSet = nullptr;
    QAction* FMitGotoSet = nullptr;
    QAction* FMitInfo = nullptr;
    int32_t FAssignedChannel = 0;
    TTRDiagram* FTRDiagram = nullptr;
};
