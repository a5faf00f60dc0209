#pragma once

#include "filechooser.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class OrvoComm;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QToolButton;

// The connection panel of an OrvoComm control: the protocol selector and one
// frame of settings per protocol, laid out in twips at a fixed size.
//
// A view only. Every setting lives in the control's panel state: a user's
// edit goes straight into it (editPanel, or the selector's handlers), and
// every change of the state, from a property let or from an edit, is drawn
// again from it (panelChanged). The elements carry the names that the
// control's documentation uses (cmbProtocol, frmSerial, OptPar1 ...).
class OrvoCommPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int surfaceWidthTwips = 3825;
    static constexpr int surfaceHeightTwips = 1560;
    static constexpr int frameLeftTwips = 60;
    static constexpr int frameTopTwips = 360;

    // The save-file dialog of butSelectFile.
    static const QString outputFileTitle;   // "Output File"
    static const QString outputFileFilter;  // "Orvo Printer File (...)|...|All Files (*.*)|*.*"
    static const QString outputFileDefaultExtension;  // "*.dmo"

    // `chooser` shows the output file dialog; the toolkit's dialog when empty.
    explicit OrvoCommPanel(OrvoComm &control, QWidget *parent = nullptr,
                           std::shared_ptr<FileChooser> chooser = {});
    ~OrvoCommPanel() override;

    OrvoComm &control() const { return m_control; }
    void setFileChooser(std::shared_ptr<FileChooser> chooser);

    // The surface's size in pixels at its screen's logical dpi.
    QSize surfaceSize() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Placement {
        QWidget *widget;
        int left, top, width, height;  // twips, in the parent element
    };

    template <typename W>
    W *place(QWidget *parent, const char *name, int left, int top, int width, int height);
    QLabel *placeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                       int width, int height);
    QComboBox *placeFixedList(QWidget *parent, const char *name, const QStringList &entries, int left,
                              int top, int width, int height);
    QLineEdit *placeField(QWidget *parent, const char *name, int left, int top, int width, int height);

    void layoutInTwips();
    void restoreSurface();
    void connectEdits();
    void refresh();
    void fetchPrinterListIfShown();

    // Handlers of the user's actions.
    void cmbProtocol_Click(int index);
    void butSelectFile_Click();

    OrvoComm &m_control;
    std::shared_ptr<FileChooser> m_chooser;
    std::vector<Placement> m_placements;
    bool m_refreshing = false;

    QComboBox *m_cmbProtocol = nullptr;
    std::array<QFrame *, 5> m_frames{};  // indexed by protocol code
    QFrame *m_picLPTBacking = nullptr;
    std::array<QRadioButton *, 4> m_optPar{};
    QButtonGroup *m_parallelGroup = nullptr;
    QLineEdit *m_txtComPort = nullptr;
    QComboBox *m_comBaud = nullptr;
    QComboBox *m_cmbDataBits = nullptr;
    QComboBox *m_cmbParity = nullptr;
    QLineEdit *m_txtPrinterIP = nullptr;
    QLineEdit *m_txtTCPPort = nullptr;
    QListWidget *m_lstPrinterList = nullptr;
    QLabel *m_label7 = nullptr;
    QLineEdit *m_txtOutFile = nullptr;
    QToolButton *m_butSelectFile = nullptr;
};
