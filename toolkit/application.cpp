// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/application.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QString>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include "toolkit/ansi_text.h"
#include "toolkit/message_box.h"

namespace {

TApplication theApplication;

// The running executable's path: the kernel's link first, Qt's idea of it otherwise.
std::string ExecutablePath() {
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
  if (QCoreApplication::instance() != nullptr)
    return QCoreApplication::applicationFilePath().toStdString();
  return {};
}

// The write end of the termination signals' pipe; -1 until it is made.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds enough requests; nothing else is safe here.
  [[maybe_unused]] const ssize_t written = write(signalPipe, &byte, 1);
  errno = saved;
}

}  // namespace

TApplication* Application = &theApplication;

AnsiString TitleFromExecutable(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  // Linux file names are UTF-8; letters with diacritics are lowered as well.
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (text.isEmpty()) return {};
  const qsizetype first = text[0].isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return FromQString(text.left(first) + text.mid(first).toLower());
}

void TApplication::Initialize(int& argc, char** argv) {
  if (QCoreApplication::instance() == nullptr) {
    // One malloc arena for every thread. glibc gives a thread that allocates while another
    // holds the main arena an arena of its own, and the memory freed at the top of such an
    // arena stays resident: malloc_trim shrinks only the main heap's top. The picture's worker
    // frees tens of MB of decoder memory after each photo; in the main arena the picture's
    // trim gives it back. Set before QApplication, which starts Qt's own threads (the X
    // connection's reader, D-Bus): an arena once made stays, and with the limit reached later
    // threads share the arenas made before it, not the main one.
    ::mallopt(M_ARENA_MAX, 1);
    // Lives as long as the process: forms may be created and destroyed more than once.
    static QApplication* const app = new QApplication(argc, argv);
    (void)app;
  }
  // The message loop ends with the main form, not with the last window that closes.
  QApplication::setQuitOnLastWindowClosed(false);
  // The desktop session ending asks as a termination signal does; Zrušiť cancels it.
  static bool sessionWatched = false;
  if (!sessionWatched) {
    sessionWatched = true;
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                     [this](QSessionManager& manager) {
                       if (!manager.allowsInteraction()) return;  // nobody to ask
                       const bool goesOn = RequestEnd(true);
                       manager.release();
                       if (goesOn) manager.cancel();
                     });
  }
}

bool TApplication::WatchTerminationSignals() {
  if (watchingSignals_) return true;
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
  signalPipe = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, qApp);
  signalNotifier_ = notifier;
  notifier->setEnabled(endRequestHolds_ == 0);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [this, fd = fds[0]] {
    std::array<char, 16> bytes{};
    ssize_t n = 0;
    while ((n = read(fd, bytes.data(), bytes.size())) > 0)
      for (ssize_t i = 0; i < n && !mainFormClosed_; ++i) RequestEnd(false);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    if (sigaction(signal, &action, nullptr) != 0) return false;
  watchingSignals_ = true;
  return true;
}

// The bytes stay in the pipe meanwhile: the notifier reports them once enabled again.
void TApplication::HoldEndRequests() {
  if (endRequestHolds_++ == 0 && signalNotifier_ != nullptr) signalNotifier_->setEnabled(false);
}

void TApplication::ReleaseEndRequests() {
  if (endRequestHolds_ > 0 && --endRequestHolds_ == 0 && signalNotifier_ != nullptr)
    signalNotifier_->setEnabled(true);
}

bool TApplication::RequestEnd(bool wait) {
  TForm::BeginOutsideRequest();
  if (OnTerminate) {
    RunHandler(OnTerminate);
  } else if (TForm* main = MainForm()) {
    main->Close();
  }
  TForm::EndOutsideRequest();
  if (!wait) return !mainFormClosed_;
  // Waits for the answer to what OnTerminate asked.
  QEventLoop loop;
  const auto asking = [this] {
    for (TForm* form : forms_)
      if (form->Visible() && form->AboveStayOnTop()) return true;
    return false;
  };
  while (!mainFormClosed_ && asking()) loop.processEvents(QEventLoop::WaitForMoreEvents);
  return !mainFormClosed_;
}

// Every form after the main form is owned by it: it stays above the main window and goes
// with it when the main window is minimised and restored.
void TApplication::Register(TForm* form, std::function<void()> clearReference) {
  if (!forms_.empty()) form->SetOwner(forms_.front());
  forms_.push_back(form);
  clearReferences_.push_back(std::move(clearReference));
}

void TApplication::Run() {
  TForm* main = MainForm();
  if (main == nullptr) return;
  mainFormClosed_ = false;
  main->Show();
  if (!mainFormClosed_) QApplication::exec();
}

const AnsiString& TApplication::Title() const {
  if (title_.empty()) title_ = TitleFromExecutable(ExecutablePath());
  return title_;
}

TForm* TApplication::MainForm() const {
  return forms_.empty() ? nullptr : forms_.front();
}

const std::vector<TForm*>& TApplication::Forms() const {
  return forms_;
}

void CallHandler(const std::function<void()>& handler) {
  const std::function<void()> running = handler;
  if (running) running();
}

void Abort() {
  throw EAbort();
}

void TApplication::RunHandler(const std::function<void()>& handler) {
  try {
    CallHandler(handler);
  } catch (const EAbort&) {
    // The user has said no: nothing to show.
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown exception");
  }
}

void TApplication::DestroyForms() {
  // Forms may refer to older ones while they go, never to newer ones.
  while (!forms_.empty()) {
    TForm* form = forms_.back();
    std::function<void()> clear = std::move(clearReferences_.back());
    forms_.pop_back();
    clearReferences_.pop_back();
    delete form;
    if (clear) clear();
  }
  mainFormClosed_ = false;
}

void TApplication::MainFormClosed() {
  mainFormClosed_ = true;
  QCoreApplication::exit(0);
}
