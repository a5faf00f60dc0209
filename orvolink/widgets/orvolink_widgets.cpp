/*
 * Makes the connection panel for a control and points the control's messages at a window; a null
 * control gets neither, without an error.
 */
#include "orvolink_widgets.h"

#include "messageboxsink.h"
#include "orvocomm.h"
#include "orvocommpanel.h"

#include <memory>

namespace OrvoLinkWidgets {

QWidget *createPanel(OrvoComm *comm, QWidget *parent)
{
    if (!comm)
        return nullptr;
    return new OrvoCommPanel(*comm, parent);
}

void showMessagesIn(OrvoComm *comm, QWidget *window)
{
    if (!comm)
        return;
    comm->setMessageSink(std::make_shared<MessageBoxSink>(window));
}

} // namespace OrvoLinkWidgets
