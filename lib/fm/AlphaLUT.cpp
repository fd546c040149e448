/*
 * Holds red, green and blue for each coverage a, starting at byte 3 * a.
 */
#include "fm.h"

extern "C" {
byte AlphaLUT[768] = {0};
}
