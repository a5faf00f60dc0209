/*
 * Finds the lowest-numbered frame marked visible, or gives -1 for none.
 */
#include "panelstate.h"

int PanelState::visibleFrame() const
{
    for (int i = 0; i < FrameCount; ++i) {
        if (frameVisible[i])
            return i;
    }
    return -1;
}
