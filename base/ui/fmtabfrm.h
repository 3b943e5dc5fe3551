#pragma once
// The page area of a document window: a client panel that shows one page at
// a time and a tab set at the bottom that switches between them. A tab
// change can be refused; an allowed change is carried out after the current
// event (the old page hidden, the new one shown, OnTabChange fired). With no
// page the area shows a picture and, optionally, the web and mail panel.
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <vector>

class TNyImageList;
class TPanelInternet;
class TTabForm;

// The tab set: a tab's image index is kept with the tab as index + 1
// (0: no image). Selection goes through the tab form, which may refuse it.
class TSpecialTabSet : public QTabBar {
    Q_OBJECT
public:
    explicit TSpecialTabSet(TTabForm* form);
    // At least 20 pixels and at least as high as the style wants a tab of
    // the bar's font (also while the bar has no tab yet).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int StyleTabHeight() const;
    TTabForm* FForm;
};

class TTabForm : public QWidget {
    Q_OBJECT
public:
    explicit TTabForm(QWidget* parent = nullptr);
    ~TTabForm() override;

    std::function<void(TTabForm*)> OnTabChange;
    std::function<bool(int NewTab)> OnAllowChangeTab;
    // May rewrite a tab's caption when it is shown.
    std::function<QString(TTabForm*, int AIndex, const QString& ATabName)> OnEvalTabName;

    QWidget* AddPage(QWidget* ANewPage, const QString& AName, int AImageIndex);
    QWidget* AddPage(QWidget* ANewPage, int AImageIndex);
    QWidget* AddPageNoIndexUpdate(QWidget* ANewPage);
    int PageCount() const { return int(FPages.size()); }
    int Count() const { return PageCount(); }
    // Page Index counted from 1; nullptr outside 1..Count.
    QWidget* GetPageControl(int Index) const;
    QWidget* FindPage(const QString& NameOfPage) const;
    QString NameOfPage(QWidget* APage) const;
    int IndexOfPage(QWidget* APage) const;
    QWidget* ActivePage() const;
    int ActivePageIndex() const;
    void SetActivePageIndex(int i);
    void SetActivePage(QWidget* page);
    // Removes the page (freed) when it is one; updates the empty state.
    void RemoveControl(QWidget* AControl);
    void Clear();

    // Pages with their names, in tab order.
    std::vector<std::pair<QString, QWidget*>> ScreenPageList() const { return FPages; }
    // Reorders and renames the pages that belong to the tab form.
    void SetScreenPageList(const std::vector<std::pair<QString, QWidget*>>& Value);

    void SetPicture(const QPixmap& p);
    QLabel* Picture() const { return FImage; }
    bool PnInetShow() const { return FPnInetShow; }
    void SetPnInetShow(bool v);
    TPanelInternet* PanelInternet() const { return FPanelInternet; }
    TNyImageList* Images() const { return FImages; }
    void SetImages(TNyImageList* l);
    int PageImageIndex(int Index) const;  // Index from 1
    void SetPageImageIndex(int Index, int ImageIndex);
    TSpecialTabSet* TabSet() const { return FTabSet; }
    QStackedWidget* ClientPanel() const { return FPnClient; }

    // Asks OnAllowChangeTab and, when allowed, selects the tab and posts the
    // page switch. False when refused.
    bool RequestTab(int NewTab);
    bool HandleNavigationKey(int key, Qt::KeyboardModifiers mods);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void InsertPage(QWidget* page, const QString& name, int imageIndex);
    void DoSwitch();
    void UpdateEmptyState();
    void PlaceExtras();
    void RefreshTab(int i);

    std::vector<std::pair<QString, QWidget*>> FPages;
    TSpecialTabSet* FTabSet;
    QStackedWidget* FPnClient;
    QWidget* FEmpty;
    QLabel* FImage;
    TPanelInternet* FPanelInternet;
    TNyImageList* FImages = nullptr;
    bool FPnInetShow = false;
    int FPnInetBorder = 20;
    bool FSwitchPosted = false;
};
