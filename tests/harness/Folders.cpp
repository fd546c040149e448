/*
 * Makes a folder, enters it, and refreshes the directory record only when entering succeeded.
 */
#include "Folders.h"

#include <gtest/gtest.h>

namespace harness {

void enter(emu::Receiver& rx, const std::string& folder) {
  rx.disk.makeFolder(folder);
  if (!rx.disk.changeDir(folder)) {
    ADD_FAILURE() << "cannot enter " << folder;
    return;
  }
  rx.refreshDirRecord();
}

}  // namespace harness
