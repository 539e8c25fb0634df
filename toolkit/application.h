// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: creates the forms, runs the message loop, and shows every
// exception that leaves an event handler in the error box.
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <vector>

#include "base/ansi_text_literal.h"
#include "toolkit/forms.h"

class QSocketNotifier;

// The silent failure: a handler that stops because the user said so leaves through it, and
// RunHandler shows nothing for it.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Throws EAbort.
[[noreturn]] void Abort();

class TApplication {
 public:
  // Creates the Qt application when there is none yet (tests make their own).
  void Initialize(int& argc, char** argv);

  // Creates a form of class F and stores it in ref before its OnCreate runs; an exception
  // that leaves OnCreate is shown in the error box and creation goes on. The first form
  // created is the main form; every later form is owned by it (TForm::SetOwner).
  template <class F>
  void CreateForm(F*& ref) {
    F* form = new F();
    ref = form;
    Register(form, [&ref] { ref = nullptr; });
    RunHandler(form->OnCreate);
  }

  // Shows the main form and runs the message loop until the main form closes.
  void Run();

  // The executable's file name without its folder, cut before its first full stop, every
  // letter after the first in lower case.
  const AnsiString& Title() const;

  TForm* MainForm() const;
  const std::vector<TForm*>& Forms() const;

  // Runs an event handler through CallHandler; an exception that leaves it is shown in the
  // error box (EAbort in none), and the program goes on.
  void RunHandler(const std::function<void()>& handler);

  // Destroys every form, newest first, and clears the references CreateForm filled.
  void DestroyForms();

  // Called by the main form when it has closed.
  void MainFormClosed();

  // Run for every request to end the program from outside its windows: a termination signal
  // (WatchTerminationSignals) or the end of the desktop session. When empty, the main form is
  // asked to close, as the window manager's close box asks it.
  std::function<void()> OnTerminate;

  // From now on SIGTERM, SIGHUP and SIGINT run OnTerminate on the window's thread, one run a
  // signal, instead of ending the process; the signal handler only writes a byte to a pipe.
  // False when the pipe or a handler cannot be set up (the signals then end the process as
  // ever).
  bool WatchTerminationSignals();

  // While a message box is open the termination signals wait, and are answered once it is
  // closed. Calls nest and must pair.
  void HoldEndRequests();
  void ReleaseEndRequests();

  // A request to end from outside: runs OnTerminate through RunHandler. With `wait`, as the
  // session manager wants it, it returns only when the program has ended its message loop
  // or the forms designed AboveStayOnTop that are shown after OnTerminate (the question it
  // asks) are all hidden again. True when the program goes on.
  bool RequestEnd(bool wait);

 private:
  void Register(TForm* form, std::function<void()> clearReference);
  mutable AnsiString title_;  // found on first use
  bool mainFormClosed_ = false;
  bool watchingSignals_ = false;
  int endRequestHolds_ = 0;
  QSocketNotifier* signalNotifier_ = nullptr;
  std::vector<TForm*> forms_;
  std::vector<std::function<void()>> clearReferences_;
};

extern TApplication* Application;

// Runs a copy of an event handler, nothing when it is empty; an exception leaves it to the
// caller. The copy lives while the handler runs, so a handler may give its own control a new
// handler (OnClick = ...) without ending itself.
void CallHandler(const std::function<void()>& handler);

// The title rule on an executable's path, e.g. "/usr/bin/RASTLINY.bin" -> "Rastliny".
AnsiString TitleFromExecutable(std::string_view path);
