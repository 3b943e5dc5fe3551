#pragma once
// TVMDIForm: the frame of a program with one window per document. The
// windows live in an MDI area that shows the program's logo centred while
// it is empty of windows; the frame's place is kept as "Main". Files named
// on the command line or handed over by later starts (the single-instance
// channel of base/ui/mrulist.h) are queued and opened through OpenFile once
// Initialize has run; then, with no document window, ShowFirstForm runs
// from the event loop.
#include <QImage>
#include <QStringList>
#include <QMainWindow>
#include <QMdiArea>

#include "base/ui/mrulist.h"

// The MDI area with the logo painted centred on its background.
class TLogoMdiArea : public QMdiArea {
    Q_OBJECT
public:
    explicit TLogoMdiArea(QWidget* parent = nullptr) : QMdiArea(parent) {}
    void SetLogo(const QImage& ALogo);
    const QImage& Logo() const { return FLogo; }
    // The top-left corner of a logo of size Logo centred in Client.
    static QPoint LogoPosition(const QSize& Client, const QSize& Logo);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage FLogo;
};

class TVMDIForm : public QMainWindow {
    Q_OBJECT
public:
    // Binds the command line: OpenFile opens its files, NewCommand hears of
    // new requests; a file named on the command line is queued, not opened.
    explicit TVMDIForm(QWidget* parent = nullptr);
    ~TVMDIForm() override;

    // Called whenever another window became the active one.
    virtual void ActiveFormChanged() {}
    // New queued commands: processed once the form is initialised.
    virtual void NewCommand();
    virtual bool OpenFile(const QString& FileName);
    virtual void ShowFirstForm() {}
    // Opens the queued files, marks the form initialised and, without any
    // document window, posts ShowFirstForm to the event loop.
    virtual void Initialize();

    QMdiArea* MdiArea() const { return FMdiArea; }
    TLogoMdiArea* LogoArea() const { return FMdiArea; }
    bool Initialized() const { return FInitialized; }
    // How this start went with the single-instance channel: isForwarded
    // means the files went to the running instance and this one should end.
    TInstanceStart InstanceStart() const { return FInstanceStart; }
    // Names of the command line that are neither file nor folder, until
    // they are reported; reporting runs OpenFile on each (which names
    // them). A start that named one opens no recent file in its place.
    const QStringList& MissingFiles() const { return FMissingFiles; }
    void ReportMissingFiles();
    bool MissingFileNamed() const { return FMissingNamed; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

    bool FInitialized = false;

private:
    void ScreenChanged();

    TLogoMdiArea* FMdiArea;
    TInstanceStart FInstanceStart = TInstanceStart::isAlone;
    bool FShown = false;
    QStringList FMissingFiles;
    bool FMissingNamed = false;
};
