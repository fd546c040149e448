// The notice and countdown window: a title bar, a body with one to three lines of text, and the
// "OK" button face.
#include "vesperon.h"

#include "data.h"
#include "fm.h"

extern "C" {

int dialogisActive = DIALOG_NONE;
word dialogregion = 0;
int lang = 0;

enum {
  WINDOW_X = 180, WINDOW_Y = 212, WINDOW_W = 360, WINDOW_H = 155,
  TITLE_H = 36, BODY_Y = 34, BODY_H = 121,
  BUTTON_X = 130, BUTTON_Y = 120, BUTTON_RIGHT = 230,
  MESSAGE_UNIT = 5,
};
// What TAP_Osd_Create gives when the firmware has no region to spare: -1 in 16 bits. Nothing is
// drawn into it: the text drawing reads the firmware's record of its region, and there is none.
enum { NO_REGION = 0xFFFF };
static const dword EDGE = 0xFF464646, TITLE_FILL = 0xFF202020, BODY_FILL = 0xFF282828;
static const dword TITLE_TEXT = 0xFFE89211, MESSAGE_TEXT = 0xFFC0C0C0, BUTTON_TEXT = 0xFF242424;

const NoticeLine noticelines[NOTICE_KINDS][NOTICE_LINES_MAX] = {
    {{0, 50}, {1, 75}, {-1, 0}},
    {{2, 50}, {3, 75}, {-1, 0}},
    {{4, 40}, {COUNTDOWN_LINE, 60}, {6, 90}, {-1, 0}},
};

static void DrawText(dword x, dword y, dword right, const char* text, dword colour) {
  FM_PutString(dialogregion, x, y, right, text, colour, 0, &Arial_14_FontData, FM_TRUNC_END,
               FM_ALIGN_CENTER);
}

static void DrawWindow(int kind, const char* countdownLine) {
  TAP_Osd_Draw3dBoxFill(dialogregion, 0, 0, WINDOW_W, TITLE_H, EDGE, EDGE, TITLE_FILL);
  DrawText(0, 5, WINDOW_W, "Vesperon", TITLE_TEXT);
  TAP_Osd_Draw3dBoxFill(dialogregion, 0, BODY_Y, WINDOW_W, BODY_H, EDGE, EDGE, BODY_FILL);

  if (kind >= NOTICE_NO_FIRMWARE_DAT && kind <= NOTICE_COUNTDOWN) {
    for (const NoticeLine* line = noticelines[kind]; line->message >= 0; ++line) {
      const char* text =
          line->message == COUNTDOWN_LINE ? countdownLine : translation[line->message][lang];
      DrawText(0, line->y, WINDOW_W, text, MESSAGE_TEXT);
    }
  }

  TAP_Osd_PutGd(dialogregion, BUTTON_X, BUTTON_Y, &_selectGd, 0);
  DrawText(BUTTON_X, BUTTON_Y, BUTTON_RIGHT, "OK", BUTTON_TEXT);
}

void DisplayDialogWindow(int kind) {
  lang = TAP_GetSystemVar(SYSVAR_LANGUAGE) == LANGUAGE_GERMAN ? 2 : 0;
  char countdownLine[32];
  TAP_SPrint(countdownLine, "%02d %s", countdown, translation[MESSAGE_UNIT][lang]);

  // A window shown without a region asks again at each drawing, so that a countdown appears as
  // soon as the firmware has a region to spare; keys and the power-off work on it all the same.
  if (dialogisActive == DIALOG_NONE || dialogregion == NO_REGION)
    dialogregion = (word)TAP_Osd_Create(WINDOW_X, WINDOW_Y, WINDOW_W, WINDOW_H, 0, 2);
  if (dialogregion != NO_REGION) DrawWindow(kind, countdownLine);

  dialogisActive = kind;
  TAP_Osd_Sync();
  TAP_ExitNormal();
}

void HideDialogWindow(void) {
  if (dialogregion != NO_REGION) TAP_Osd_Delete(dialogregion);
  TAP_Osd_Sync();
  TAP_EnterNormal();
  finalvesperontick = 0;
  countdown = 0;
  dialogisActive = DIALOG_NONE;
  precountdown = 0;
}
}
