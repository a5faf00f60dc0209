/*
 * Shows the settings of an OrvoComm control as a fixed-size form and passes the user's edits back
 * to it. The constructor creates the widgets, records their places in twips, lays them out,
 * connects the edits and then fills the form. From there data runs in a loop: an edit changes the
 * control's PanelState, and the control's panelChanged signal makes refresh copy that state into
 * the widgets. The m_refreshing flag breaks the loop, so that values written by refresh are not
 * taken for edits. The printer list is requested separately, once its frame can be seen.
 */
#include "orvocommpanel.h"

#include "orvocomm.h"
#include "protocoltexts.h"
#include "twips.h"
#include "uifonts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

const QString OrvoCommPanel::outputFileTitle = QStringLiteral("Output File");
const QString OrvoCommPanel::outputFileFilter =
    QStringLiteral("Orvo Printer File (*.dmo; *.dst; *.prn)|*.dmo;*.dst;*.prn|All Files (*.*)|*.*");
const QString OrvoCommPanel::outputFileDefaultExtension = QStringLiteral("*.dmo");

namespace {

QColor rgb(quint32 colour)
{
    // The colour is read as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. The top byte is
    // forced to opaque.
    return QColor::fromRgb(QRgb(0xFF000000u | colour));
}

// Gives `widget` a background of its own in `colour`. A widget fills its
// background from its own role's colour (a button's is Button, not
// Window), so that role gets the colour too.
void paintBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    const QPalette::ColorRole role = widget->backgroundRole();
    // refresh comes through here for each coloured widget on every pass, so a widget that already
    // has the colour is left alone and is spared a palette change and a repaint.
    if (palette.color(QPalette::Window) == colour && palette.color(role) == colour && widget->autoFillBackground())
        return;
    palette.setColor(QPalette::Window, colour);
    palette.setColor(role, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextIfChanged(QLineEdit *field, const QString &text)
{
    // Setting the same text again would move the user's cursor.
    if (field->text() != text)
        field->setText(text);
}

QStringList entriesOf(const QComboBox *list)
{
    // Collected in display order, because refresh compares the result with the wanted list and
    // refills the widget on any difference, including a changed order.
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

QStringList entriesOf(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

} // namespace

OrvoCommPanel::OrvoCommPanel(OrvoComm &control, QWidget *parent, std::shared_ptr<FileChooser> chooser)
    : QWidget(parent),
      m_control(control),
      m_chooser(chooser ? std::move(chooser) : std::make_shared<DialogFileChooser>())
{
    setObjectName(QStringLiteral("OrvoCommPanel"));
    // The fonts the twips layout is measured for.
    setFont(UiFonts::dialog(8.25));

    auto *label6 = placeLabel(this, "Label6", QStringLiteral("Communication:"), 60, 60, 1755, 315);
    label6->setFont(UiFonts::dialog(9.75, true));

    m_cmbProtocol = place<QComboBox>(this, "cmbProtocol", 1740, 60, 1995, 315);
    m_cmbProtocol->setEditable(true);
    // Only the exact text selects a protocol: no completion that would turn
    // "tcp/ip" into "TCP/IP", and no typed text added as an entry.
    m_cmbProtocol->setCompleter(nullptr);
    m_cmbProtocol->setInsertPolicy(QComboBox::NoInsert);
    m_cmbProtocol->setToolTip(QStringLiteral("Select the correct communication protocol."));
    // The selector is editable, so both the box and its inner line edit are watched: either one
    // can be the object that loses the focus.
    m_cmbProtocol->installEventFilter(this);
    m_cmbProtocol->lineEdit()->installEventFilter(this);

    const char *frameNames[5] = {"frmParallel", "frmSerial", "frmTCP", "frmSpooler", "frmFileOutput"};
    const int frameHeights[5] = {1065, 1065, 1065, 1125, 1125};
    // The position in this array is the frame's code: the same index selects its entry in m_frames
    // and in the frameVisible and frameBackColor arrays of PanelState. Changing the order here
    // means changing it there too. The frames start hidden, and refresh decides which ones appear.
    for (int code = 0; code < 5; ++code) {
        QFrame *frame = place<QFrame>(this, frameNames[code], frameLeftTwips, frameTopTwips, 3675,
                                      frameHeights[code]);
        frame->setFrameShape(QFrame::NoFrame);
        frame->hide();
        m_frames[size_t(code)] = frame;
    }

    // frmParallel: four options on a backing panel, one group.
    m_picLPTBacking = place<QFrame>(m_frames[0], "picLPTBacking", 480, 180, 2835, 795);
    m_picLPTBacking->setFrameShape(QFrame::NoFrame);
    m_parallelGroup = new QButtonGroup(this);
    // Left, top, width and height in twips, relative to the backing panel. Options 1 and 2 form
    // the left column, 3 and 4 the right one.
    const int optionGeometry[4][4] = {
        {0, 0, 1455, 255}, {0, 360, 1455, 255}, {1680, 0, 1095, 255}, {1680, 360, 915, 255}};
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "OptPar" + QByteArray::number(i + 1);
        const auto &g = optionGeometry[i];
        QRadioButton *option = place<QRadioButton>(m_picLPTBacking, name.constData(), g[0], g[1], g[2], g[3]);
        option->setText(QStringLiteral("LPT%1:").arg(i + 1));
        // Group ids run from 1 to 4 while m_optPar is indexed from 0 to 3; the idClicked handler
        // relies on this offset of one.
        m_parallelGroup->addButton(option, i + 1);
        m_optPar[size_t(i)] = option;
    }

    // frmSerial
    QFrame *serial = m_frames[1];
    placeLabel(serial, "Label8", QStringLiteral("Port Number"), 120, 120, 975, 255);
    m_txtComPort = placeField(serial, "txtComPort", 120, 360, 735, 315);
    placeLabel(serial, "Label1", QStringLiteral("Baud Rate"), 1500, 120, 975, 255);
    m_comBaud = placeFixedList(serial, "comBaud", ProtocolTexts::baudEntries(), 2460, 60, 1215, 315);
    placeLabel(serial, "Label2", QStringLiteral("Data Bits"), 1500, 435, 900, 255);
    m_cmbDataBits = placeFixedList(serial, "cmbDataBits", ProtocolTexts::dataBitsEntries(), 2460, 390, 1215, 315);
    placeLabel(serial, "Label3", QStringLiteral("Parity"), 1500, 750, 855, 255);
    m_cmbParity = placeFixedList(serial, "cmbParity", ProtocolTexts::parityEntries(), 2460, 720, 1215, 315);

    // frmTCP
    QFrame *tcp = m_frames[2];
    placeLabel(tcp, "Label4", QStringLiteral("Printer IP Address"), 480, 210, 1455, 255);
    m_txtPrinterIP = placeField(tcp, "txtPrinterIP", 1860, 180, 1335, 285);
    placeLabel(tcp, "Label5", QStringLiteral("Port"), 480, 570, 1455, 255);
    m_txtTCPPort = placeField(tcp, "txtTCPPort", 1860, 540, 1335, 285);

    // frmSpooler
    m_lstPrinterList = place<QListWidget>(m_frames[3], "lstPrinterList", 30, 60, 3615, 1035);
    m_lstPrinterList->setSelectionMode(QAbstractItemView::SingleSelection);

    // frmFileOutput; "Output File:" is the one opaque label and keeps its colour.
    QFrame *fileOutput = m_frames[4];
    m_label7 = placeLabel(fileOutput, "Label7", QStringLiteral("Output File:"), 180, 180, 1455, 255);
    paintBackground(m_label7, palette().color(QPalette::Button));
    m_txtOutFile = placeField(fileOutput, "txtOutFile", 180, 420, 3015, 285);
    m_butSelectFile = place<QToolButton>(fileOutput, "butSelectFile", 3180, 420, 315, 315);
    m_butSelectFile->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_butSelectFile->setAutoRaise(false);

    // Has to come after the last place call, since only widgets already recorded in m_placements
    // get a geometry.
    layoutInTwips();
    connectEdits();
    // The first refresh is called by hand because the control may have nothing to signal yet;
    // without it the form would stay empty with all frames hidden.
    connect(&m_control, &OrvoComm::panelChanged, this, &OrvoCommPanel::refresh);
    refresh();
}

OrvoCommPanel::~OrvoCommPanel() = default;

// A null chooser is ignored and the present one stays. As the constructor falls back to
// DialogFileChooser, butSelectFile_Click can use m_chooser without a null check.
void OrvoCommPanel::setFileChooser(std::shared_ptr<FileChooser> chooser)
{
    if (chooser)
        m_chooser = std::move(chooser);
}

// Creates a widget owned by `parent` and notes its place in twips relative to that parent. Nothing
// is positioned here; layoutInTwips does that, and can do it again for another resolution because
// the twips are kept rather than the pixels.
template <typename W>
W *OrvoCommPanel::place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    m_placements.push_back({widget, left, top, width, height});
    return widget;
}

QLabel *OrvoCommPanel::placeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                                  int width, int height)
{
    auto *label = place<QLabel>(parent, name, left, top, width, height);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QComboBox *OrvoCommPanel::placeFixedList(QWidget *parent, const char *name, const QStringList &entries,
                                         int left, int top, int width, int height)
{
    auto *list = place<QComboBox>(parent, name, left, top, width, height);
    list->addItems(entries);
    // Adding entries to an empty combo box selects the first one. This undoes that, so no value
    // looks chosen before refresh sets the real index.
    list->setCurrentIndex(-1);
    return list;
}

QLineEdit *OrvoCommPanel::placeField(QWidget *parent, const char *name, int left, int top, int width,
                                     int height)
{
    return place<QLineEdit>(parent, name, left, top, width, height);
}

QSize OrvoCommPanel::surfaceSize() const
{
    // There are 1440 twips to an inch, so at 96 dpi one pixel is 15 twips and a frame 3675 twips
    // wide takes 245 pixels.
    const qreal dpi = Twips::logicalDpi(this);
    return {Twips::toPixels(surfaceWidthTwips, dpi), Twips::toPixels(surfaceHeightTwips, dpi)};
}

void OrvoCommPanel::layoutInTwips()
{
    // Pixels are always worked out from the stored twips, never from the current geometry, so
    // repeated calls do not add up rounding errors.
    const qreal dpi = Twips::logicalDpi(this);
    for (const Placement &p : m_placements)
        p.widget->setGeometry(Twips::toPixels(p.left, p.top, p.width, p.height, dpi));
    setFixedSize(surfaceSize());
}

// Called from resizeEvent, and its own resize can cause another such event. The size comparison
// ends that chain: once the size is right, only the frames are moved.
void OrvoCommPanel::restoreSurface()
{
    // The host may size the control as it likes; the surface keeps its size
    // and the frames their place.
    if (size() != surfaceSize())
        resize(surfaceSize());
    const qreal dpi = Twips::logicalDpi(this);
    for (QFrame *frame : m_frames)
        frame->move(Twips::toPixels(frameLeftTwips, dpi), Twips::toPixels(frameTopTwips, dpi));
}

void OrvoCommPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    restoreSurface();
}

void OrvoCommPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A refresh that ran while the panel was hidden skipped the printer list, so it is caught up
    // on here.
    fetchPrinterListIfShown();
}

bool OrvoCommPanel::event(QEvent *event)
{
    // On another screen the same twips are other pixels.
    if (event->type() == QEvent::ScreenChangeInternal)
        layoutInTwips();
    return QWidget::event(event);
}

bool OrvoCommPanel::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_cmbProtocol || watched == m_cmbProtocol->lineEdit()) && event->type() == QEvent::FocusOut) {
        // Validate runs when the focus goes to another element of the window:
        // not for the selector's own popup, not when the window loses focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool toAnotherElement = reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
        // Qt has already moved the focus when it delivers FocusOut, so this is the widget gaining
        // it. A move between the box and its own line edit is therefore not a departure, while a
        // null result, with no widget focused, counts as one.
        const QWidget *next = QApplication::focusWidget();
        const bool stillInSelector = next == m_cmbProtocol || next == m_cmbProtocol->lineEdit();
        if (toAnotherElement && !stillInSelector)
            m_control.cmbProtocol_Validate();
    }
    // The event is only observed; both watched widgets still handle their focus loss themselves.
    return QWidget::eventFilter(watched, event);
}

void OrvoCommPanel::connectEdits()
{
    // The selector: typing changes its text, a pick is Click.
    connect(m_cmbProtocol->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_refreshing)
            m_control.setProtocolSelectorText(text);
    });
    connect(m_cmbProtocol, qOverload<int>(&QComboBox::activated), this, &OrvoCommPanel::cmbProtocol_Click);

    // Every other edit simply gives its setting the new value.
    const auto edit = [this](auto change) {
        // textEdited, activated and idClicked come only from the user, but itemSelectionChanged
        // also fires while refresh fills or selects the printer list. Without this test those
        // passing selections would be written back as the user's choice.
        if (!m_refreshing)
            m_control.editPanel(change);
    };
    // The inner change holds the new value by reference to the slot's argument, so editPanel has
    // to apply it before returning and must not store it for later. The same goes for the other
    // edits below.
    connect(m_txtComPort, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit([&](PanelState &s) { s.comPortText = text; }); });
    connect(m_txtPrinterIP, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit([&](PanelState &s) { s.printerIpText = text; }); });
    connect(m_txtTCPPort, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit([&](PanelState &s) { s.tcpPortText = text; }); });
    connect(m_txtOutFile, &QLineEdit::textEdited, this,
            [edit](const QString &text) { edit([&](PanelState &s) { s.outFileText = text; }); });
    connect(m_comBaud, qOverload<int>(&QComboBox::activated), this,
            [edit](int index) { edit([&](PanelState &s) { s.baudIndex = index; }); });
    connect(m_cmbDataBits, qOverload<int>(&QComboBox::activated), this,
            [edit](int index) { edit([&](PanelState &s) { s.dataBitsIndex = index; }); });
    connect(m_cmbParity, qOverload<int>(&QComboBox::activated), this,
            [edit](int index) { edit([&](PanelState &s) { s.parityIndex = index; }); });
    connect(m_parallelGroup, &QButtonGroup::idClicked, this, [edit](int id) {
        edit([&](PanelState &s) {
            // All four flags are written, so that the earlier choice is cleared: id 3 gives false,
            // false, true, false.
            for (int i = 0; i < 4; ++i)
                s.parallelOption[size_t(i)] = (id == i + 1);
        });
    });
    connect(m_lstPrinterList, &QListWidget::itemSelectionChanged, this, [this, edit] {
        const QList<QListWidgetItem *> selected = m_lstPrinterList->selectedItems();
        // An empty selection is stored as -1, which refresh in turn shows as no selected row.
        const int row = selected.isEmpty() ? -1 : m_lstPrinterList->row(selected.constFirst());
        edit([&](PanelState &s) { s.printerIndex = row; });
    });
    connect(m_butSelectFile, &QToolButton::clicked, this, &OrvoCommPanel::butSelectFile_Click);
}

void OrvoCommPanel::cmbProtocol_Click(int index)
{
    if (m_refreshing)
        return;
    // The picked entry is the selector's text now.
    if (index >= 0)
        m_control.setProtocolSelectorText(m_cmbProtocol->itemText(index));
    // Runs after the text has been handed over, so that the control handles the click with the new
    // selector text in place. A negative index leaves the text as it is but still counts as a
    // click.
    m_control.cmbProtocol_Click();
}

void OrvoCommPanel::butSelectFile_Click()
{
    FileDialogSetup setup;
    setup.mode = FileDialogSetup::Save;
    setup.title = outputFileTitle;
    setup.filter = outputFileFilter;
    setup.defaultExtension = outputFileDefaultExtension;
    // The dialog starts from the current output file; initialFolder stays empty.
    setup.fileName = m_control.OutputFile();
    // A cancel, or a dialog that cannot be shown, changes nothing.
    if (const std::optional<QString> chosen = m_chooser->choose(window(), setup))
        m_control.setOutputFile(*chosen);
}

void OrvoCommPanel::refresh()
{
    // A panelChanged that arrives while the widgets are being filled does not start a second pass
    // inside the first. Every way out below this test must lower the flag again, or the panel
    // would stop following the control and ignore edits.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const PanelState &s = m_control.panel();

    // The selector: entries, then its text, which need not be an entry.
    if (entriesOf(m_cmbProtocol) != s.protocolEntries) {
        // Clearing also drops the current text, which is why the entries are settled before the
        // text is compared.
        m_cmbProtocol->clear();
        m_cmbProtocol->addItems(s.protocolEntries);
    }
    // Left alone while it already reads right, so that the user's cursor stays.
    if (m_cmbProtocol->currentText() != s.protocolText) {
        // With the entry "TCP/IP" and the text "tcp/ip", findText returns -1, so no entry is
        // current and the text is empty; the second comparison then puts "tcp/ip" in as free text.
        // An exact match selects its entry and needs no further step.
        m_cmbProtocol->setCurrentIndex(
            m_cmbProtocol->findText(s.protocolText, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (m_cmbProtocol->currentText() != s.protocolText)
            m_cmbProtocol->setEditText(s.protocolText);
    }

    // The frame to show first, then the others hidden: a focused element
    // that goes away hands the focus on into the new frame, not back to
    // the selector.
    for (int code = 0; code < 5; ++code) {
        if (s.frameVisible[size_t(code)])
            m_frames[size_t(code)]->show();
    }
    for (int code = 0; code < 5; ++code) {
        if (!s.frameVisible[size_t(code)])
            m_frames[size_t(code)]->hide();
    }

    // No option at all is a valid state (ParallelPortNum 0), which an
    // exclusive group cannot show.
    m_parallelGroup->setExclusive(false);
    for (int i = 0; i < 4; ++i)
        m_optPar[size_t(i)]->setChecked(s.parallelOption[size_t(i)]);
    // Exclusive again, so that the user's next click clears the option chosen before.
    m_parallelGroup->setExclusive(true);

    setTextIfChanged(m_txtComPort, s.comPortText);
    // For these three lists an index of -1 means that nothing is chosen and the box shows empty.
    m_comBaud->setCurrentIndex(s.baudIndex);
    m_cmbDataBits->setCurrentIndex(s.dataBitsIndex);
    m_cmbParity->setCurrentIndex(s.parityIndex);
    setTextIfChanged(m_txtPrinterIP, s.printerIpText);
    setTextIfChanged(m_txtTCPPort, s.tcpPortText);
    setTextIfChanged(m_txtOutFile, s.outFileText);

    if (entriesOf(m_lstPrinterList) != s.printers) {
        m_lstPrinterList->clear();
        m_lstPrinterList->addItems(s.printers);
    }
    // The stored index may not fit the list, for instance while no printers have been fetched.
    // With two printers, index 1 selects the second, while 2 or -1 clears the selection.
    if (s.printerIndex >= 0 && s.printerIndex < m_lstPrinterList->count()) {
        m_lstPrinterList->setCurrentRow(s.printerIndex, QItemSelectionModel::ClearAndSelect);
    } else {
        m_lstPrinterList->clearSelection();
        m_lstPrinterList->setCurrentRow(-1);
    }

    // Apart from "Output File:", the labels fill no background of their own, so the colour of the
    // surface or frame behind them shows through.
    paintBackground(this, rgb(s.surfaceBackColor));
    for (int code = 0; code < 5; ++code)
        paintBackground(m_frames[size_t(code)], rgb(s.frameBackColor[size_t(code)]));
    paintBackground(m_picLPTBacking, rgb(s.lptBackingBackColor));
    for (int i = 0; i < 4; ++i)
        paintBackground(m_optPar[size_t(i)], rgb(s.parallelOptionBackColor[size_t(i)]));

    // Lowered before the printer list is requested: if that request changes the panel, the refresh
    // it triggers must not be turned away, or the new printers would not appear.
    m_refreshing = false;
    fetchPrinterListIfShown();
}

// Called after each completed refresh and on every show, so ensurePrinterList has to tolerate
// repeated calls. If it signalled panelChanged every time, refresh and this method would call each
// other without end.
void OrvoCommPanel::fetchPrinterListIfShown()
{
    // The spooler is asked for its printers only when the list is on screen.
    if (isVisible() && m_control.panel().frameVisible[PanelState::FrameSpooler])
        m_control.ensurePrinterList();
}

#include "moc_orvocommpanel.cpp"
