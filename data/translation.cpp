// The notice window's texts: seven messages in three language slots of 256 bytes (0 English,
// 1 empty, 2 German), ISO 8859-1.
#include "data.h"

extern "C" {

const char translation[MESSAGES][LANGUAGE_SLOTS][MESSAGE_SLOT_SIZE] = {
    {"FirmwareTMS.dat is missing!", "", "FirmwareTMS.dat nicht gefunden!"},
    {"Please install FirmwareTMS.dat!", "", "Bitte FirmwareTMS.dat installieren!"},
    {"Old FirmwareTMS.dat found!", "", "Alte FirmwareTMS.dat gefunden!"},
    {"Please update FirmwareTMS.dat", "", "Bitte FirmwareTMS.dat aktualisieren!"},
    {"Receiver will shutdown in", "", "Receiver schaltet ab in"},
    {"seconds", "", "Sekunden"},
    {"Press any key to cancel Vesperon", "", "Taste dr\xFC" "cken zum Abbrechen"},
};
}
