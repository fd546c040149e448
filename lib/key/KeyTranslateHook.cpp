#include "key.h"

#include "fis.h"

extern "C" {

enum { KEY_CODE_MASK = 0x1FFFF, FIRST_MAPPED = 0x10024, LAST_MAPPED = 0x1004A };

typedef struct KeyPair {
  dword received, passedOn;
} KeyPair;

// Remote type 2: the codes that change. Applied once, so not its own inverse.
static const KeyPair REMOTE2_KEYS[] = {
    {0x10024, 0x10048}, {0x10025, 0x10045}, {0x10026, 0x10046}, {0x1003E, 0x10049},
    {0x1003F, 0x10047}, {0x10045, 0x10044}, {0x10047, 0x1003F}, {0x10048, 0x10024},
    {0x10049, 0x10025}, {0x1004A, 0x10026},
};

static dword TranslateRemote2(dword key) {
  if (key < FIRST_MAPPED || key > LAST_MAPPED) return key;
  for (unsigned i = 0; i < sizeof REMOTE2_KEYS / sizeof REMOTE2_KEYS[0]; ++i)
    if (REMOTE2_KEYS[i].received == key) return REMOTE2_KEYS[i].passedOn;
  return key;
}

// Apart from the hook, with the hook's own arguments, so that the hook only chooses where they go.
static __attribute__((noinline)) dword KeyEvent(dword, dword param1, dword param2) {
  GetSysID();
  dword key = param1 & KEY_CODE_MASK;
  const dword upper = param1 & ~(dword)KEY_CODE_MASK;
  if (RemoteType == 2) key = TranslateRemote2(key);
  if (Original_TAP_EventHandler(EVT_KEY, key | upper, param2) == 0) return 0;
  return param1;
}

// One jump for every event, its arguments handed on where they lie: a choice of target without a
// branch costs every other event little more than a test.
dword KeyTranslateHook(dword event, dword param1, dword param2) {
  TAP_EventHandlerFn next = Original_TAP_EventHandler;
  if ((word)event == EVT_KEY) next = KeyEvent;
  return next(event, param1, param2);
}
}
