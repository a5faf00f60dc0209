// A Qt Widgets host of the installed libraries: makes the control, shows
// its connection panel, checks that property lets show in the panel, and
// sends TEXT over TCP/IP to 127.0.0.1:PORT.
//   panelhost PORT TEXT
#include <orvolink/orvolink_widgets.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// The panel is made and shown before the lets, so the field check tests that later changes reach a
// panel already on screen. Printing comes last, once the fields are right. Exit is 2 for bad
// usage, 1 for a failed step, 0 once delivered.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: panelhost PORT TEXT\n");
        return 2;
    }
    // Qt needs the application object before the first widget is made.
    QApplication app(argc, argv);
    OrvoComm *comm = orvo_create("OrvoLink.OrvoComm");
    if (!comm) {
        std::fprintf(stderr, "panelhost: orvo_create failed\n");
        return 1;
    }
    std::unique_ptr<QWidget> panel(OrvoLinkWidgets::createPanel(comm));
    if (!panel) {
        std::fprintf(stderr, "panelhost: no panel\n");
        return 1;
    }
    OrvoLinkWidgets::showMessagesIn(comm, panel.get());
    panel->show();

    const OrvoValue tcp = {ORVO_TYPE_INTEGER, ORVO_OC_TCPIP, nullptr, 0};
    const OrvoValue ip = {ORVO_TYPE_TEXT, 0, "127.0.0.1", 9};
    const OrvoValue port = {ORVO_TYPE_INTEGER, std::atoi(argv[1]), nullptr, 0};
    // The value below only points at these bytes, so the string has to outlive the Output call.
    // TEXT "Hi" gives 5 bytes: ESC, @, H, i and a line end.
    const std::string job = std::string("\x1b@") + argv[2] + "\n";
    const OrvoValue data = {ORVO_TYPE_TEXT, 0, job.data(), job.size()};
    const struct { int32_t member, kind; const OrvoValue *value; const char *name; } calls[] = {
        {ORVO_MEMBER_Protocol, ORVO_LET, &tcp, "Protocol"},
        {ORVO_MEMBER_PrinterIP, ORVO_LET, &ip, "PrinterIP"},
        {ORVO_MEMBER_TCPPort, ORVO_LET, &port, "TCPPort"},
        {ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, "OrvoComm_Output"},
    };
    for (const auto &call : calls) {
        if (const int32_t status = orvo_invoke(comm, call.member, call.kind, call.value, 1, nullptr)) {
            std::fprintf(stderr, "panelhost: %s: %d %s\n", call.name, status, orvo_error_description(comm));
            return 1;
        }
    }
    // Runs pending events, so an update that was queued reaches the fields before they are read.
    QApplication::processEvents();
    const auto *address = panel->findChild<QLineEdit *>(QStringLiteral("txtPrinterIP"));
    const auto *portField = panel->findChild<QLineEdit *>(QStringLiteral("txtTCPPort"));
    // The port is compared as typed while the let passed atoi's number, so PORT must be plain
    // digits: 09100 would be set as 9100.
    if (!address || address->text() != QStringLiteral("127.0.0.1") || !portField
        || portField->text() != QString::fromLatin1(argv[1])) {
        std::fprintf(stderr, "panelhost: the panel does not show the printer's address and port\n");
        return 1;
    }
    int32_t status = orvo_invoke(comm, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, nullptr, 0, nullptr);
    // Waits only for a print that was accepted; either failure ends in the one report below.
    if (status == 0)
        status = orvo_wait(comm, 30000);
    if (status != 0) {
        std::fprintf(stderr, "panelhost: print: %d %s\n", status, orvo_error_description(comm));
        return 1;
    }
    // The panel was made from the instance, so it goes first.
    panel.reset();
    orvo_release(comm);
    std::printf("panelhost: delivered, the panel showed 127.0.0.1 port %s\n", argv[1]);
    return 0;
}
