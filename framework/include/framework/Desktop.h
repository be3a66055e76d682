// The user's desktop: the private temporary folder, the browser and the file manager.
#pragma once

#include <functional>
#include <string>

#include "framework/FolderItem.h"

namespace fw {

// A folder only this user can enter (mode 0700), made under $TMPDIR on first use and kept for the
// process; nil when it can't be made.
Ref<FolderItem> SpecialFolderTemporary();
// Removes that folder with what it holds (at exit).
void RemoveSpecialFolderTemporary();
// Opens a web address in the user's browser, from any thread, without waiting for the browser. When
// nothing could open it (no program for it, or the desktop's opener failed), `unopened` runs later on the
// main thread.
void ShowURL(const std::string& url, std::function<void()> unopened);
// Shows a folder in the desktop's file manager, as ShowURL opens an address.
void ShowFolder(const FolderItem& folder, std::function<void()> unshown);

}  // namespace fw
