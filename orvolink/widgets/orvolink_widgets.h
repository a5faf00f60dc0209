/* OrvoLink's connection panel for Qt Widgets programs: the protocol selector
 * and the settings of every protocol, for a control made with orvo_create.
 * Link liborvolinkwidgets next to liborvolink (pkg-config has no entry for
 * it; CMake: find_package(OrvoLink COMPONENTS Widgets), OrvoLink::Widgets).
 *
 * The program makes its QApplication before the first orvo_create, so that
 * the control runs on the program's event loop. The panel and the control
 * live on the thread that made them; the panel is deleted before the
 * control is released. */
#ifndef ORVOLINK_WIDGETS_H
#define ORVOLINK_WIDGETS_H

#include "orvolink_c.h"

class QWidget;

namespace OrvoLinkWidgets {

/* A new panel showing `comm`'s settings, a child of `parent` (a top-level
 * window when nullptr). Edits in the panel change the control's
 * properties at once, and property lets through orvo_invoke show in the
 * panel. nullptr for a NULL control. */
QWidget *createPanel(OrvoComm *comm, QWidget *parent = nullptr);

/* The control's messages ("Open Printer Error!") as modal message boxes
 * over `window`, in place of standard error or a handler set with
 * orvo_set_message_handler (which takes them back). Nothing for a NULL
 * control. */
void showMessagesIn(OrvoComm *comm, QWidget *window);

} // namespace OrvoLinkWidgets

#endif /* ORVOLINK_WIDGETS_H */
