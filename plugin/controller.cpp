// The auto-off controller: the key rule, the idle rule with its daily times, and the countdown.
#include "vesperon.h"

#include "fis.h"
#include "fwdat.h"

extern "C" {

int vesperonhour = -1, vesperonmin = -1;
int vesperonhour_a = -1, vesperonmin_a = -1;
int vesperonhour_b = -1, vesperonmin_b = -1;
int vesperonminutes = 0;
int vesperonmode = 0;

dword vesperontick = 0;
dword finalvesperontick = 0;
int reachedvesperontime = 0;
int countdown = 0;
int precountdown = 0;
const dword countdownticks = 3000;

enum {
  TICKS_PER_MINUTE = 6000,
  TICKS_PER_SECOND = 100,
  BOOT_QUIET_TICKS = 6000,
  LAST_ROUTED_KEY = 0x19999,
};

static dword IdleDeadlineFrom(dword now) { return now + (dword)vesperonminutes * TICKS_PER_MINUTE; }

void ArmIdleDeadline(void) {
  if (vesperonminutes != 0) vesperontick = IdleDeadlineFrom(TAP_GetTick());
}

dword KeyRule(dword key) {
  if (key > LAST_ROUTED_KEY) return key;
  vesperontick = IdleDeadlineFrom(TAP_GetTick());
  if (dialogisActive == DIALOG_NONE) return key;
  HideDialogWindow();
  return 0;
}

static int IsDailyTime(int hour, int minute) {
  return (hour == vesperonhour && minute == vesperonmin) ||
         (hour == vesperonhour_a && minute == vesperonmin_a) ||
         (hour == vesperonhour_b && minute == vesperonmin_b);
}

static int IdleRuleAllowedByMode(void) {
  if (eventservicetype == 0 && vesperonmode == 2) return 0;
  if (eventservicetype == 1 && vesperonmode == 1) return 0;
  return 1;
}

static int IdleTriggerHolds(dword now) {
  return TickIsAfter(now, vesperontick) && vesperonminutes != 0 && !HDD_isAnyRecording() &&
         IdleRuleAllowedByMode();
}

static int StartCountdown(void) {
  if (dialogisActive != DIALOG_NONE || GetUptime() <= BOOT_QUIET_TICKS) return 0;
  finalvesperontick = TAP_GetTick() + countdownticks;
  // 0 means that no countdown runs, so a final tick that falls on it is taken one tick later.
  if (finalvesperontick == 0) finalvesperontick = 1;
  DisplayDialogWindow(NOTICE_COUNTDOWN);
  reachedvesperontime = 1;
  return 1;
}

void IdleRule(void) {
  const int hour = eventhour, minute = eventminute;
  const dword now = TAP_GetTick();
  const int dailyTime = IsDailyTime(hour, minute);

  int started = 0;
  if (IdleTriggerHolds(now) || (dailyTime && reachedvesperontime == 0)) started = StartCountdown();
  if (!started && !dailyTime) reachedvesperontime = 0;

  if (finalvesperontick != 0 && TickIsAfter(TAP_GetTick(), finalvesperontick)) {
    HideDialogWindow();
    Shutdown(DEVEVT_POWER_OFF);
  }

  if (dialogisActive == NOTICE_COUNTDOWN) {
    // The counter may pass the final tick after the check above; the last second then shows 0
    // rather than the unsigned difference gone round.
    const dword tick = TAP_GetTick();
    const dword left = TickIsAfter(tick, finalvesperontick) ? 0 : finalvesperontick - tick;
    countdown = (int)(left / TICKS_PER_SECOND);
    if (countdown != precountdown) DisplayDialogWindow(NOTICE_COUNTDOWN);
    precountdown = countdown;
  }
}
}
