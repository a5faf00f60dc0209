#pragma once

#include "filechooser.h"
#include "orvocomm.h"
#include "orvoerror.h"
#include "switchutility.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class OrvoCommPanel;
class QComboBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QThread;

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The version label's caption: "Version 1.3"; a revision above 0 follows the
// minor number directly ("Version 1.37").
QString versionCaption(const ProgramVersion &version);

// What the window is made with. The defaults are the product's; tests put
// their own control services, file dialogs and vendor in.
struct FrmMainSetup {
    FrmMainSetup();

    // The control's printers and channels; the system's when empty. Its
    // messages always go to message boxes over the window.
    std::optional<OrvoCommServices> services;
    // Both file dialogs: the data file to print, and the panel's output file.
    std::shared_ptr<FileChooser> fileChooser;
    QString vendorName;
    QString vendorTitle;
    ProgramVersion version;
    // The folder that the data file dialog opens in: the program's own.
    QString launchFolder;
    // How long reading a data file may wait for data (a FIFO, a pipe).
    int dataFileStallMs;
};

// frmMain, the utility's one window: the tab "Main" with the connection panel
// of the control scmOutput and the action buttons, and the settings lists on
// the tabs "General", "Characters" and "Tickets", all laid out in twips at a
// fixed size. Nothing it shows is kept between runs.
//
// Actions never block the window: a data file is read on a worker thread
// with a deadline, and a delivery that goes on after OrvoComm_Print returns
// shows a progress dialog that can cancel it. An error that ends an action is
// shown in a message box that names the action, the error's number and its
// description.
class FrmMain : public QWidget
{
    Q_OBJECT

public:
    static constexpr int clientWidthTwips = 7365;
    static constexpr int clientHeightTwips = 4890;
    // A progress dialog shows only for what takes longer than this.
    static constexpr int progressAfterMs = 500;

    explicit FrmMain(FrmMainSetup setup = {}, QWidget *parent = nullptr);
    ~FrmMain() override;

    OrvoComm &scmOutput() const { return *m_scmOutput; }
    OrvoCommPanel *scmOutputPanel() const { return m_panel; }
    QTabWidget *tabControl() const { return m_tab; }
    // The seventeen settings lists, in processing order.
    const std::array<QComboBox *, SettingsCatalogue::settingCount> &settingsLists() const { return m_lists; }
    // The selected index of every list, as Store Settings reads them.
    SettingsSelection selection() const;

    // True while an action reads its file or its job is still being sent.
    bool isBusy() const;

    // The client area in pixels at the window's screen dpi.
    QSize clientSize() const;

signals:
    // An action has ended: with no error when it ran to its end or was
    // cancelled by the user, else with the error shown.
    void actionFinished(const QString &action, const OrvoError &error);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    class TabPage;

    void buildMainTab(TabPage *page);
    void buildSettingsTabs(const std::array<TabPage *, 3> &pages);
    void layoutInTwips();
    void Form_Load();

    void butDownload_Click();
    void butPrintSelfTest_Click();
    void butPrintFile_Click();
    void butClose_Click();

    // After a job has been composed in the control's buffer: OrvoComm_Print,
    // with a progress dialog for a job that takes more than a moment.
    void deliver();
    void finishDelivery();
    void onDeliveryEnded(const OrvoError &error);
    bool stoppedByUser(const OrvoError &error) const;
    void onDataFileRead(const Result<QByteArray> &contents);
    // Ends the action under way; `show` puts an error in a message box.
    void finishAction(const OrvoError &error, bool show = true);
    void showActionError(const QString &action, const OrvoError &error);
    void setBusy(bool busy);
    QProgressDialog *openProgress(const QString &label);
    void closeProgress();
    void showControlMessage(const QString &text);

    FrmMainSetup m_setup;
    std::unique_ptr<OrvoComm> m_scmOutput;
    std::unique_ptr<SwitchUtility> m_utility;
    OrvoCommPanel *m_panel = nullptr;
    QTabWidget *m_tab = nullptr;
    std::array<TabPage *, 4> m_pages{};
    std::array<QComboBox *, SettingsCatalogue::settingCount> m_lists{};
    QLabel *m_image1 = nullptr;
    QLabel *m_image2 = nullptr;
    QLabel *m_labTitle = nullptr;
    QLabel *m_labVersion = nullptr;
    QPushButton *m_butDownload = nullptr;
    QPushButton *m_butPrintSelfTest = nullptr;
    QPushButton *m_butPrintFile = nullptr;
    QPushButton *m_butClose = nullptr;
    // CommonDialog1's initial folder, set when the window loads.
    QString m_commonDialogInitDir;

    // The action under way, if any.
    QString m_action;
    bool m_delivering = false;
    bool m_userCancelled = false;
    QPointer<QProgressDialog> m_progress;
    // The action's button that had the focus when the action began, and the
    // widget the focus moved on to when that button was disabled.
    QPointer<QWidget> m_focusBeforeBusy;
    QPointer<QWidget> m_focusWhileBusy;
    // Readers of data files still running, also ones the user gave up on:
    // the window waits for them (each ends at its deadline) before it goes.
    QList<QPointer<QThread>> m_readers;
    QThread *m_currentReader = nullptr;
};
