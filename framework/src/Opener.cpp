#include "src/Opener.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <set>

#include "framework/Runtime.h"

extern char** environ;

namespace fw {
namespace {

// How often an opener is looked at where the kernel gives no descriptor to watch it by.
constexpr int kPollMilliseconds = 100;

// glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage, so the system call is made directly.
int PidDescriptor(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Starts the opener apart from the program, as Qt's own detached start does: in a session of its own (a
// Ctrl+C or hang-up meant for the program does not reach the browser it starts) and without the
// program's descriptors. 0 when it could not be started.
pid_t Start(const QString& opener, const QByteArray& address) {
  const QByteArray path = QFile::encodeName(opener);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(address.constData()), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

// An opener that has not ended yet, watched on the main thread through a descriptor of its process, or
// looked at every so often where the kernel has none.
class Watch final : public QObject {
 public:
  Watch(pid_t pid, std::function<void()> failed)
      : pid_(pid), failed_(std::move(failed)), fd_(PidDescriptor(pid)) {
    if (fd_ >= 0) {
      auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
      connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        if (Reaped()) notifier->setEnabled(false);
      });
    } else {
      auto* timer = new QTimer(this);
      connect(timer, &QTimer::timeout, this, [this, timer] {
        if (Reaped()) timer->stop();
      });
      timer->start(kPollMilliseconds);
    }
  }
  ~Watch() override {
    if (fd_ >= 0) close(fd_);
  }

  // Watches not done yet: kept where they stay reachable, since an opener may outlive the program.
  static std::set<Watch*>& Pending() {
    static std::set<Watch*>& pending = *new std::set<Watch*>;
    return pending;
  }

 private:
  // True once the opener has ended; one that failed is told of.
  bool Reaped() {
    siginfo_t info{};
    int result;
    do result = waitid(P_PID, pid_, &info, WEXITED | WNOHANG);
    while (result != 0 && errno == EINTR);
    if (result == 0 && info.si_pid == 0) return false;  // still running
    // ECHILD: someone else reaped it, and how it ended is not known; nothing is said then.
    if (result == 0 && (info.si_code != CLD_EXITED || info.si_status != 0))
      PostToMainThread(std::move(failed_));
    Pending().erase(this);
    deleteLater();
    return true;
  }

  pid_t pid_;
  std::function<void()> failed_;
  int fd_;
};

}  // namespace

void OpenAddress(const QUrl& address, std::function<void()> failed) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(address)) PostToMainThread(std::move(failed));
    return;
  }
  const pid_t pid = Start(opener, address.toEncoded());
  if (pid <= 0) {
    PostToMainThread(std::move(failed));
    return;
  }
  Watch::Pending().insert(new Watch(pid, std::move(failed)));
}

}  // namespace fw
