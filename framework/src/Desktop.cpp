/*
 * Gives the process one private temporary folder, made on demand under a lock and removed at exit.
 * Opens web addresses and folders on the main thread through OpenAddress.
 */
#include "framework/Desktop.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QUrl>
#include <mutex>

#include "framework/Runtime.h"
#include "src/Opener.h"

namespace fw {

namespace {

std::mutex gTemporaryMutex;
Ref<FolderItem>& gTemporary = *new Ref<FolderItem>;  // outlives every exit handler

}  // namespace

Ref<FolderItem> SpecialFolderTemporary() {
  std::lock_guard lock(gTemporaryMutex);
  Ref<FolderItem>& folder = gTemporary;
  // A folder that was made but is no longer a directory is replaced by a new one.
  if (folder && folder->Directory()) return folder;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/speckmoor-XXXXXX";
  // mkdtemp fills in the Xs of the pattern in place, so the pattern becomes the new path.
  if (!mkdtemp(pattern.data())) return nullptr;
  chmod(pattern.c_str(), 0700);
  folder = MakeRef<FolderItem>(pattern);
  return folder;
}

void RemoveSpecialFolderTemporary() {
  std::lock_guard lock(gTemporaryMutex);
  if (!gTemporary) return;
  std::error_code ec;
  // Errors are ignored. The reference is cleared, so a later call makes a new folder.
  std::filesystem::remove_all(gTemporary->NativePath(), ec);
  gTemporary = nullptr;
}

void ShowURL(const std::string& url, std::function<void()> unopened) {
  RunOnMainThread([&] { OpenAddress(QUrl(QString::fromStdString(url)), std::move(unopened)); });
}

void ShowFolder(const FolderItem& folder, std::function<void()> unshown) {
  // The path is made absolute first, since a file URL needs one.
  const QString path = QString::fromStdString(std::filesystem::absolute(folder.NativePath()).string());
  RunOnMainThread([&] { OpenAddress(QUrl::fromLocalFile(path), std::move(unshown)); });
}

}  // namespace fw
