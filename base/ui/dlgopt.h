#pragma once
// Save dialogs with an extra "&Options..." button, and the picture save
// dialog whose file type (bitmap, JPEG, PNG) sets the file name's extension.
#include <QFileDialog>
#include <QPushButton>
#include <functional>

class TSaveDialogOptions : public QFileDialog {
    Q_OBJECT
public:
    explicit TSaveDialogOptions(QWidget* parent = nullptr);
    std::function<void(QObject* Sender)> OnOptions;
    QPushButton* BtnOptions() const { return FBtnOptions; }
    // The chosen file (after Execute answered true), or the name to start with.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& s) { FFileName = s; }
    // The filter index, counted from 1.
    int FilterIndex() const;
    void SetFilterIndex(int i);
    // Runs the dialog; true for a chosen file.
    virtual bool Execute();
    // The file the dialog chose as it showed it (and asked whether to
    // replace it when it existed); empty before a choice.
    QString ConfirmedName() const { return FConfirmedName; }

protected:
    QString FFileName;
    QString FConfirmedName;

private:
    QPushButton* FBtnOptions;
};

class TSaveDialogImage : public TSaveDialogOptions {
    Q_OBJECT
public:
    explicit TSaveDialogImage(QWidget* parent = nullptr);
    bool Execute() override;
    // "bmp", "jpg" or "png" for the filter index 1 to 3; empty otherwise.
    static QString ExtensionOf(int filterIndex);
    // Applies the extension of the current filter to the typed name.
    void FilterChanged();
    // The typed file name.
    QString TypedName() const;
};

// Replaces the extension of a file name (adds one when there is none).
QString ChangeFileExt(const QString& name, const QString& ext);
