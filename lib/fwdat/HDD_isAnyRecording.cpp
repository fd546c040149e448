#include "fwdat.h"

// Slot numbers reach the firmware as 8 bits, so slots past the 256th are ones already asked.
enum { SLOT_NUMBERS = 256 };

extern "C" int HDD_isAnyRecording(void) {
  int slots = HDD_NumberOfRECSlots();
  if (slots <= 0) return 0;
  if (slots > SLOT_NUMBERS) slots = SLOT_NUMBERS;
  for (int slot = 0; slot < slots; ++slot)
    if (HDD_isRecording((byte)slot)) return 1;
  return 0;
}
