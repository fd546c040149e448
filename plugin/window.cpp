// The notice and countdown window.
#include "vesperon.h"

extern "C" {

int dialogisActive = DIALOG_NONE;
word dialogregion = 0;
int lang = 0;

void DisplayDialogWindow(int kind) { (void)kind; }
void HideDialogWindow(void) {}
}
