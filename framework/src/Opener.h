// The desktop's opener (xdg-open), started for an address and heard of once it ends.
#pragma once

#include <QUrl>
#include <functional>

namespace fw {

// Hands `address` to the desktop's opener when one is on PATH, as Qt itself would on a plain desktop, or
// else to Qt's own services. `failed` runs later on the main thread when nothing opened it: no opener at
// all, or one that could not start, ended with a non-zero status or died of a signal. The opener is never
// waited for (it may wait for the browser it started), and it is left running when the program quits.
// Main thread only.
void OpenAddress(const QUrl& address, std::function<void()> failed);

}  // namespace fw
