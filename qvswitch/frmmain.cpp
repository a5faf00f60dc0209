#include "frmmain.h"

#include "datafile.h"
#include "vendor.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <initializer_list>

QString versionCaption(const ProgramVersion &version)
{
    QString caption = QStringLiteral("Version %1.%2").arg(version.major).arg(version.minor);
    if (version.revision > 0)
        caption += QString::number(version.revision);
    return caption;
}

FrmMainSetup::FrmMainSetup()
    : vendorName(QString::fromUtf8(VENDOR_NAME)),
      vendorTitle(QString::fromUtf8(VENDOR_TITLE)),
      version{PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR, PROGRAM_VERSION_REVISION},
      dataFileStallMs(DataFile::defaultStallMs)
{
}

void FrmMain::Form_Load()
{
    // 1. Every settings list to "No Change", in processing order.
    for (QComboBox *list : m_lists)
        list->setCurrentIndex(0);
    // 2. Tab "Main".
    m_tab->setCurrentIndex(0);
    // 3. Captions.
    setWindowTitle(m_setup.vendorTitle);
    m_labTitle->setText(m_setup.vendorTitle);
    // 4. The version label.
    m_labVersion->setText(versionCaption(m_setup.version));
    // 5. The file dialog opens where the program was launched from.
    m_commonDialogInitDir = m_setup.launchFolder;
    // 6. The vendor's printer picture; an unknown vendor leaves both shown.
    if (m_setup.vendorName == QLatin1String("Orvo")) {
        m_image1->show();
        m_image2->hide();
    } else if (m_setup.vendorName == QLatin1String("Tolo")) {
        m_image1->hide();
        m_image2->show();
    }
}

SettingsSelection FrmMain::selection() const
{
    SettingsSelection selected = noChanges();
    for (size_t i = 0; i < m_lists.size(); ++i)
        selected[i] = qint16(m_lists[i]->currentIndex());
    return selected;
}

bool FrmMain::isBusy() const
{
    return !m_action.isEmpty();
}

void FrmMain::setBusy(bool busy)
{
    // One action at a time: the next starts when this one has ended.
    const std::initializer_list<QPushButton *> actions{m_butDownload, m_butPrintSelfTest, m_butPrintFile};
    if (busy) {
        QWidget *focused = focusWidget();
        const bool anAction = std::find(actions.begin(), actions.end(), focused) != actions.end();
        for (QPushButton *button : actions)
            button->setEnabled(false);
        // Disabling the focused button moves the focus on, to "Close" after
        // the last of them: the key that pressed the button would close the
        // window next.
        m_focusBeforeBusy = anAction ? focused : nullptr;
        m_focusWhileBusy = anAction ? focusWidget() : nullptr;
        return;
    }
    for (QPushButton *button : actions)
        button->setEnabled(true);
    // Back to the button that began the action, unless the user has moved
    // the focus meanwhile.
    if (m_focusBeforeBusy && focusWidget() == m_focusWhileBusy)
        m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    m_focusBeforeBusy = nullptr;
    m_focusWhileBusy = nullptr;
}

#include "moc_frmmain.cpp"
