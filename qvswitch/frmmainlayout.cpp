/*
 * Builds a fixed-size window with four tabs from positions given in twips and ties it to the
 * printer control it hosts. The constructor fills gaps in its setup, creates the control and
 * restores its state, then creates the pages, fills them and lays them out before Form_Load runs.
 * Pages remember their elements' places in twips, so pixel geometry can be worked out again
 * whenever the tab control's layout or the screen's resolution changes. The destructor takes these
 * parts down in a set order, because the panel on the first page refers to the control.
 */
#include "frmmain.h"

#include "messagesink.h"
#include "orvocommpanel.h"
#include "orvolink.h"
#include "settingscatalogue.h"
#include "twips.h"
#include "uifonts.h"
#include "vendor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

// The window's elements, placed in twips, and the control it hosts.

namespace {

// Works on its own copy of the palette, so a widget changes only once the result is handed to its
// setPalette.
QPalette withColour(QPalette palette, QPalette::ColorRole role, const QColor &colour)
{
    palette.setColor(role, colour);
    return palette;
}

} // namespace

// One tab of SSTab1. Its elements are placed in twips from the tab control's
// corner, tab row included, as the layout gives them; the page itself starts
// below the tab row, so each element is moved up by the page's offset.
class FrmMain::TabPage : public QWidget
{
public:
    explicit TabPage(QTabWidget *tab) : m_tab(tab) {}

    // Creates the widget as a child of this page, so W needs a constructor that takes a parent.
    // Its geometry stays unset until relayout() runs.
    template <typename W>
    W *place(const char *name, int left, int top, int width, int height)
    {
        auto *widget = new W(this);
        place(widget, name, left, top, width, height);
        return widget;
    }

    // For a widget that is already built, such as the panel, whose constructor needs more than a
    // parent. The place is kept in twips rather than pixels, because the resolution may differ at
    // the next relayout().
    void place(QWidget *widget, const char *name, int left, int top, int width, int height)
    {
        widget->setParent(this);
        widget->setObjectName(QString::fromLatin1(name));
        m_placements.push_back({widget, left, top, width, height});
    }

    void relayout()
    {
        // A page is created without a parent and joins the tab control only at addTab. Until then
        // mapTo has no ancestor to map to, so there is nothing to compute yet.
        if (!m_tab->isAncestorOf(this))
            return;
        const qreal dpi = Twips::logicalDpi(this);
        // At 96 dpi a pixel is 15 twips, so Image1 at 420, 480 falls at pixel 28, 32 of the tab
        // control. If the page starts at 2, 28 there, the label goes to 26, 4 on the page.
        const QPoint offset = mapTo(m_tab, QPoint(0, 0));
        for (const Placement &p : m_placements)
            p.widget->setGeometry(Twips::toPixels(p.left, p.top, p.width, p.height, dpi).translated(-offset));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    // A page can move without changing size, for instance when the tab row's height changes. The
    // offset is then different and the elements must be placed again.
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        relayout();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        relayout();
    }

private:
    struct Placement {
        // Not owned here: the widget is a child of the page. Entries are never removed, so a
        // placed widget must live as long as its page is laid out.
        QWidget *widget;
        int left, top, width, height;
    };
    // Kept separately because addTab puts the page inside the tab control's inner stack, so
    // parentWidget() is not the tab control.
    QTabWidget *m_tab;
    std::vector<Placement> m_placements;
};

FrmMain::FrmMain(FrmMainSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup))
{
    if (!m_setup.fileChooser)
        m_setup.fileChooser = std::make_shared<DialogFileChooser>();
    // applicationDirPath needs the application object, so that must exist before the window is
    // made.
    if (m_setup.launchFolder.isEmpty())
        m_setup.launchFolder = QCoreApplication::applicationDirPath();

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(PROGRAM_PRODUCT_NAME));
    QIcon icon;
    for (const char *image : {"16", "32", "32-256", "32-16", "48"})
        icon.addFile(QStringLiteral(":/qvswitch/qvswitch-%1.png").arg(QLatin1String(image)));
    setWindowIcon(icon);
    setFont(UiFonts::dialog(8.25));
    setPalette(withColour(palette(), QPalette::Window, QColor(224, 224, 224)));
    setAutoFillBackground(true);

    // The container creates scmOutput and gives it its stored properties.
    m_scmOutput = std::make_unique<OrvoComm>(m_setup.services ? *m_setup.services : OrvoLink::systemServices());
    m_scmOutput->setObjectName(QStringLiteral("scmOutput"));
    // Set before the saved window is restored, so that a message raised from then on has somewhere
    // to go. The sink captures this window and must not be called after it is gone.
    m_scmOutput->setMessageSink(
        std::make_shared<FunctionMessageSink>([this](const QString &text) { showControlMessage(text); }));
    // Its saved window is built into the program and restores in every
    // build that passes the tests; should it not, say so and go on with the
    // control's defaults.
    if (const OrvoError error = SwitchUtility::restoreSavedWindow(*m_scmOutput))
        qWarning("qvswitch: the saved window of scmOutput does not restore: %s", qPrintable(error.toString()));
    m_utility = std::make_unique<SwitchUtility>(*m_scmOutput);
    connect(m_scmOutput.get(), &OrvoComm::deliveryEnded, this, &FrmMain::onDeliveryEnded);

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("SSTab1"));
    const char *tabTitles[4] = {"Main", "General", "Characters", "Tickets"};
    for (int i = 0; i < 4; ++i) {
        m_pages[size_t(i)] = new TabPage(m_tab);
        m_pages[size_t(i)]->setObjectName(QStringLiteral("Tab%1").arg(i));
        // The pages cover the client area and show the window's colour.
        m_pages[size_t(i)]->setAutoFillBackground(true);
        m_tab->addTab(m_pages[size_t(i)], QString::fromLatin1(tabTitles[i]));
    }
    buildMainTab(m_pages[0]);
    buildSettingsTabs({m_pages[1], m_pages[2], m_pages[3]});
    // Runs after both build steps, since relayout() places only what the pages have already
    // recorded.
    layoutInTwips();

    Form_Load();
}

// Members are destroyed before the QWidget base deletes its children. Left to that order, the
// panel would outlive m_scmOutput, which it refers to, so the tab control and its pages are
// deleted by hand while the control still exists.
FrmMain::~FrmMain()
{
    // A reader the user gave up on still ends at its deadline; wait for it
    // rather than leave it reading into a window that is gone.
    for (const QPointer<QThread> &reader : std::as_const(m_readers)) {
        if (reader) {
            // Cuts the reader's signals to this window before waiting, so that its ending calls no
            // slot of a window being taken down.
            reader->disconnect(this);
            reader->wait();
        }
    }
    // The panel is a view of the control: it goes first.
    delete m_tab;
    m_tab = nullptr;
}

void FrmMain::buildMainTab(TabPage *page)
{
    m_image1 = page->place<QLabel>("Image1", 420, 480, 2025, 2025);
    m_image1->setPixmap(QPixmap(QStringLiteral(":/qvswitch/printer-maker.png")));
    m_image1->setScaledContents(true);
    // Siblings created later lie on top: this label's area covers all of Image1's, and labTitle,
    // created next, lies over its right edge.
    m_image2 = page->place<QLabel>("Image2", -60, 420, 3225, 2325);
    m_image2->setPixmap(QPixmap(QStringLiteral(":/qvswitch/printer-reseller.png")));
    m_image2->setScaledContents(true);

    m_labTitle = page->place<QLabel>("labTitle", 3000, 480, 4155, 375);
    m_labTitle->setText(QStringLiteral("Orvo QV318 Configuration Utility"));
    m_labTitle->setFont(UiFonts::arial(13.5, true));
    m_labTitle->setPalette(withColour(m_labTitle->palette(), QPalette::WindowText, Qt::blue));

    m_labVersion = page->place<QLabel>("labVersion", 3000, 840, 3915, 195);
    m_labVersion->setText(QStringLiteral("Version"));
    m_labVersion->setFont(UiFonts::arial(8.25, true));
    m_labVersion->setPalette(withColour(m_labVersion->palette(), QPalette::WindowText, Qt::red));

    auto *label20 = page->place<QLabel>("Label20", 2880, 1440, 4335, 495);
    label20->setText(QStringLiteral("Pre-release/Beta version"));
    label20->setFont(UiFonts::arial(13.5, true));
    label20->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label20->setPalette(withColour(label20->palette(), QPalette::WindowText, Qt::magenta));
    label20->hide();

    // scmOutput: the control's panel, with the control's own extent.
    m_panel = new OrvoCommPanel(*m_scmOutput, page, m_setup.fileChooser);
    page->place(m_panel, "scmOutput", 180, 2700, OrvoCommPanel::surfaceWidthTwips,
                OrvoCommPanel::surfaceHeightTwips);

    const struct {
        QPushButton **button;
        const char *name;
        const char *caption;
        // Null for a button without a tool tip.
        const char *toolTip;
        int left, top, width, height;
        void (FrmMain::*click)();
    } buttons[] = {
        {&m_butDownload, "butDownload", "Store Settings",
         "Click here to write the changed settings to your printer.", 4080, 2700, 3135, 315,
         &FrmMain::butDownload_Click},
        {&m_butPrintSelfTest, "butPrintSelfTest", "Print Self Test Page",
         "Print a self-test page on your printer.", 4080, 3060, 3135, 315, &FrmMain::butPrintSelfTest_Click},
        {&m_butPrintFile, "butPrintFile", "Print External Data File",
         "Send a data/print file directly to your printer.", 4080, 3420, 3135, 315,
         &FrmMain::butPrintFile_Click},
        {&m_butClose, "butClose", "Close", nullptr, 5580, 4320, 1635, 375, &FrmMain::butClose_Click},
    };
    for (const auto &b : buttons) {
        QPushButton *button = page->place<QPushButton>(b.name, b.left, b.top, b.width, b.height);
        button->setText(QString::fromLatin1(b.caption));
        if (b.toolTip)
            button->setToolTip(QString::fromLatin1(b.toolTip));
        button->setFont(UiFonts::arial(9.75, true));
        connect(button, &QPushButton::clicked, this, b.click);
        *b.button = button;
    }
}

// The pages are indexed by a setting's tab number, so number 0 is the window's second tab,
// "General".
void FrmMain::buildSettingsTabs(const std::array<TabPage *, 3> &pages)
{
    // Rows follow the processing order within each tab; a setting that is
    // not shown has its own place below the rows.
    std::array<int, 3> rows{};
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        const SettingsCatalogue::Setting &setting = settings[i];
        const int tab = int(setting.tab);
        TabPage *page = pages[size_t(tab)];

        QLabel *label;
        QComboBox *list;
        if (setting.shown) {
            // Only shown settings use up a row: a tab's third one gets 600 + 360 * 2 = 1320. Ten
            // rows end at 4155; an eleventh would reach 4515 and run into the place at 4380.
            const int top = 600 + 360 * rows[size_t(tab)]++;
            label = page->place<QLabel>(setting.labelName, 120, top, 4200, 315);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            list = page->place<QComboBox>(setting.listName, 4500, top, 2715, 315);
        } else {
            label = page->place<QLabel>(setting.labelName, 120, 4380, 4695, 315);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            list = page->place<QComboBox>(setting.listName, 4920, 4380, 2295, 315);
            label->hide();
            list->hide();
        }
        label->setText(setting.captionText());
        label->setFont(UiFonts::arial(9.75, true));
        for (qsizetype e = 0; e < setting.entryCount(); ++e)
            list->addItem(setting.entryText(e));
        // Stored under the setting's catalogue index, and entries are added in order, so a list's
        // current index is also the entry's index.
        m_lists[i] = list;
    }
}

QSize FrmMain::clientSize() const
{
    const qreal dpi = Twips::logicalDpi(this);
    return {Twips::toPixels(clientWidthTwips, dpi), Twips::toPixels(clientHeightTwips, dpi)};
}

void FrmMain::layoutInTwips()
{
    const qreal dpi = Twips::logicalDpi(this);
    setFixedSize(clientSize());
    m_tab->setGeometry(Twips::toPixels(0, 0, 7365, 4875, dpi));
    // Asked for directly, because a page whose own position and size stay the same gets no move or
    // resize event.
    for (TabPage *page : m_pages)
        page->relayout();
}

bool FrmMain::event(QEvent *event)
{
    // Another screen may have another logical resolution, so the twips are converted afresh. The
    // event still goes on to QWidget.
    if (event->type() == QEvent::ScreenChangeInternal)
        layoutInTwips();
    return QWidget::event(event);
}
